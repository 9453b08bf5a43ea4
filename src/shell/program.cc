#include "shell/program.h"

#include <vector>

#include "platform/posix/posix_host.h"
#include "shell/run.h"

namespace zev {

int RunProgram(int argc, char** argv) {
  platform::PosixHost host;
  std::vector<Text> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return RunZev(host, args);
}

}  // namespace zev
