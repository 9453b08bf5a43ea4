// The randomized model test: long runs of all record and key operations on
// both key numbers, checked step by step against an in-memory model of the
// records, the two key orders and the cursors, with close and reopen at random
// points and CheckInvariants after every reopen. The seed is fixed per case
// (ZEV_MODEL_SEED overrides it) and printed with every failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <vector>

#include "isam/errors.h"
#include "isam/format.h"
#include "isam/invariants.h"
#include "isam/store.h"
#include "isam/store_testutil.h"
#include "platform/memory/memory_host.h"

namespace zev::isam {
namespace {

// Plays a long random sequence of operations against a Store and against a model made of standard
// containers, and stops at the first disagreement. Run rolls for an operation; the operation calls
// the Store, compares status and results with what the model predicts and brings the model up to
// date. ModelCursor predicts where NextKey goes on, including after changes and after the end.
// Reopen compares the closed files with the invariants and resets the cursors. A ModelCase sets
// key definitions, page size, length and seed of a run.
struct ModelCase {
  const char* name;
  KeyDefinitions keys;
  int pageSize;
  int operations;
  int target;       // live records the run hovers around
  bool shortKeys2;  // key number 2 drawn from a few short keys (duplicates)
  uint32_t seed;
};

// Shown in test names and failures by its name.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

using Pair = std::pair<Text, int32_t>;

// What a KeyCursor means, in terms of the model.
struct ModelCursor {
  // The next step returns the first pair, whatever the caller passes; matches a KeyCursor of depth
  // 0.
  bool atStart = true;
  // False after a change of the tree: the next step then goes on after the caller's pair instead
  // of after `last`.
  bool positioned = true;
  Pair last;
  Text callerKey;  // the caller's variables handed to NextKey
  int32_t callerRef = 0;
};

class ModelRun {
 public:
  ModelRun(const ModelCase& c, uint32_t seed) : c_(c), rng_(seed) {
    host_.AddDirectory("/db");
    store_ = StartedStore(host_);
    CreateWithPageSize(host_, kBase, kRecordLength, 2, c.keys, c.pageSize);
    store_->OpenFileblock(&fb_, kBase);
  }

  ::testing::AssertionResult Run() {
    // The constructor can't report a failure, so the outcome of its opening is looked at here.
    if (!store_->Status().Ok) return Fail("open");
    for (step_ = 0; step_ < c_.operations; ++step_) {
      int live = static_cast<int>(records_.size());
      int r = Roll(1000);
      // Rolls from addShare up to 529 delete. Below the target that is 330 adds to 200 deletes in
      // 1000 steps, at or above it 200 to 330, so the number of live records is pulled back to the
      // target from both sides.
      int addShare = live < c_.target ? 330 : 200;
      ::testing::AssertionResult ok = ::testing::AssertionSuccess();
      if (r < addShare) {
        ok = Add();
      } else if (r < 530) {
        ok = live > 0 ? Delete() : Add();
      } else if (r < 620) {
        ok = Read();
      } else if (r < 730) {
        ok = Find(1 + Roll(2));
      } else if (r < 900) {
        ok = Walk(1 + Roll(2), 1 + Roll(20));
      } else if (r < 990) {
        ok = Exists(1 + Roll(2));
      } else if (r < 998) {
        // Refused changes are kept rare, about 2 in 1000 steps, as they mark the session failed.
        ok = Roll(4) == 0 ? RefusedChange(1 + Roll(2)) : Exists(1 + Roll(2));
      } else {
        // About 2 in 1000 steps reopen, and one in five of those also walks both indexes in full.
        ok = Reopen(Roll(5) == 0);
      }
      if (!ok) return ok;
    }
    return Reopen(true);
  }

 private:
  // A number from 0 to n - 1; n must be above 0. All random choices go through here, so one seed
  // repeats the whole run.
  int Roll(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  bool Dups(int k) const { return c_.keys[static_cast<size_t>(k - 1)].AllowDuplicates != 0; }

  ::testing::AssertionResult Fail(const Text& what) {
    return ::testing::AssertionFailure() << c_.name << " step " << step_ << ": " << what
                                         << " (status " << store_->Status().ErrorNumber << ")";
  }
  bool StatusIs(int16_t e) const {
    return e == 0 ? store_->Status().Ok : store_->Status().ErrorNumber == e;
  }

  Text RandomName(int maxLen) {
    // The last three characters lie above 0x7f and so put the unsigned byte order to the test.
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefgh0123_~-.\x81\x9a\xe1";
    int len = 1 + Roll(std::max(1, maxLen));
    Text s;
    // sizeof counts the closing zero byte, which must not get into a name.
    for (int i = 0; i < len; ++i) s += kChars[Roll(sizeof kChars - 1)];
    return s;
  }
  Text NewKey(int k) {
    int maxLen = c_.keys[static_cast<size_t>(k - 1)].MaxKeyLen;
    // One or two copies of A, B or C: six different keys in all, so thousands of entries pile up
    // as duplicates.
    if (k == 2 && c_.shortKeys2) return Text(1 + static_cast<size_t>(Roll(2)), "ABC"[Roll(3)]);
    // Repeated until the key is new where duplicates are not allowed, because Add expects its
    // AddKey to succeed.
    for (;;) {
      Text key = "C:";
      while (key.size() < static_cast<size_t>(maxLen) && Roll(3) != 0) {
        key += "\\" + RandomName(k == 1 ? 12 : 8);
      }
      if (Roll(20) == 0) key += "\\";
      // Cutting to the limit makes keys of exactly the greatest length common, and may turn a new
      // key into a present one; that is why the check comes after it.
      key = key.substr(0, static_cast<size_t>(maxLen));
      if (Dups(k) || !HasKey(k, key)) return key;
    }
  }
  bool HasKey(int k, const Text& key) const {
    auto& ix = index_[k - 1];
    // INT32_MIN sorts before any real record number, so this finds the first pair of the key if
    // there is one.
    auto it = ix.lower_bound({key, INT32_MIN});
    return it != ix.end() && it->first == key;
  }
  // The first pair after `p` in key number k's order.
  std::set<Pair>::const_iterator After(int k, const Pair& p) const {
    auto& ix = index_[k - 1];
    // Without duplicates the number in `p` may be wrong or 0; INT32_MAX steps over the key
    // whatever its number. With duplicates (B, 1) is followed by (B, 2) if that exists.
    return Dups(k) ? ix.upper_bound(p) : ix.upper_bound({p.first, INT32_MAX});
  }
  Text KeyOfLive(int k) { return records_[AnyLive()].keys[static_cast<size_t>(k - 1)]; }
  void Changed(int k) { cursor_[k - 1].positioned = false; }

  ::testing::AssertionResult Add() {
    std::array<Text, 2> keys = {NewKey(1), NewKey(2)};
    Text record = MakeRecord(keys[0] + '|' + keys[1]);
    // Deleted slots are used again, the latest first: after deleting 4 and then 9, the next
    // records get 9, then 4, then highest_ + 1.
    int32_t expect = free_.empty() ? highest_ + 1 : free_.back();
    RecordRef ref = 0;
    store_->AddRecord(fb_, &ref, record);
    if (!StatusIs(0) || ref != expect) return Fail("AddRecord gave " + DecimalText(ref));
    if (free_.empty()) {
      highest_ = ref;
    } else {
      free_.pop_back();
    }
    records_[ref] = {record, keys};
    liveRefs_.push_back(ref);
    for (int k = 1; k <= 2; ++k) {
      store_->AddKey(fb_, k, ref, keys[static_cast<size_t>(k - 1)]);
      if (!StatusIs(0)) return Fail("AddKey " + DecimalText(k));
      index_[k - 1].insert({keys[static_cast<size_t>(k - 1)], ref});
      Changed(k);
    }
    return ::testing::AssertionSuccess();
  }

  // A live record drawn at random.
  int32_t AnyLive() {
    return liveRefs_[static_cast<size_t>(Roll(static_cast<int>(liveRefs_.size())))];
  }

  ::testing::AssertionResult Delete() {
    int32_t ref = AnyLive();
    auto it = records_.find(ref);
    for (int k = 1; k <= 2; ++k) {
      // Refers into the model's record, which must therefore stay in the map until both keys are
      // deleted.
      const Text& key = it->second.keys[static_cast<size_t>(k - 1)];
      store_->DeleteKey(fb_, k, ref, key);
      if (!StatusIs(0)) return Fail("DeleteKey " + DecimalText(k));
      index_[k - 1].erase({key, ref});
      Changed(k);
    }
    store_->DeleteRecord(fb_, ref);
    if (!StatusIs(0)) return Fail("DeleteRecord");
    free_.push_back(ref);
    records_.erase(it);
    // The last number fills the gap, so nothing has to move up; the order of liveRefs_ has no
    // meaning.
    auto at = std::find(liveRefs_.begin(), liveRefs_.end(), ref);
    *at = liveRefs_.back();
    liveRefs_.pop_back();
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult Read() {
    if (highest_ == 0) return ::testing::AssertionSuccess();
    // Covers deleted slots as well. They can still be read, but must begin with a 32-bit number
    // other than 0, while a live record must match in full.
    int32_t ref = 1 + Roll(highest_);
    Text got;
    store_->ReadRecord(fb_, ref, &got);
    if (!StatusIs(0)) return Fail("ReadRecord");
    auto it = records_.find(ref);
    if (it != records_.end() ? got != it->second.record
                             : GetI32(reinterpret_cast<const uint8_t*>(got.data())) == 0) {
      return Fail("ReadRecord " + DecimalText(ref) + " content");
    }
    if (Roll(50) == 0) {
      store_->ReadRecord(fb_, highest_ + 1, &got);
      if (!StatusIs(kErrRead)) return Fail("ReadRecord past the end");
      // That failure marks the Fileblock; the close will leave the UpdateMark.
      failedSession_ = true;
    }
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult Find(int k) {
    auto& ix = index_[k - 1];
    ModelCursor& mc = cursor_[k - 1];
    Text key = (!liveRefs_.empty() && Roll(2) == 0) ? KeyOfLive(k) : NewKey(k);
    // A number no record has, to show that FindKey leaves the caller's variable alone when the key
    // is missing.
    RecordRef ref = -7;
    store_->FindKey(fb_, k, &ref, key);
    mc.positioned = true;
    mc.callerKey = key;
    // Record numbers start at 1, so with duplicates the pair after (key, 0) is the first one of
    // the key or, if it is missing, of the next greater key.
    auto first = After(k, {key, 0});
    if (!Dups(k)) first = ix.lower_bound({key, INT32_MIN});
    bool found = first != ix.end() && first->first == key;
    if (found) {
      if (!StatusIs(0) || ref != first->second) return Fail("FindKey of a present key");
      mc.atStart = false;
      mc.last = *first;
      mc.callerRef = ref;
      return ::testing::AssertionSuccess();
    }
    if (!StatusIs(kErrNoMatchingKey) || ref != -7) return Fail("FindKey of a missing key");
    // After a change the next walk step would search again for the caller's pair, which is then
    // (key, 0).
    mc.callerRef = 0;
    if (Dups(k)) {
      // The search went on one step: the cursor stands on that entry.
      mc.atStart = first == ix.end();
      if (!mc.atStart) mc.last = *first;
    } else {
      // A key below all others leaves the cursor at the start, not at a place of its own. If C:\B
      // is sought while C:\D is the least key, and C:\A is then added, the next step returns C:\A.
      mc.atStart = ix.empty() || Pair{key, 0} < *ix.begin();
      mc.last = {key, 0};
    }
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult Walk(int k, int steps) {
    auto& ix = index_[k - 1];
    ModelCursor& mc = cursor_[k - 1];
    for (int i = 0; i < steps; ++i) {
      std::set<Pair>::const_iterator expect;
      if (mc.atStart) {
        expect = ix.begin();
      } else {
        // The caller's pair may have been deleted meanwhile; the walk still goes on with what
        // comes after it.
        if (!mc.positioned) mc.last = {mc.callerKey, mc.callerRef};
        expect = After(k, mc.last);
      }
      mc.positioned = true;
      store_->NextKey(fb_, k, &mc.callerRef, &mc.callerKey);
      if (expect == ix.end()) {
        if (!StatusIs(kErrNoLargerKey)) return Fail("NextKey past the end");
        // At the end NextKey leaves the caller's variables unchanged, and the following step of
        // this same loop begins at the first pair again.
        mc.atStart = true;
        continue;
      }
      if (!StatusIs(0) || mc.callerKey != expect->first || mc.callerRef != expect->second) {
        return Fail("NextKey on key " + DecimalText(k) + " gave " + DecimalText(mc.callerRef));
      }
      mc.atStart = false;
      mc.last = *expect;
    }
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult Exists(int k) {
    Text key = (!liveRefs_.empty() && Roll(2) == 0) ? KeyOfLive(k) : NewKey(k);
    bool expect = HasKey(k, key);
    // The model's cursor is left as it is, so a later Walk would notice if KeyExists had moved the
    // real one.
    if (store_->KeyExists(fb_, k, 0, key) != expect || !StatusIs(0)) return Fail("KeyExists");
    return ::testing::AssertionSuccess();
  }

  // Changes the store refuses: the index stays as it was, the Fileblock is
  // marked failed.
  ::testing::AssertionResult RefusedChange(int k) {
    auto& ix = index_[k - 1];
    if (!ix.empty() && !Dups(k)) {
      store_->AddKey(fb_, k, 999999, ix.begin()->first);
      if (!StatusIs(kErrDuplicateKey)) return Fail("AddKey of a present key");
    } else {
      // NewKey never makes a key with 0xff in it, so this one is sure to be missing.
      store_->DeleteKey(fb_, k, 999999, "\xff\xff-missing");
      if (!StatusIs(kErrKeyToDeleteNotFound)) return Fail("DeleteKey of a missing key");
    }
    // Even a refused change unsets the position, because AddKey and DeleteKey clear it before they
    // turn to the tree.
    Changed(k);
    failedSession_ = true;
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult WalkAll(int k) {
    // Needs a cursor at the start, as after a reopening. Running into the end puts it back there,
    // in step with the model's fresh cursor.
    Text key;
    RecordRef ref = 0;
    for (const Pair& p : index_[k - 1]) {
      store_->NextKey(fb_, k, &ref, &key);
      if (!StatusIs(0) || key != p.first || ref != p.second) return Fail("full walk");
    }
    store_->NextKey(fb_, k, &ref, &key);
    if (!StatusIs(kErrNoLargerKey)) return Fail("full walk end");
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult Reopen(bool compareAll) {
    store_->CloseFileblock(&fb_);
    if (!StatusIs(0)) return Fail("CloseFileblock");
    if (failedSession_) {
      store_->OpenFileblock(&fb_, kBase);
      // Closing succeeds after a failed session, but the mark left in the file must keep the
      // Fileblock from being opened.
      if (!StatusIs(kErrFileDefect)) return Fail("open after a failed session");
      Patch(host_, kDat, kUpdateMarkOffset, Text(1, '\0'));  // stands in for REORG
      failedSession_ = false;
    }
    InvariantOptions options;
    // Holds because Add and Delete change the record and both of its keys together, and refused
    // changes leave no entry behind.
    options.oneEntryPerKey = true;
    InvariantReport report = CheckInvariants(host_, kBase, options);
    if (!report.Ok()) return Fail("invariants:\n" + report.Summary());
    if (report.liveRecords != static_cast<int32_t>(records_.size())) return Fail("live count");
    store_->OpenFileblock(&fb_, kBase);
    if (!StatusIs(0)) return Fail("reopen");
    // Positions don't outlive the closing: walks begin at the first pair again.
    for (ModelCursor& mc : cursor_) mc = ModelCursor{};
    if (compareAll) {
      for (int k = 1; k <= 2; ++k) {
        if (auto ok = WalkAll(k); !ok) return ok;
      }
    }
    return ::testing::AssertionSuccess();
  }

  struct ModelRecord {
    Text record;
    std::array<Text, 2> keys;
  };

  ModelCase c_;
  std::mt19937 rng_;
  platform::MemoryHost host_;
  std::unique_ptr<Store> store_;
  FileblockHandle fb_;
  int step_ = 0;
  std::map<int32_t, ModelRecord> records_;
  // The numbers in records_ once more, so that a random one can be picked by index; both must
  // change together.
  std::vector<int32_t> liveRefs_;
  std::vector<int32_t> free_;  // deleted slots, most recent last
  // The highest slot ever used; it does not fall when records are deleted.
  int32_t highest_ = 0;
  // Ordered by key in unsigned bytes, then by record number, like the index itself. Element 0 is
  // key number 1.
  std::set<Pair> index_[2];
  ModelCursor cursor_[2];
  bool failedSession_ = false;
};

KeyDefinitions Keys(uint8_t len1, uint8_t dup1, uint8_t len2, uint8_t dup2) {
  // Key numbers beyond the second stay all zero.
  KeyDefinitions k{};
  k[0] = {len1, dup1};
  k[1] = {len2, dup2};
  return k;
}

class ModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelTest, StoreAgreesWithTheModel) {
  const ModelCase& c = GetParam();
  uint32_t seed = c.seed;
  // atoll takes in the whole range of an unsigned 32-bit seed; text that is no number gives seed
  // 0.
  if (const char* s = std::getenv("ZEV_MODEL_SEED")) seed = static_cast<uint32_t>(std::atoll(s));
  SCOPED_TRACE("seed " + std::to_string(seed) + " (set ZEV_MODEL_SEED to repeat)");
  ModelRun run(c, seed);
  EXPECT_TRUE(run.Run());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModelTest,
    ::testing::Values(
        // The program's files: 62 entries per page, keys of 255 and 68.
        ModelCase{"ProgramKeys", Keys(255, 0, 68, 0), 62, 100000, 5000, false, 20240601},
        // Few entries per page make deep trees, so that every level splits,
        // passes entries on, borrows and merges; key 2 holds duplicates.
        ModelCase{"PageSize6Duplicates", Keys(30, 0, 3, 1), 6, 40000, 1500, true, 7},
        ModelCase{"PageSize3", Keys(20, 0, 10, 0), 3, 20000, 60, false, 11},
        ModelCase{"PageSize2Duplicates", Keys(12, 1, 3, 1), 2, 20000, 40, true, 13}),
    [](const ::testing::TestParamInfo<ModelCase>& p) { return Text(p.param.name); });

}  // namespace
}  // namespace zev::isam
