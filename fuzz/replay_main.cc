// Replays fuzz inputs without libFuzzer, so that the normal build checks the
// committed seeds (and any crash input saved beside them): each argument is
// a file or a directory of files, every one run through the target once.
// With --make-seeds DIR it writes the seed corpus instead.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/store_fuzz_input.h"
#include "fuzz/store_seeds.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--make-seeds") {
    int n = zev::fuzz::WriteStoreSeeds(argv[2]);
    std::printf("%d seeds written\n", n);
    return n > 0 ? 0 : 1;
  }
  int runs = 0;
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<fs::path> inputs;
    if (fs::is_directory(argv[i])) {
      for (const auto& e : fs::directory_iterator(argv[i])) inputs.push_back(e.path());
    } else {
      inputs.push_back(argv[i]);
    }
    for (const fs::path& p : inputs) {
      std::ifstream in(p, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const auto* input = reinterpret_cast<const uint8_t*>(bytes.data());
      int walked = zev::fuzz::RunStoreInput(input, bytes.size());
      std::printf("%s: %d entries walked\n", p.filename().string().c_str(), walked);
      ++runs;
      // The header mutations: headers that disagree with the files must be
      // refused with 10010 before anything is written.
      if (p.filename().string().rfind("refused-", 0) == 0 &&
          !zev::fuzz::RefusedAsDefectUnchanged(input, bytes.size())) {
        std::printf("%s: not refused as a defect with the files unchanged\n",
                    p.filename().string().c_str());
        ++failures;
      }
    }
  }
  std::printf("%d inputs replayed, %d failed\n", runs, failures);
  return runs > 0 && failures == 0 ? 0 : 1;
}
