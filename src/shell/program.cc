#include "shell/program.h"

#include <cstdio>

namespace zev {

int RunProgram(int, char**) {
  std::fputs("\nNot built yet\n", stdout);
  return 16;
}

}  // namespace zev
