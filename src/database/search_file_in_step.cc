// The Database's search file kept in step with a few changes (MD, RD, CD's
// update and drop, --visited): the changes noted as they are made and, after
// the close, written to the side file (search_file_changes.h) or merged into
// a search file written anew. The rest of the search file's life (written by
// SCAN, REORG and a CD that walked the keys, removed by every other change)
// is in database.cc.
#include <cassert>
#include <memory>
#include <utility>

#include "database/database.h"
#include "isam/file_names.h"
#include "platform/dos/dos.h"

namespace zev {

void Database::RemoveSearchFiles() {
  Text path = SearchFilePath();
  if (path.empty()) return;
  (void)dos_.DeleteFile(path);
  (void)dos_.DeleteFile(SearchChangesPath());
}

Text Database::SearchChangesPath() const {
  Text path = SearchFilePath();
  return path.empty() ? path : isam::WithExtension(path, kSearchChangesExtension);
}

void Database::KeepSearchFileInStep() {
  assert(databaseOpen_ && !readOnly_ && bulk_ == nullptr);
  assert(holds_[static_cast<size_t>(DatabaseLock::Kind::kWriter)] > 0 &&
         holds_[static_cast<size_t>(DatabaseLock::Kind::kChange)] > 0);
  keepSearchFile_ = true;
}

bool Database::BeginSearchFileInStep() {
  // Taken before the first change: the files as the search file (and its
  // side file) must describe them.
  platform::FileIdentity data;
  platform::FileIdentity index;
  Text path = SearchFilePath();
  SearchFileTrust trust;
  if (path.empty() || !store_.IdentifyFiles(handle_, &data, &index) || !SearchFileTrustOf(&trust)) {
    return false;
  }
  SearchFileReader reader;
  if (!reader.Open(dos_, path, data, index, trust, SearchChangesPath()) ||
      reader.OwnIdentity() == platform::FileIdentity()) {
    return false;
  }
  inStep_.emplace(SearchFileInStep{reader.OwnIdentity(), reader.HeaderData(), reader.HeaderIndex(),
                                   reader.Changes()});
  return true;
}

namespace {

bool IdentifyFile(platform::FileSystem& files, const Text& path, platform::FileIdentity* out) {
  std::unique_ptr<platform::File> file;
  if (files.OpenFile(path, platform::OpenMode::kReadOnly, false, &file) != platform::kDosOk) {
    return false;
  }
  return file->Identify(out) == platform::kDosOk;
}

}  // namespace

void Database::FinishSearchFileInStep() {
  keepSearchFile_ = false;
  if (!inStep_.has_value()) return;
  SearchFileInStep step = std::move(*inStep_);
  inStep_.reset();
  // A later change of the run forgets the search file again.
  searchFileForgotten_ = false;
  DatabaseFiles files = Files();
  platform::FileIdentity data;
  platform::FileIdentity index;
  bool ok = IdentifyFile(dos_, files.data, &data) && IdentifyFile(dos_, files.index, &index);
  if (ok) {
    // Files that changed but kept the identities the search file names (the
    // same size within one tick of the clock) would pass for the files it
    // was made from: then it is written anew, as it is when the changes grow.
    if ((data == step.data && index == step.index) || step.changes.Count() > kMaxSearchChanges) {
      ok = RewriteSearchFile(step, data, index);
    } else {
      Text changes = SearchChangesPath();
      ok = step.changes.Write(dos_, changes,
                              isam::WithExtension(changes, kSearchChangesTempExtension), step.self,
                              data, index);
    }
  }
  if (!ok) RemoveSearchFiles();
}

bool Database::RewriteSearchFile(const SearchFileInStep& step, const platform::FileIdentity& data,
                                 const platform::FileIdentity& index) {
  Text path = SearchFilePath();
  SearchFileReader reader;
  if (!reader.OpenWithChanges(dos_, path, step.self, step.changes)) return false;
  SearchFileWriter writer(dos_, path, isam::WithExtension(path, kSearchFileTempExtension));
  if (!writer.Begin()) return false;
  while (reader.Next()) {
    const SearchEntry& e = reader.Entry();
    if (!writer.Add(e.texts.LongPath, e.texts.ShortPath, e.texts.Description, e.ref)) return false;
  }
  if (reader.Damaged() || !writer.Finish(data, index)) return false;
  (void)dos_.DeleteFile(SearchChangesPath());
  return true;
}

}  // namespace zev
