// The Win32 backend's drive letters: which letters exist
// (GetLogicalDrives), what each is (a SUBST letter by its device name,
// asked first; else GetDriveTypeW) and the current directory cmd.exe keeps
// for each in the environment ("=D:").
#include <windows.h>

#include <string>

#include "platform/win32/win32_host.h"
#include "platform/win32/win32_text.h"

namespace zev::platform {

Text SubstTargetOfDevice(std::wstring_view device) {
  // SUBST's letters stand for a path of the object namespace's DOS devices;
  // a volume's letter names a device ("\Device\HarddiskVolume2").
  constexpr std::wstring_view kDosDevices = L"\\??\\";
  if (device.substr(0, kDosDevices.size()) != kDosDevices) return Text();
  std::wstring_view path = device.substr(kDosDevices.size());
  std::wstring plain;
  if (path.substr(0, 4) == L"UNC\\") {
    plain = L"\\\\" + std::wstring(path.substr(4));
  } else if (path.size() >= 2 && path[1] == L':') {
    plain = std::wstring(path);
  } else {
    return Text();
  }
  return HostPathOf(plain);
}

SystemDriveKind KindOfDriveType(uint32_t type) {
  switch (type) {
    case DRIVE_FIXED:
      return SystemDriveKind::kFixed;
    case DRIVE_REMOVABLE:
      return SystemDriveKind::kRemovable;
    case DRIVE_CDROM:
      return SystemDriveKind::kCdrom;
    case DRIVE_REMOTE:
      return SystemDriveKind::kRemote;
    case DRIVE_RAMDISK:
      return SystemDriveKind::kRamDisk;
    case DRIVE_NO_ROOT_DIR:
      return SystemDriveKind::kNoRootDirectory;
    default:
      return SystemDriveKind::kUnknown;
  }
}

namespace {

// The first name QueryDosDeviceW gives the device `name` ("D:"), or empty.
std::wstring DeviceOf(const wchar_t* name) {
  std::wstring buffer(1024, L'\0');
  for (;;) {
    DWORD n = QueryDosDeviceW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n != 0) return std::wstring(buffer.c_str());
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= 65536) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// The value of the environment variable `name`, or empty when it is unset.
std::wstring VariableOf(const wchar_t* name) {
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);
  }
}

}  // namespace

DosCode Win32Host::ReadSystemDrives(std::vector<SystemDrive>* out) {
  out->clear();
  SetLastError(ERROR_SUCCESS);
  DWORD letters = GetLogicalDrives();
  if (letters == 0 && GetLastError() != ERROR_SUCCESS) return DosCodeOfWin32Error(GetLastError());
  for (int i = 0; i < 26; ++i) {
    if ((letters & (DWORD{1} << i)) == 0) continue;
    SystemDrive drive;
    drive.letter = static_cast<char>('A' + i);
    drive.root = Text(1, drive.letter) + ":/";
    const wchar_t device[] = {static_cast<wchar_t>(L'A' + i), L':', L'\0'};
    const wchar_t root[] = {device[0], L':', L'\\', L'\0'};
    drive.target = SubstTargetOfDevice(DeviceOf(device));
    // Neither the volume's type nor its medium is asked for more than this:
    // a drive whose medium is absent fails with ERROR_NOT_READY (21) when
    // it is used, and nothing waits for a diskette or a network at start.
    drive.kind =
        drive.target.empty() ? KindOfDriveType(GetDriveTypeW(root)) : SystemDriveKind::kSubstituted;
    const wchar_t variable[] = {L'=', device[0], L':', L'\0'};
    std::wstring current = VariableOf(variable);
    drive.currentDirectory = current.empty() ? drive.root : HostPathOf(current);
    out->push_back(std::move(drive));
  }
  return kDosOk;
}

}  // namespace zev::platform
