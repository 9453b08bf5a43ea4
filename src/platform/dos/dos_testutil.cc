/*
 * Builds a two-drive in-memory host, then hands over its environment and constructs DosServices on
 * each Start().
 */
#include "platform/dos/dos_testutil.h"

namespace zev::platform {

MemoryDrives::MemoryDrives(std::vector<Text> extraEnvironment) {
  host.AddDirectory("/drv/c");
  host.AddDirectory("/drv/d");
  environment.push_back("ZEVDRIVES=C=/drv/c;D=/drv/d");
  for (Text& entry : extraEnvironment) environment.push_back(std::move(entry));
  host.SetCurrentDirectoryPath("/drv/c");
}

DosServices& MemoryDrives::Start() {
  host.SetEnvironment(environment);
  // The old instance is destroyed first, so references from an earlier Start() dangle.
  dos.reset();
  dos = std::make_unique<DosServices>(host);
  return *dos;
}

}  // namespace zev::platform
