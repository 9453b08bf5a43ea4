#include "commands/list.h"

#include <optional>
#include <unordered_set>
#include <utility>

#include "commands/cd_search.h"
#include "commands/cd_walk.h"
#include "commands/match_table.h"
#include "commands/match_table_rank.h"
#include "core/termination.h"
#include "database/database.h"
#include "database/use_counts.h"
#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/handoff.h"

namespace zev {
namespace {

// Every candidate in the walk's (key) order, without a limit.
class KeyOrderCandidates : public CandidateSink {
 public:
  void EnterCandidate(RecordRef ref, bool, std::string_view) override { refs_.push_back(ref); }
  bool Full() const override { return false; }
  void Clear() override { refs_.clear(); }
  bool Empty() const override { return refs_.empty(); }
  const std::vector<RecordRef>& Refs() const { return refs_; }

 private:
  std::vector<RecordRef> refs_;
};

// The largest piece written to standard output at once.
constexpr size_t kOutputPiece = size_t{1} << 16;

// A failed or short write ends the run (a list cut short must not end with
// 0, nor with 1 as if nothing matched).
void Write(platform::Host& host, const Text& bytes) {
  const platform::StreamWrite written = host.WriteStdout(bytes);
  if (!written.ok) TerminateWithMessage(platform::kStdoutFailedLine + written.reason);
}

}  // namespace

std::vector<Text> ListCandidates(ListRun& run) {
  Settings& s = run.settings;
  Database& database = run.database;
  std::vector<RecordRef> refs;
  DatabaseLock reading = database.BeginReading();
  database.StartStore();
  database.OpenDatabaseForReading();
  SearchArgument argument = PrepareSearchArgument(s.CdArgument, s.SoundAlikeMatching, s.CaseMap);
  auto walk = [&](CandidateSink* sink) {
    // Neither walk writes the search file: a list writes nothing.
    if (s.CdArgument.empty()) {
      (void)FallbackWalk(database, sink);
    } else {
      (void)SearchWalk(database, argument, s.CaseMap, sink);
    }
  };
  if (run.dos.EnvironmentValue(kOrderVariable) == "use") {
    UseCounts uses = UseFile::ForDatabase(run.dos, s).ReadForFinding();
    RankedCandidates ranked(uses, run.dos.host().UnixTimeSeconds(), 0);
    ranked.CandidatesInKeyOrder();  // both walks go in key order
    walk(&ranked);
    std::vector<RankedCandidate> best = ranked.Best();
    if (s.LongNameMode) {
      // The long paths came with the candidates: no record is read again.
      std::vector<Text> paths;
      std::unordered_set<RecordRef> seen;
      for (RankedCandidate& c : best) {
        if (seen.insert(c.ref).second) paths.push_back(std::move(c.longPath));
      }
      database.CloseDatabase();
      database.StopStore();
      return paths;
    }
    for (const RankedCandidate& c : best) refs.push_back(c.ref);
  } else {
    KeyOrderCandidates all;
    walk(&all);
    refs = all.Refs();
  }

  // A record entered more than once (by its sounds) is listed once, where
  // it first stands.
  std::vector<Text> paths;
  std::unordered_set<RecordRef> seen;
  for (RecordRef ref : refs) {
    if (!seen.insert(ref).second) continue;
    std::optional<DirRecord> record = database.ReadDirectory(ref);
    if (!record) TerminateWithMessage(database.StoreFailureLine());
    bool byLongPath = s.LongNameMode || IsCondensedShortPath(record->ShortPath);
    paths.push_back(byLongPath ? record->LongPath : record->ShortPath);
  }
  database.CloseDatabase();
  database.StopStore();
  return paths;
}

void ListCommand(ListRun& run) {
  // The database is let go before anything is printed: a reader at the
  // other end of the pipe may take its time.
  std::vector<Text> paths = ListCandidates(run);
  platform::Host& host = run.dos.host();
  const bool terminal = host.StdoutIsTerminal();
  const platform::LocaleFacts locale = terminal ? host.Locale() : platform::LocaleFacts();
  Text out;
  bool printed = false;
  for (const Text& path : paths) {
    Text hostPath;
    // A directory gone since it was recorded is not offered.
    if (run.dos.HostPathOf(path, &hostPath) != platform::kDosOk) continue;
    // In the form the system's own shell takes ("C:\\dir" on Windows).
    const Text native = platform::NativePath(host, hostPath);
    out += terminal ? platform::SanitisedText(native, locale.utf8, !locale.utf8 && locale.eightBit)
                    : native;
    out += '\n';
    printed = true;
    if (out.size() >= kOutputPiece) {
      Write(host, out);
      out.clear();
    }
  }
  if (!out.empty()) Write(host, out);
  if (!printed) EndRunPrinted(kExitNoCandidate);
  TerminateWithMessage("");
}

}  // namespace zev
