// The shell completions (shell-integration/completions/) driven through each
// shell's own completion machinery, not read as files: bash calls the
// function `complete -p zev` names with COMP_WORDS set, zsh runs
// interactively on a pty (zpty) with Tab typed and its matches recorded, and
// fish answers `complete -C`. Every shell must offer the same words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

bool Installed(const std::string& shell) {
  return std::system(("command -v " + shell + " >/dev/null 2>&1").c_str()) == 0;
}

fs::path CompletionsDir() {
  return fs::path(TestSourceDir()) / "shell-integration" / "completions";
}

// Splits LINE into words the way readline would for these cases (a trailing
// blank starts an empty word) and calls the registered function.
constexpr const char* kBashDriver = R"(
source "$ZEV_COMPLETION" || exit 2
registered=$(complete -p zev) || exit 3
function=${registered#*-F }
function=${function%% *}
read -ra COMP_WORDS <<<"$LINE"
[[ $LINE == *' ' ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$LINE
COMP_POINT=${#LINE}
"$function" zev "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

// Loaded into the interactive zsh: the completion on fpath as installed, and
// Tab bound to a widget that completes and records every match that
// completion functions add (compadd -O gives them without adding), then END.
constexpr const char* kZshRc = R"(
fpath=("$ZEV_COMPLETIONS" $fpath)
autoload -Uz compinit && compinit -u -D
compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then
    builtin compadd "$@"
    return
  fi
  local -a hits
  builtin compadd -O hits "$@"
  (( $#hits )) && print -rl -- $hits >>$ZEV_OUT.part
  builtin compadd "$@"
}
zev-test-complete() {
  : >>$ZEV_OUT.part
  zle complete-word
  print -r -- END >>$ZEV_OUT.part
  mv -- $ZEV_OUT.part $ZEV_OUT
}
zle -N zev-test-complete
bindkey '^I' zev-test-complete
)";

// Types LINE and Tab into an interactive zsh on a pty and prints what the
// widget recorded.
constexpr const char* kZshDriver = R"(
zmodload zsh/zpty || exit 2
zpty z zsh -f -i
zpty -w z "source ${(q)ZEV_RC}"
zpty -w -n z "$LINE"$'\t'
for i in {1..300}; do
  [[ -e $ZEV_OUT ]] && break
  sleep 0.1
done
zpty -d z
[[ -e $ZEV_OUT ]] || exit 3
cat -- $ZEV_OUT
)";

constexpr const char* kFishDriver = R"(
source $ZEV_COMPLETION; or exit 2
# string replace fails when there is nothing to print: no words is no error.
complete -C"$LINE" | string replace -r '\t.*' ''; or true
)";

// The offered words as a set, in one spelling for all shells: a directory's
// trailing slash and the backslashes that quote blanks dropped.
std::set<std::string> Words(const std::string& output) {
  std::set<std::string> words;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line == "END") continue;
    std::string word;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      word += line[i];
    }
    if (word.size() > 1 && word.back() == '/') word.pop_back();
    words.insert(word);
  }
  return words;
}

class CompletionTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!Installed(GetParam())) GTEST_SKIP() << GetParam() << " is not installed";
    work = tree.MakeDirs("work");
    tree.MakeDirs("work/alpha");
    tree.MakeDirs("work/beta gamma");
    tree.MakeFile("work/afile", "");
    tree.MakeFile("work/bfile", "");
    tree.MakeDirs("home");
  }

  // The words the shell offers for `line` typed in `work`; `drives` is the
  // value of ZEVDRIVES, or unset when empty.
  std::set<std::string> Complete(const std::string& line, const std::string& drives) {
    const std::string& shell = GetParam();
    std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin",
                                    "HOME=" + (tree.Root() / "home").string(), "TERM=xterm",
                                    "LINE=" + line};
    if (!drives.empty()) env.push_back("ZEVDRIVES=" + drives);
    std::vector<std::string> argv;
    if (shell == "bash") {
      env.push_back("ZEV_COMPLETION=" + (CompletionsDir() / "zev.bash").string());
      argv = {"bash", "--norc", "--noprofile", "-c", kBashDriver};
    } else if (shell == "zsh") {
      const fs::path out = tree.Root() / "matches";
      fs::remove(out);
      env.push_back("ZEV_COMPLETIONS=" + CompletionsDir().string());
      env.push_back("ZEV_RC=" + tree.MakeFile("rc.zsh", kZshRc).string());
      env.push_back("ZEV_OUT=" + out.string());
      argv = {"zsh", "-f", "-c", kZshDriver};
    } else {
      env.push_back("ZEV_COMPLETION=" + (CompletionsDir() / "zev.fish").string());
      argv = {"fish", "--no-config", "-c", kFishDriver};
    }
    const ZevResult r = RunProcess(argv, env, work);
    EXPECT_EQ(r.exitCode, 0) << shell << " for \"" << line << "\": " << r.err;
    return Words(r.out);
  }

  FixtureTree tree;
  fs::path work;
};

struct Case {
  const char* line;
  const char* drives;  // ZEVDRIVES; empty: unset
  std::set<std::string> words;
};

TEST_P(CompletionTest, OffersCommandsSwitchesDirectoriesAndDrives) {
  const Case cases[] = {
      {"zev re", "", {"reorg"}},
      {"zev r", "", {"rd", "reorg"}},
      {"zev ", "", {"cd", "md", "rd", "reorg", "scan"}},
      {"zev -", "", {"--help", "--version", "-h", "--list", "--forget", "--visited"}},
      {"zev --l", "", {"--list"}},
      {"zev --vi", "", {"--visited"}},
      // --forget takes a directory, --list a text (no file names), --visited
      // nothing.
      {"zev --forget a", "", {"alpha"}},
      {"zev --list ", "", {}},
      {"zev --visited ", "", {}},
      // Directories only, names with blanks whole; the files are not offered.
      {"zev md ", "", {"alpha", "beta gamma"}},
      {"zev cd b", "", {"beta gamma"}},
      {"zev RD al", "", {"alpha"}},
      {"zev mkdir a", "", {"alpha"}},
      // The letters ZEVDRIVES maps, in upper case, and the switches.
      {"zev scan ", "", {"/CDROM", "/FLOPPY", "C"}},
      {"zev scan ", "c=/;D=/mnt/data;E=relative", {"/CDROM", "/FLOPPY", "C", "D"}},
      {"zev scan C /f", "", {"/FLOPPY"}},
      // REORG takes nothing: neither words nor file names.
      {"zev reorg ", "", {}},
      {"zev reorg a", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Complete(c.line, c.drives), c.words)
        << GetParam() << " for \"" << c.line << "\" with ZEVDRIVES=" << c.drives;
  }
}

INSTANTIATE_TEST_SUITE_P(Shells, CompletionTest, ::testing::Values("bash", "zsh", "fish"),
                         [](const auto& shellInfo) { return shellInfo.param; });

}  // namespace
}  // namespace zev::e2e
