# Sourced by the install tests: a scratch folder of their own (removed at the
# end), the build's install_manifest.txt saved and put back (an install from
# the test must not change what the uninstall target removes), and fail(),
# which counts the failures in $failures.
#
#   build=...; source install_scratch.sh NAME
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zev-$1.XXXXXXXXXX") || exit 1
manifest=$build/install_manifest.txt
if [[ -e $manifest ]]; then cp -p -- "$manifest" "$scratch/manifest.saved"; fi
restore() {
  if [[ -e $scratch/manifest.saved ]]; then
    cp -p -- "$scratch/manifest.saved" "$manifest"
  else
    rm -f -- "$manifest"
  fi
  rm -rf -- "$scratch"
}
trap restore EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
