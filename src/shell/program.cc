#include "shell/program.h"

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "platform/host.h"
#include "shell/run.h"

namespace zev {

int RunProgram(int argc, char** argv) {
  try {
    std::unique_ptr<platform::Host> host = platform::MakeSystemHost();
    std::vector<Text> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return RunZev(*host, args);
  } catch (const std::bad_alloc&) {
    // Before the run could be built, or while it was being ended: the line
    // is written from a constant.
    std::fputs("\n", stdout);
    std::fputs(kNotEnoughMemoryLine, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    return kExitMessage;
  }
}

}  // namespace zev
