// The Win32 backend: files, locks, directories, attributes, the process's
// current directory, the streams and the environment, through the wide API.
#include "platform/win32/win32_host.h"

// The platform's interface has members named as the API's macros are
// (CreateFile, DeleteFile, ...): the API is called by its wide names and the
// macros are taken away, so both sides name the same members.
#include <windows.h>
#undef CreateFile
#undef DeleteFile
#undef RemoveDirectory
#undef SetFileAttributes

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/test_stop_point.h"
#include "platform/win32/win32_text.h"

namespace zev::platform {

// The test that started the run made both events (tests/windows/stop_run.cc)
// and waits for the first; made here when it did not, so that a test started
// later can still let the run go on. Only the thread that reached the point
// waits: SCAN's listing threads go on until they need it.
void StopAtTestPoint() {
  const std::wstring pid = std::to_wstring(GetCurrentProcessId());
  HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, (L"Local\\zev-test-stopped-" + pid).c_str());
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, (L"Local\\zev-test-go-" + pid).c_str());
  if (stopped != nullptr) SetEvent(stopped);
  if (go != nullptr) WaitForSingleObject(go, INFINITE);
  if (stopped != nullptr) CloseHandle(stopped);
  if (go != nullptr) CloseHandle(go);
}

DosCode DosCodeOfWin32Error(uint32_t error) {
  switch (error) {
    case ERROR_SUCCESS:
      return kDosOk;
    case ERROR_FILE_NOT_FOUND:
      return kDosFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return kDosPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kDosTooManyOpenFiles;
    case ERROR_INVALID_HANDLE:
      return kDosInvalidHandle;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kDosInsufficientMemory;
    case ERROR_INVALID_DRIVE:
      return kDosInvalidDrive;
    case ERROR_NOT_SAME_DEVICE:
      return kDosNotSameDevice;
    case ERROR_NO_MORE_FILES:
      return kDosNoMoreFiles;
    case ERROR_NOT_READY:
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_UNRECOGNIZED_MEDIA:
      return kDosDriveNotReady;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kDosSharingViolation;
    default:  // access denied, exists, not empty, write-protected, ...
      return kDosAccessDenied;
  }
}

bool FileDataIsOnTheDisk(uint32_t attributes) {
  // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS and FILE_ATTRIBUTE_RECALL_ON_OPEN,
  // which mingw's headers do not name.
  constexpr uint32_t kRecallOnDataAccess = 0x00400000;
  constexpr uint32_t kRecallOnOpen = 0x00040000;
  return (attributes & (FILE_ATTRIBUTE_OFFLINE | kRecallOnDataAccess | kRecallOnOpen)) == 0;
}

namespace {

DosCode LastCode() { return DosCodeOfWin32Error(GetLastError()); }

// A path that names nothing the API can take (not UTF-8): missing.
constexpr DosCode kUnnameable = kDosPathNotFound;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// 100 ns intervals since 1601 as nanoseconds since 1970.
int64_t UnixNs(int64_t fileTime) { return (fileTime - 116444736000000000LL) * 100; }
int64_t UnixNs(const FILETIME& t) {
  return UnixNs(static_cast<int64_t>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime));
}

// The system's text for a Win32 error, as UTF-8 without its line end.
Text ErrorReason(DWORD error) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  Text reason;
  if (n > 0 && buffer != nullptr) reason = WideToUtf8(std::wstring_view(buffer, n));
  if (buffer != nullptr) LocalFree(buffer);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = "Windows error " + std::to_string(error);
  return reason;
}

EntryType TypeOfAttributes(DWORD attributes, bool followed) {
  if (!followed && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryType::kSymlink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryType::kDirectory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryType::kOther;
  return EntryType::kFile;
}

// The permission bits the program's checks read: the owner's write bit
// follows the read-only attribute; nobody else is given write.
uint32_t ModeOf(DWORD attributes) {
  uint32_t mode = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0755 : 0644;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) mode &= ~uint32_t{0222};
  return mode;
}

// What an open handle tells of its file.
DosCode StatOfHandle(HANDLE h, bool followed, HostStat* out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return LastCode();
  FILE_BASIC_INFO basic;
  bool haveBasic = GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) != 0;
  HostStat st;
  st.type = TypeOfAttributes(info.dwFileAttributes, followed);
  st.uid = 0;
  st.mode = ModeOf(info.dwFileAttributes);
  st.dev = info.dwVolumeSerialNumber;
  st.ino = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  st.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  st.mtimeNs = UnixNs(info.ftLastWriteTime);
  st.ctimeNs = haveBasic ? UnixNs(basic.ChangeTime.QuadPart) : st.mtimeNs;
  *out = st;
  return kDosOk;
}

// Opens `path` for its attributes only (a directory too); the reparse point
// itself unless `follow`.
HANDLE OpenForInfo(const std::wstring& wide, bool follow) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags,
                     nullptr);
}

DosCode StatPath(const Text& path, bool follow, HostStat* out) {
  std::wstring wide;
  if (!ExtendedPath(path, &wide)) return kUnnameable;
  HANDLE h = OpenForInfo(wide, follow);
  if (h == INVALID_HANDLE_VALUE) return LastCode();
  DosCode code = StatOfHandle(h, follow, out);
  CloseHandle(h);
  return code;
}

// The attributes of the name itself; INVALID_FILE_ATTRIBUTES when it is not
// there (GetLastError tells why).
DWORD AttributesOf(const Text& path) {
  std::wstring wide;
  if (!ExtendedPath(path, &wide)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_FILE_ATTRIBUTES;
  }
  return GetFileAttributesW(wide.c_str());
}

class Win32File : public File {
 public:
  Win32File(HANDLE h, const Text& path) : h_(h), watched_(TestStopPoint::Get().Watches(path)) {}
  ~Win32File() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  DosCode ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    if (h_ == INVALID_HANDLE_VALUE) return kDosInvalidHandle;
    auto* bytes = static_cast<char*>(buf);
    while (*got < n) {
      OVERLAPPED at = {};
      uint64_t where = offset + *got;
      at.Offset = static_cast<DWORD>(where);
      at.OffsetHigh = static_cast<DWORD>(where >> 32);
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - *got, 1u << 30));
      DWORD read = 0;
      if (!ReadFile(h_, bytes + *got, chunk, &read, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return LastCode();
      }
      if (read == 0) break;
      *got += read;
    }
    return kDosOk;
  }

  DosCode WriteAt(uint64_t offset, const void* buf, size_t n, size_t* written) override {
    *written = 0;
    if (h_ == INVALID_HANDLE_VALUE) return kDosInvalidHandle;
    if (watched_) TestStopPoint::Get().Reached();
    const auto* bytes = static_cast<const char*>(buf);
    while (*written < n) {
      OVERLAPPED at = {};
      uint64_t where = offset + *written;
      at.Offset = static_cast<DWORD>(where);
      at.OffsetHigh = static_cast<DWORD>(where >> 32);
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - *written, 1u << 30));
      DWORD put = 0;
      if (!WriteFile(h_, bytes + *written, chunk, &put, &at)) {
        DWORD error = GetLastError();
        // A full disk is a short write, which the caller reports.
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return kDosOk;
        return DosCodeOfWin32Error(error);
      }
      if (put == 0) break;
      *written += put;
    }
    return kDosOk;
  }

  DosCode Size(uint64_t* size) override {
    *size = 0;
    if (h_ == INVALID_HANDLE_VALUE) return kDosInvalidHandle;
    LARGE_INTEGER n;
    if (!GetFileSizeEx(h_, &n)) return LastCode();
    *size = static_cast<uint64_t>(n.QuadPart);
    return kDosOk;
  }

  DosCode Truncate(uint64_t size) override {
    if (h_ == INVALID_HANDLE_VALUE) return kDosInvalidHandle;
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFileInformationByHandle(h_, FileEndOfFileInfo, &end, sizeof end)) return LastCode();
    return kDosOk;
  }

  DosCode Sync() override {
    if (h_ == INVALID_HANDLE_VALUE) return kDosInvalidHandle;
    // A handle open for reading only has nothing of its own to flush.
    if (!FlushFileBuffers(h_) && GetLastError() != ERROR_ACCESS_DENIED) return LastCode();
    return kDosOk;
  }

  DosCode Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return kDosInvalidHandle;
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) return LastCode();
    return kDosOk;
  }

  DosCode Identify(FileIdentity* out) override {
    *out = FileIdentity();
    if (h_ == INVALID_HANDLE_VALUE) return kDosInvalidHandle;
    HostStat st;
    if (DosCode code = StatOfHandle(h_, true, &st)) return code;
    *out = FileIdentity{st.dev, st.ino, st.size, st.mtimeNs, st.ctimeNs};
    return kDosOk;
  }

  DosCode Ownership(uint32_t* uid, uint32_t* mode) override {
    *uid = 0;
    *mode = 0;
    if (h_ == INVALID_HANDLE_VALUE) return kDosInvalidHandle;
    HostStat st;
    if (DosCode code = StatOfHandle(h_, true, &st)) return code;
    *uid = st.uid;
    *mode = st.mode;
    return kDosOk;
  }

 private:
  HANDLE h_;
  bool watched_;  // by the test stop point
};

// LockFileEx ranges of one byte each. Windows neither converts a held lock
// nor counts the same one twice as one: the kind held on each byte is kept,
// and a change of kind releases the old lock first. A wait retries the
// request that fails at once, with growing pauses, until the deadline.
class Win32LockFile : public LockFile {
 public:
  Win32LockFile(HANDLE h, bool writable, const Text& path)
      : h_(h), writable_(writable), watched_(TestStopPoint::Get().Watches(path)) {}
  ~Win32LockFile() override { CloseHandle(h_); }
  Win32LockFile(const Win32LockFile&) = delete;
  Win32LockFile& operator=(const Win32LockFile&) = delete;

  DosCode Lock(LockByte byte, LockKind kind, uint32_t waitMs) override {
    if (kind == LockKind::kExclusive && !writable_) return kDosAccessDenied;
    Held& held = held_[static_cast<size_t>(byte)];
    if (held.locked && held.kind == kind) return kDosOk;
    if (held.locked) Unlock(byte);
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY |
                  (kind == LockKind::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : DWORD{0});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    auto pause = std::chrono::microseconds(500);
    bool refused = false;
    for (;;) {
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(byte);
      if (LockFileEx(h_, flags, 0, 1, 0, &at)) {
        held = Held{true, kind};
        return kDosOk;
      }
      DWORD error = GetLastError();
      if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
        return DosCodeOfWin32Error(error);
      }
      if (watched_ && !refused) TestStopPoint::Get().Reached();
      refused = true;
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return kDosSharingViolation;
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
      pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
  }

  void Unlock(LockByte byte) override {
    Held& held = held_[static_cast<size_t>(byte)];
    if (!held.locked) return;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(byte);
    UnlockFileEx(h_, 0, 1, 0, &at);
    held.locked = false;
  }

 private:
  struct Held {
    bool locked = false;
    LockKind kind = LockKind::kShared;
  };
  HANDLE h_;
  bool writable_;
  bool watched_;  // by the test stop point
  Held held_[3];
};

// Opens an existing regular file (never a directory, a device or a reparse
// point in the last place).
DosCode OpenRegular(const Text& path, DWORD access, HANDLE* out) {
  *out = INVALID_HANDLE_VALUE;
  std::wstring wide;
  if (!ExtendedPath(path, &wide)) return kUnnameable;
  HANDLE h = CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // A directory opened without backup semantics.
    return error == ERROR_ACCESS_DENIED && (AttributesOf(path) & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                   AttributesOf(path) != INVALID_FILE_ATTRIBUTES
               ? DosCode{kDosAccessDenied}
               : DosCodeOfWin32Error(error);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) || GetFileType(h) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    CloseHandle(h);
    return kDosAccessDenied;
  }
  *out = h;
  return kDosOk;
}

// The DOS bits of the attributes the file system keeps: read-only, hidden
// and system.
uint8_t DosBitsOf(DWORD attributes) {
  uint8_t bits = 0;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) bits |= 0x01;
  if ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0) bits |= 0x02;
  if ((attributes & FILE_ATTRIBUTE_SYSTEM) != 0) bits |= 0x04;
  return bits;
}

// Lists `wide` (a directory's extended path) with FindFirstFileExW: names
// without "." and "..", a reparse point as a link, each with the volume's
// own 8.3 name (its alternate name: empty for a name that is its own short
// form, or on a volume that makes none) and its attributes.
DosCode ListWide(const std::wstring& wide, std::vector<HostEntry>* out) {
  out->clear();
  std::wstring pattern = wide;
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  // The standard level, not the basic one: it carries the short names.
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // An empty directory (a root has no "." to list).
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return kDosOk;
    return error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY ? DosCode{kDosPathNotFound}
                                                                     : DosCodeOfWin32Error(error);
  }
  do {
    std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    out->push_back({WideToUtf8(name), TypeOfAttributes(data.dwFileAttributes, false),
                    WideToUtf8(data.cAlternateFileName), DosBitsOf(data.dwFileAttributes)});
  } while (FindNextFileW(find, &data));
  DWORD error = GetLastError();
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) {
    out->clear();
    return DosCodeOfWin32Error(error);
  }
  return kDosOk;
}

class Win32HandOffFile : public HandOffFile {
 public:
  explicit Win32HandOffFile(HANDLE h) : h_(h) {}
  ~Win32HandOffFile() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Win32HandOffFile(const Win32HandOffFile&) = delete;
  Win32HandOffFile& operator=(const Win32HandOffFile&) = delete;

  HandOffOutcome Write(std::string_view bytes) override {
    if (h_ == INVALID_HANDLE_VALUE) return HandOffOutcome::kWriteFailed;
    HandOffOutcome outcome = HandOffOutcome::kWritten;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h_, &size)) {
      outcome = HandOffOutcome::kWriteFailed;
    } else if (size.QuadPart != 0) {
      outcome = HandOffOutcome::kNotEmpty;
    }
    while (outcome == HandOffOutcome::kWritten && !bytes.empty()) {
      DWORD put = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 20));
      if (!WriteFile(h_, bytes.data(), chunk, &put, nullptr) || put == 0) {
        outcome = HandOffOutcome::kWriteFailed;
        failure_ = ErrorReason(GetLastError());
        break;
      }
      bytes.remove_prefix(put);
    }
    if (!CloseHandle(h_) && outcome == HandOffOutcome::kWritten) {
      outcome = HandOffOutcome::kWriteFailed;
      failure_ = ErrorReason(GetLastError());
    }
    h_ = INVALID_HANDLE_VALUE;
    return outcome;
  }
  Text WriteFailure() const override { return failure_; }

 private:
  HANDLE h_;
  Text failure_;
};

// Writes all of `bytes` to the file or pipe `h`; 0 or the Win32 error.
DWORD WriteAllTo(HANDLE h, std::string_view bytes) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  while (!bytes.empty()) {
    DWORD put = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 20));
    if (!WriteFile(h, bytes.data(), chunk, &put, nullptr)) return GetLastError();
    if (put == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(put);
  }
  return 0;
}

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR &&
         GetConsoleMode(h, &mode) != 0;
}

// Writes UTF-8 `bytes` to the stream `h`: through WriteConsoleW (as UTF-16)
// to a console, whatever its code page; as the bytes themselves to a file or
// pipe. Line ends become CR LF, as the DOS program's were.
DWORD WriteStream(HANDLE h, std::string_view bytes) {
  Text lines;
  lines.reserve(bytes.size() + bytes.size() / 16);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) lines += '\r';
    lines += bytes[i];
  }
  if (!IsConsole(h)) return WriteAllTo(h, lines);
  std::wstring wide;
  if (!Utf8ToWide(lines, &wide)) {
    // Not UTF-8 (a name the program could not make safe): each byte as
    // itself in the ANSI code page.
    int n =
        MultiByteToWideChar(CP_ACP, 0, lines.data(), static_cast<int>(lines.size()), nullptr, 0);
    wide.resize(static_cast<size_t>(std::max(n, 0)));
    if (n > 0) {
      MultiByteToWideChar(CP_ACP, 0, lines.data(), static_cast<int>(lines.size()), wide.data(), n);
    }
  }
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    DWORD put = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(rest.size(), 8192));
    if (!WriteConsoleW(h, rest.data(), chunk, &put, nullptr)) return GetLastError();
    if (put == 0) return ERROR_WRITE_FAULT;
    rest.remove_prefix(put);
  }
  return 0;
}

uint32_t WideUpper(uint32_t codePoint) {
  if (codePoint > 0xFFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return codePoint;
  wchar_t c = static_cast<wchar_t>(codePoint);
  CharUpperBuffW(&c, 1);
  return c;
}

}  // namespace

// A files directory of the base host (each name looked up again below the
// path) whose directory is held by a handle that does not share deletion.
class HeldFilesDirectory : public FilesDirectory {
 public:
  HeldFilesDirectory(std::unique_ptr<FilesDirectory> inner, HANDLE h)
      : inner_(std::move(inner)), h_(h) {}
  ~HeldFilesDirectory() override { CloseHandle(h_); }
  HeldFilesDirectory(const HeldFilesDirectory&) = delete;
  HeldFilesDirectory& operator=(const HeldFilesDirectory&) = delete;

  DosCode Lstat(const Text& name, HostStat* out) override { return inner_->Lstat(name, out); }
  DosCode CreateFile(const Text& name, std::unique_ptr<File>* out) override {
    return inner_->CreateFile(name, out);
  }
  DosCode OpenFile(const Text& name, OpenMode mode, bool exclusive,
                   std::unique_ptr<File>* out) override {
    return inner_->OpenFile(name, mode, exclusive, out);
  }
  DosCode DeleteFile(const Text& name) override { return inner_->DeleteFile(name); }
  DosCode RenameFile(const Text& from, const Text& to) override {
    return inner_->RenameFile(from, to);
  }
  DosCode SyncDirectory() override { return inner_->SyncDirectory(); }
  DosCode OpenLockFile(const Text& name, std::unique_ptr<LockFile>* out) override {
    return inner_->OpenLockFile(name, out);
  }

 private:
  std::unique_ptr<FilesDirectory> inner_;
  HANDLE h_;
};

std::unique_ptr<Host> MakeSystemHost() { return std::make_unique<Win32Host>(); }

Win32Host::Win32Host() {
  // No message box for a drive without its medium: the call fails instead
  // (ERROR_NOT_READY, the not-ready path).
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

DosCode Win32Host::CreateFile(const Text& path, std::unique_ptr<File>* out) {
  std::wstring wide;
  if (!ExtendedPath(path, &wide)) return kUnnameable;
  // The old name goes first, and the new file is made only where no name
  // is: a reparse point planted under the name is never opened or emptied.
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kDosAccessDenied;
    if (!DeleteFileW(wide.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return LastCode();
  }
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastCode();
  *out = std::make_unique<Win32File>(h, path);
  return kDosOk;
}

DosCode Win32Host::OpenFile(const Text& path, OpenMode mode, bool /*exclusive*/,
                            std::unique_ptr<File>* out) {
  // Runs are kept apart by the database's lock file, not by holds on the
  // files themselves.
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD access = GENERIC_READ | (mode == OpenMode::kReadWrite ? GENERIC_WRITE : DWORD{0});
  if (DosCode code = OpenRegular(path, access, &h)) return code;
  *out = std::make_unique<Win32File>(h, path);
  return kDosOk;
}

DosCode Win32Host::DeleteFile(const Text& path) {
  std::wstring wide;
  if (!ExtendedPath(path, &wide)) return kUnnameable;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastCode();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kDosAccessDenied;
  if (!DeleteFileW(wide.c_str())) return LastCode();
  return kDosOk;
}

DosCode Win32Host::RenameFile(const Text& from, const Text& to) {
  std::wstring wideFrom;
  std::wstring wideTo;
  if (!ExtendedPath(from, &wideFrom) || !ExtendedPath(to, &wideTo)) return kUnnameable;
  if (GetFileAttributesW(wideFrom.c_str()) == INVALID_FILE_ATTRIBUTES) return LastCode();
  if (!MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return LastCode();
  }
  return kDosOk;
}

bool Win32Host::FileExists(const Text& path) {
  DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

DosCode Win32Host::SyncDirectory(const Text& path) {
  // NTFS keeps the names of a directory in its journal: renames made with
  // MOVEFILE_WRITE_THROUGH are durable when they return. The directory is
  // only checked to be there.
  DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastCode();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return kDosPathNotFound;
  return kDosOk;
}

DosCode Win32Host::Lstat(const Text& path, HostStat* out) { return StatPath(path, false, out); }

DosCode Win32Host::Stat(const Text& path, HostStat* out) { return StatPath(path, true, out); }

DosCode Win32Host::ListDirectory(const Text& path, std::vector<HostEntry>* out) {
  out->clear();
  std::wstring wide;
  if (!ExtendedPath(path, &wide)) return kUnnameable;
  // Not through a reparse point in the last place.
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastCode();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return kDosPathNotFound;
  }
  return ListWide(wide, out);
}

DosCode Win32Host::ReadOwnAttributes(const Text& path, uint8_t* out) {
  *out = 0;
  DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastCode();
  *out = DosBitsOf(attributes);
  return kDosOk;
}

DosCode Win32Host::ReadTreeDirectory(HostDirectory& directory, std::vector<HostEntry>* out) {
  out->clear();
  std::wstring wide;
  if (!ExtendedPath(directory.path(), &wide)) return kUnnameable;
  return ListWide(wide, out);
}

DosCode Win32Host::ReadTreeFileHead(HostDirectory& directory, const Text& name, size_t maxBytes,
                                    Text* out) {
  const Text& above = directory.path();
  return ReadFileHead(above.back() == '/' ? above + name : above + "/" + name, maxBytes, out);
}

DosCode Win32Host::OpenFilesDirectory(const Text& path, std::unique_ptr<FilesDirectory>* out) {
  out->reset();
  std::wstring wide;
  if (!ExtendedPath(path, &wide)) return kUnnameable;
  HANDLE h = CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastCode();
  std::unique_ptr<FilesDirectory> inner;
  if (DosCode code = Host::OpenFilesDirectory(path, &inner)) {
    CloseHandle(h);
    return code;
  }
  *out = std::make_unique<HeldFilesDirectory>(std::move(inner), h);
  return kDosOk;
}

DosCode Win32Host::MakeDirectory(const Text& path) {
  std::wstring wide;
  if (!ExtendedPath(path, &wide)) return kUnnameable;
  if (!CreateDirectoryW(wide.c_str(), nullptr)) return LastCode();
  return kDosOk;
}

DosCode Win32Host::RemoveDirectory(const Text& path) {
  std::wstring wide;
  if (!ExtendedPath(path, &wide)) return kUnnameable;
  if (!RemoveDirectoryW(wide.c_str())) return LastCode();
  return kDosOk;
}

DosCode Win32Host::ChangeDirectory(const Text& path) {
  if (TestStopPoint::Get().Watches(path)) TestStopPoint::Get().Reached();
  std::wstring wide;
  if (!ExtendedPath(path, &wide)) return kUnnameable;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? DosCode{kDosPathNotFound} : DosCodeOfWin32Error(error);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return kDosPathNotFound;
  }
  // The process's current directory is kept in its plain form (the
  // extended one is refused by some of the API that reads it).
  Text plain = HostPathOf(wide);
  std::wstring widePlain;
  if (!Utf8ToWide(plain, &widePlain)) return kUnnameable;
  if (!SetCurrentDirectoryW(widePlain.size() < MAX_PATH - 2 ? widePlain.c_str() : wide.c_str())) {
    return LastCode();
  }
  leftUnnamed_ = true;
  return kDosOk;
}

DosCode Win32Host::ReadCurrentDirectory(Text* out) {
  out->clear();
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return LastCode();
  std::wstring wide(n, L'\0');
  n = GetCurrentDirectoryW(n, wide.data());
  if (n == 0 || n >= wide.size()) return kDosPathNotFound;
  wide.resize(n);
  *out = HostPathOf(wide);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return kDosOk;
  }
  // The system still tells the path it was entered by, which no longer
  // names it: it was removed or renamed (or an ancestor was), its volume
  // went away, or it cannot be looked at.
  DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_FILE_NOT_FOUND;
  DosCode code = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                     ? DosCode{kDosFileNotFound}
                     : DosCodeOfWin32Error(error);
  if (code == kDosOk) code = kDosFileNotFound;
  unnamed_ = std::move(wide);
  unnamedKnown_ = true;
  leftUnnamed_ = false;
  return code;
}

DosCode Win32Host::ReturnToUnnamedDirectory() {
  if (!unnamedKnown_) return kDosPathNotFound;
  // Still in it: the process has not changed directory since.
  if (!leftUnnamed_) return kDosOk;
  // Windows enters a directory by its path only: once left, it is entered
  // again by the path it had, which works only when that names a directory
  // again (its volume is back, or it was renamed back).
  if (!SetCurrentDirectoryW(unnamed_.c_str())) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? DosCode{kDosPathNotFound} : DosCodeOfWin32Error(error);
  }
  leftUnnamed_ = false;
  return kDosOk;
}

DosCode Win32Host::RealPath(const Text& path, Text* out) {
  std::wstring wide;
  if (!ExtendedPath(path, &wide)) return kUnnameable;
  HANDLE h = OpenForInfo(wide, true);
  if (h == INVALID_HANDLE_VALUE) return LastCode();
  DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  std::wstring final(n, L'\0');
  if (n > 0)
    n = GetFinalPathNameByHandleW(h, final.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(h);
  if (n > 0 && n < final.size()) {
    final.resize(n);
    *out = HostPathOf(final);
    return kDosOk;
  }
  // A system that cannot name the opened file (Wine, on a drive that maps
  // a host directory): the full path, each name as the directory spells it.
  DWORD longN = GetLongPathNameW(wide.c_str(), nullptr, 0);
  std::wstring named(longN, L'\0');
  if (longN > 0) longN = GetLongPathNameW(wide.c_str(), named.data(), longN);
  if (longN == 0 || longN >= named.size()) {
    *out = HostPathOf(wide);
    return kDosOk;
  }
  named.resize(longN);
  *out = HostPathOf(named);
  return kDosOk;
}

bool Win32Host::CanEnter(const Text& path) {
  DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  // Entering is listing here: a directory whose listing is refused cannot
  // be walked either.
  std::wstring wide;
  if (!ExtendedPath(path, &wide)) return false;
  HANDLE h = CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool Win32Host::CanWrite(const Text& path) {
  std::wstring wide;
  if (!ExtendedPath(path, &wide)) return false;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return (attributes & FILE_ATTRIBUTE_READONLY) == 0;
  }
  // A directory: whether an entry may be added to it.
  HANDLE h = CreateFileW(wide.c_str(), FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

DosCode Win32Host::ReadMounts(std::vector<MountEntry>* out) {
  // Windows has drive letters, not a mount table.
  out->clear();
  return kDosFileNotFound;
}

DosCode Win32Host::ReadRemovable(uint32_t /*major*/, uint32_t /*minor*/, bool* out) {
  *out = false;
  return kDosOk;
}

LocaleFacts Win32Host::Locale() {
  // The program's texts are UTF-8 whatever the C runtime's locale; the case
  // map leaves bytes 128 to 255 as they are and upper-cases letters beyond
  // ASCII through CharUpperBuffW.
  LocaleFacts facts;
  facts.utf8 = true;
  facts.hasCaseMap = true;
  for (int ch = 128; ch <= 165; ++ch) facts.upper[ch - 128] = static_cast<uint8_t>(ch);
  facts.wideUpper = WideUpper;
  return facts;
}

DosCode Win32Host::SetFileAttributes(const Text& path, uint8_t attributes) {
  std::wstring wide;
  if (!ExtendedPath(path, &wide)) return kUnnameable;
  DWORD now = GetFileAttributesW(wide.c_str());
  if (now == INVALID_FILE_ATTRIBUTES) return LastCode();
  if ((now & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return kDosAccessDenied;
  DWORD next = (attributes & 0x01) != 0 ? (now | FILE_ATTRIBUTE_READONLY)
                                        : (now & ~DWORD{FILE_ATTRIBUTE_READONLY});
  next &= ~DWORD{FILE_ATTRIBUTE_DIRECTORY};
  if (next == 0) next = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileAttributesW(wide.c_str(), next)) return LastCode();
  return kDosOk;
}

DosCode Win32Host::ReadFileHead(const Text& path, size_t maxBytes, Text* out) {
  out->clear();
  std::wstring wide;
  if (!ExtendedPath(path, &wide)) return kUnnameable;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastCode();
  // A file whose data is not on the disk (a cloud placeholder) is not
  // recalled for its first line.
  constexpr DWORD kNotAFile =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  if ((attributes & kNotAFile) != 0 || !FileDataIsOnTheDisk(attributes)) return kDosAccessDenied;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (DosCode code = OpenRegular(path, GENERIC_READ, &h)) return code;
  Text bytes(maxBytes, '\0');
  size_t got = 0;
  while (got < maxBytes) {
    DWORD read = 0;
    if (!ReadFile(h, bytes.data() + got, static_cast<DWORD>(maxBytes - got), &read, nullptr)) {
      DosCode code = LastCode();
      CloseHandle(h);
      return code;
    }
    if (read == 0) break;
    got += read;
  }
  CloseHandle(h);
  bytes.resize(got);
  *out = std::move(bytes);
  return kDosOk;
}

HandOffOutcome Win32Host::OpenHandOffFile(const Text& path, std::unique_ptr<HandOffFile>* out) {
  out->reset();
  std::wstring wide;
  if (!ExtendedPath(path, &wide)) return HandOffOutcome::kMissing;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return HandOffOutcome::kMissing;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return HandOffOutcome::kSymlink;
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return HandOffOutcome::kNotRegular;
  }
  HANDLE h =
      CreateFileW(wide.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_NOT_FOUND ? HandOffOutcome::kMissing
                                                  : HandOffOutcome::kWriteFailed;
  }
  // The checks that count are made on the opened file.
  BY_HANDLE_FILE_INFORMATION info;
  HandOffOutcome outcome = HandOffOutcome::kWritten;
  if (!GetFileInformationByHandle(h, &info)) {
    outcome = HandOffOutcome::kWriteFailed;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    outcome = HandOffOutcome::kSymlink;
  } else if (GetFileType(h) != FILE_TYPE_DISK ||
             (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    outcome = HandOffOutcome::kNotRegular;
  } else if (info.nFileSizeHigh != 0 || info.nFileSizeLow != 0) {
    outcome = HandOffOutcome::kNotEmpty;
  }
  if (outcome != HandOffOutcome::kWritten) {
    CloseHandle(h);
    return outcome;
  }
  *out = std::make_unique<Win32HandOffFile>(h);
  return HandOffOutcome::kWritten;
}

DosCode Win32Host::OpenLockFile(const Text& path, std::unique_ptr<LockFile>* out) {
  std::wstring wide;
  if (!ExtendedPath(path, &wide)) return kUnnameable;
  for (int attempt = 0; attempt < 8; ++attempt) {
    bool writable = true;
    HANDLE h = INVALID_HANDLE_VALUE;
    // A read-only file is opened for reading, whoever the user is (Wine
    // run as root would open it for writing).
    DWORD attributes = GetFileAttributesW(wide.c_str());
    bool readOnly =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    DosCode code =
        readOnly ? DosCode{kDosAccessDenied} : OpenRegular(path, GENERIC_READ | GENERIC_WRITE, &h);
    if (code == kDosAccessDenied && FileExists(path)) {
      writable = false;
      code = OpenRegular(path, GENERIC_READ, &h);
    }
    if (code == kDosFileNotFound) {
      h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        // Made by another run in between: opened as it stands.
        if (GetLastError() == ERROR_FILE_EXISTS) continue;
        return LastCode();
      }
      code = kDosOk;
    }
    if (code != kDosOk) return code;
    *out = std::make_unique<Win32LockFile>(h, writable, path);
    return kDosOk;
  }
  return kDosAccessDenied;
}

StreamWrite Win32Host::WriteStdout(std::string_view bytes) {
  DWORD error = WriteStream(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
  if (error == 0) return StreamWrite{};
  return StreamWrite{false, ErrorReason(error)};
}

bool Win32Host::StdoutIsTerminal() { return IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

void Win32Host::WriteStderr(std::string_view bytes) {
  (void)WriteStream(GetStdHandle(STD_ERROR_HANDLE), bytes);
}

DosCode Win32Host::ReadExecutablePath(Text* out) {
  out->clear();
  std::wstring wide(1024, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
    if (n == 0) return LastCode();
    if (n < wide.size()) {
      wide.resize(n);
      break;
    }
    if (wide.size() >= 32768) return kDosPathNotFound;
    wide.resize(wide.size() * 2);
  }
  *out = HostPathOf(wide);
  return kDosOk;
}

std::vector<Text> Win32Host::Environment() {
  std::vector<Text> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    std::wstring_view text(entry);
    // The per-drive current directories ("=C:=C:\dir") are names that
    // begin with '='; they are read as entries like the others.
    entries.push_back(WideToUtf8(text));
    entry += text.size() + 1;
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

Host::HandOffCodePages Win32Host::ReadHandOffCodePages() {
  return HandOffCodePages{GetConsoleCP(), GetACP()};
}

bool Win32Host::EncodeInCodePage(uint32_t codePage, std::string_view utf8, Text* out) {
  out->clear();
  std::wstring wide;
  if (!Utf8ToWide(utf8, &wide)) return false;
  if (codePage == CP_UTF8) {
    *out = Text(utf8);
    return true;
  }
  if (wide.empty()) return true;
  const int wideSize = static_cast<int>(wide.size());
  // No best-fit look-alike ("e" for an accented letter): a name cmd.exe
  // would read as another name is no name at all. Some code pages refuse
  // the flag; the round trip below is the check for every one of them.
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  int n = WideCharToMultiByte(codePage, flags, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
  if (n == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    n = WideCharToMultiByte(codePage, flags, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
  }
  if (n <= 0) return false;
  Text bytes(static_cast<size_t>(n), '\0');
  if (WideCharToMultiByte(codePage, flags, wide.data(), wideSize, bytes.data(), n, nullptr,
                          nullptr) != n) {
    return false;
  }
  // Every character must come back as itself.
  int back = MultiByteToWideChar(codePage, 0, bytes.data(), n, nullptr, 0);
  if (back != wideSize) return false;
  std::wstring again(static_cast<size_t>(back), L'\0');
  if (MultiByteToWideChar(codePage, 0, bytes.data(), n, again.data(), back) != back ||
      again != wide) {
    return false;
  }
  *out = std::move(bytes);
  return true;
}

DosCode Win32Host::ReadShortHostPath(const Text& path, Text* out) {
  out->clear();
  std::wstring wide;
  if (!ExtendedPath(path, &wide)) return kUnnameable;
  DWORD n = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (n == 0) return LastCode();
  std::wstring shortForm(n, L'\0');
  n = GetShortPathNameW(wide.c_str(), shortForm.data(), n);
  if (n == 0) return LastCode();
  if (n >= shortForm.size()) return kDosPathNotFound;
  shortForm.resize(n);
  *out = HostPathOf(shortForm);
  return kDosOk;
}

}  // namespace zev::platform
