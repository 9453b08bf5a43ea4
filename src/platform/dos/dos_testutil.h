// Test helpers for DosServices: a MemoryHost set up with drives C (/drv/c)
// and D (/drv/d) and the environment that names them.
#ifndef ZEV_PLATFORM_DOS_DOS_TESTUTIL_H_
#define ZEV_PLATFORM_DOS_DOS_TESTUTIL_H_

#include <memory>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/memory/memory_host.h"

namespace zev::platform {

struct MemoryDrives {
  // `extraEnvironment` entries come after ZEVDRIVES=C=/drv/c;D=/drv/d.
  explicit MemoryDrives(std::vector<Text> extraEnvironment = {});
  // Builds (or rebuilds) the DosServices from the host as it now is.
  DosServices& Start();

  MemoryHost host;
  std::vector<Text> environment;
  std::unique_ptr<DosServices> dos;
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_DOS_DOS_TESTUTIL_H_
