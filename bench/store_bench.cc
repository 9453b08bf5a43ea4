// The store against SQLite on the same work: 200,000 directory-like rows in
// random order, each a 359-byte record with a long-path key and a short-path
// key, added to both key numbers (SQLite: one table with two unique indexes,
// all in one transaction), then walked in key order reading every record.
// Both work on files in a directory under the current directory (a disk, not
// tmpfs). Reported: times, page reads per walk, index bytes per entry, and
// the ratios against SQLite measured in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/dir_record.h"
#include "isam/file_names.h"
#include "isam/store.h"
#include "platform/host.h"

namespace {

namespace fs = std::filesystem;
using zev::Text;
namespace isam = zev::isam;

constexpr int kRows = 200000;

struct Row {
  Text longPath;
  Text shortPath;
  Text record;
};

// Directory-like rows: drive, 2 to 6 components of 3 to 12 letters, a
// short form of 8.3 components; unique in both keys; in random order.
std::vector<Row> MakeRows() {
  std::mt19937 rng(2024);
  static const char kWords[][8] = {"PROJECT", "src",  "Docs",  "build",  "TOOLS", "lib",
                                   "Windows", "temp", "Music", "photos", "GAMES", "Backup"};
  std::set<Text> seen;
  std::vector<Row> rows;
  while (static_cast<int>(rows.size()) < kRows) {
    Text longPath = "C:";
    Text shortPath = "C:";
    int parts = 2 + static_cast<int>(rng() % 5);
    for (int p = 0; p < parts; ++p) {
      Text part = kWords[rng() % 12];
      part += std::to_string(rng() % 1000);
      if (rng() % 3 == 0) part += " and more";
      longPath += "\\" + part;
      shortPath += "\\" + part.substr(0, 6) + "~" + std::to_string(rng() % 10);
    }
    if (!seen.insert(longPath).second) continue;
    shortPath = shortPath.substr(0, 60) + "#" + std::to_string(rows.size());
    Row row{longPath, shortPath, Text(4, '\0') + longPath};
    row.record.resize(zev::kDirRecordSize, '\0');
    rows.push_back(std::move(row));
  }
  return rows;
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = MakeRows();
  return rows;
}

fs::path WorkDir() {
  fs::path dir = fs::current_path() / "store_bench_files";
  fs::create_directories(dir);
  return dir;
}

// A store with `buffers` page buffers: 8 is the program's minimum cache, more
// are had by a larger memory budget without the minimum-cache request.
void InitWithBuffers(isam::Store& store, int buffers) {
  if (buffers == 8) {
    store.InitStore(isam::kMinimumCacheRequest);
  } else {
    store.InitStore(0);
  }
}

size_t BudgetFor(int buffers) { return static_cast<size_t>(buffers) * 16424; }

Text StoreBase(int buffers) { return (WorkDir() / ("ZEV" + std::to_string(buffers))).string(); }

void StoreInsert(benchmark::State& state) {
  int buffers = static_cast<int>(state.range(0));
  Text base = StoreBase(buffers);
  const std::vector<Row>& rows = Rows();
  for (auto _ : state) {
    std::unique_ptr<zev::platform::Host> system = zev::platform::MakeSystemHost();
    zev::platform::Host& host = *system;
    isam::Store store(host, BudgetFor(buffers));
    InitWithBuffers(store, buffers);
    store.CreateFileblock(base, static_cast<int32_t>(zev::kDirRecordSize), zev::kDirRecordKeyCount,
                          zev::DirRecordKeys);
    isam::FileblockHandle fb;
    store.OpenFileblock(&fb, base);
    for (const Row& row : rows) {
      isam::RecordRef ref = 0;
      store.AddRecord(fb, &ref, row.record);
      store.AddKey(fb, zev::LongPathKey, ref, row.longPath);
      store.AddKey(fb, zev::ShortPathKey, ref, row.shortPath);
    }
    store.CloseFileblock(&fb);
    if (!store.Status().Ok) state.SkipWithError("store failed");
    state.counters["page_reads"] = static_cast<double>(store.PageReads());
    state.counters["page_writes"] = static_cast<double>(store.PageWrites());
  }
  state.counters["index_bytes_per_entry"] =
      static_cast<double>(fs::file_size(isam::WithExtension(base, isam::kIndexExtension))) /
      (2.0 * kRows);
  state.counters["data_bytes"] =
      static_cast<double>(fs::file_size(isam::WithExtension(base, isam::kDataExtension)));
}

void StoreWalk(benchmark::State& state) {
  int buffers = static_cast<int>(state.range(0));
  Text base = StoreBase(buffers);
  uint64_t reads = 0;
  int walked = 0;
  for (auto _ : state) {
    std::unique_ptr<zev::platform::Host> system = zev::platform::MakeSystemHost();
    zev::platform::Host& host = *system;
    isam::Store store(host, BudgetFor(buffers));
    InitWithBuffers(store, buffers);
    isam::FileblockHandle fb;
    store.OpenFileblock(&fb, base);
    Text key;
    Text record;
    isam::RecordRef ref = 0;
    walked = 0;
    for (;;) {
      store.NextKey(fb, zev::LongPathKey, &ref, &key);
      if (!store.Status().Ok) break;
      store.ReadRecord(fb, ref, &record);
      ++walked;
    }
    reads = store.PageReads();
    store.CloseFileblock(&fb);
  }
  if (walked != kRows) state.SkipWithError("walk incomplete");
  state.counters["index_page_reads"] = static_cast<double>(reads);
}

void Check(int rc, sqlite3* db, benchmark::State& state) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    state.SkipWithError(sqlite3_errmsg(db));
  }
}

// Builds the SQLite database; with `indexes` false, the table alone (to find
// what the indexes take).
void SqliteBuild(const Text& path, bool indexes, int cacheKiB, benchmark::State& state) {
  fs::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  Text pragma = "PRAGMA cache_size=-" + std::to_string(cacheKiB) + ";";
  sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
  Check(sqlite3_exec(db,
                     "CREATE TABLE dirs(id INTEGER PRIMARY KEY, rec BLOB, long TEXT, short TEXT);",
                     nullptr, nullptr, nullptr),
        db, state);
  if (indexes) {
    Check(sqlite3_exec(db,
                       "CREATE UNIQUE INDEX dirs_long ON dirs(long);"
                       "CREATE UNIQUE INDEX dirs_short ON dirs(short);",
                       nullptr, nullptr, nullptr),
          db, state);
  }
  sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO dirs(rec, long, short) VALUES(?, ?, ?);", -1, &insert,
                     nullptr);
  for (const Row& row : Rows()) {
    sqlite3_bind_blob(insert, 1, row.record.data(), static_cast<int>(row.record.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, row.longPath.data(), static_cast<int>(row.longPath.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, row.shortPath.data(), static_cast<int>(row.shortPath.size()),
                      SQLITE_STATIC);
    Check(sqlite3_step(insert), db, state);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, state);
  sqlite3_close(db);
}

// SQLite's page cache in KiB: its default (2,000) or as much as the store's
// buffers take.
Text SqlitePath(int cacheKiB) {
  return (WorkDir() / ("dirs" + std::to_string(cacheKiB) + ".sqlite")).string();
}

void SqliteInsert(benchmark::State& state) {
  int cacheKiB = static_cast<int>(state.range(0));
  Text path = SqlitePath(cacheKiB);
  for (auto _ : state) SqliteBuild(path, true, cacheKiB, state);
  uint64_t withIndexes = fs::file_size(path);
  Text tableOnly = (WorkDir() / "table.sqlite").string();
  SqliteBuild(tableOnly, false, cacheKiB, state);
  state.counters["index_bytes_per_entry"] =
      static_cast<double>(withIndexes - fs::file_size(tableOnly)) / (2.0 * kRows);
}

void SqliteWalk(benchmark::State& state) {
  int cacheKiB = static_cast<int>(state.range(0));
  Text path = SqlitePath(cacheKiB);
  int misses = 0;
  int walked = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    Text pragma = "PRAGMA cache_size=-" + std::to_string(cacheKiB) + ";";
    sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* walk = nullptr;
    sqlite3_prepare_v2(db, "SELECT long, rec FROM dirs INDEXED BY dirs_long ORDER BY long;", -1,
                       &walk, nullptr);
    walked = 0;
    while (sqlite3_step(walk) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_blob(walk, 1));
      ++walked;
    }
    sqlite3_finalize(walk);
    int highwater = 0;
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &misses, &highwater, 0);
    sqlite3_close(db);
  }
  if (walked != kRows) state.SkipWithError("walk incomplete");
  state.counters["page_reads"] = misses;
}

// Prints the ratios of the store's times to SQLite's after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ratio = [&](const Text& store, const Text& sqlite) {
      auto a = times_.find(store);
      auto b = times_.find(sqlite);
      if (a == times_.end() || b == times_.end() || a->second <= 0) return;
      std::printf("%s against %s: SQLite takes %.2f times as long\n", store.c_str(), sqlite.c_str(),
                  b->second / a->second);
    };
    // The program's 8 buffers and a cache of SQLite's default size (2,000
    // KiB, 125 buffers) against SQLite's default; 64 MiB against 64 MiB.
    for (const char* op : {"Insert", "Walk"}) {
      const char* it = op[0] == 'I' ? "/iterations:1" : "/iterations:3";
      for (auto [buffers, kib] :
           {std::pair{8, 2000}, std::pair{125, 2000}, std::pair{4086, 65536}}) {
        ratio(("Store" + Text(op) + "/" + std::to_string(buffers) + it).c_str(),
              ("Sqlite" + Text(op) + "/" + std::to_string(kib) + it).c_str());
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

BENCHMARK(StoreInsert)->Arg(8)->Arg(125)->Arg(4086)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteInsert)->Arg(2000)->Arg(65536)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(StoreWalk)->Arg(8)->Arg(125)->Arg(4086)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteWalk)->Arg(2000)->Arg(65536)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Rows();  // made before the clocks run
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  fs::remove_all(WorkDir());
  return 0;
}
