/*
 * Runs two independent checks over the same database files and reports problems as non-fatal test
 * failures, so the second check still runs after the first has failed.
 */
#include "database_check_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "e2e_util.h"
#include "isam/invariants.h"
#include "platform/host.h"

namespace zev::e2e {

namespace fs = std::filesystem;

fs::path DbcheckBinary() { return fs::path(TestBuildDir()) / "tools" / "zev-dbcheck"; }

int32_t ExpectDatabaseSound(const fs::path& base, const std::string& what) {
  std::unique_ptr<platform::Host> system = platform::MakeSystemHost();
  platform::Host& host = *system;
  isam::InvariantOptions options;
  // Must match the --one-entry-per-key flag passed below, or the two checks would hold the files
  // to different rules.
  options.oneEntryPerKey = true;
  isam::InvariantReport report = isam::CheckInvariants(host, base.string(), options);
  EXPECT_TRUE(report.Ok()) << what << ":\n" << report.Summary();
  const fs::path checker = DbcheckBinary();
  if (!fs::exists(checker)) {
    ADD_FAILURE() << "zev-dbcheck not found in the build directory (" << checker << ")";
  } else {
    ZevResult check = RunProcess({checker.string(), "--one-entry-per-key", base.string()},
                                 {"PATH=/usr/bin:/bin"}, base.parent_path());
    EXPECT_EQ(check.exitCode, 0) << what << " (zev-dbcheck):\n" << check.out << check.err;
  }
  // Reached after failures too, so a returned count alone does not mean the files passed.
  return report.liveRecords;
}

}  // namespace zev::e2e
