// zev-stop-run: runs a Windows program of the build held at a test stop
// point (platform/test_stop_point.h) for the end-to-end tests under Wine,
// which drive it through its standard streams:
//   zev-stop-run OUT ERR NAME:N PROGRAM [ARGUMENTS...]
// starts PROGRAM with ZEV_TEST_STOP_AT=NAME:N, its standard output and error
// in the files OUT and ERR and its input from NUL, and prints "stopped" once
// it waits at the point, or "ended CODE" when it ended before. A stopped run
// then takes one line on standard input: "go" lets it go on, and "ended
// CODE" follows when it has ended; "kill" ends it at the point ("killed").
// The events are made before the program runs its first instruction, so no
// stop is ever missed. Exit 2 on a usage or system error.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// One argument as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t ch : arg) {
    if (ch == L'\\') {
      ++slashes;
      continue;
    }
    out.append(ch == L'"' ? 2 * slashes + 1 : slashes, L'\\');
    slashes = 0;
    out += ch;
  }
  out.append(2 * slashes, L'\\');
  return out + L"\"";
}

HANDLE Inheritable(const wchar_t* path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void Say(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int Ended(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  std::printf("ended %lu\n", static_cast<unsigned long>(code));
  std::fflush(stdout);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    std::fputs("usage: zev-stop-run OUT ERR NAME:N PROGRAM [ARGUMENTS...]\n", stderr);
    return 2;
  }
  std::wstring commandLine = Quoted(argv[4]);
  for (int i = 5; i < argc; ++i) commandLine += L" " + Quoted(argv[i]);
  if (!SetEnvironmentVariableW(L"ZEV_TEST_STOP_AT", argv[3])) return 2;

  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  start.hStdOutput = Inheritable(argv[1], GENERIC_WRITE, CREATE_ALWAYS);
  start.hStdError = Inheritable(argv[2], GENERIC_WRITE, CREATE_ALWAYS);
  if (start.hStdInput == INVALID_HANDLE_VALUE || start.hStdOutput == INVALID_HANDLE_VALUE ||
      start.hStdError == INVALID_HANDLE_VALUE) {
    std::fputs("zev-stop-run: cannot open NUL or the output files\n", stderr);
    return 2;
  }
  PROCESS_INFORMATION run = {};
  if (!CreateProcessW(argv[4], commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                      nullptr, nullptr, &start, &run)) {
    std::fprintf(stderr, "zev-stop-run: cannot start the program (error %lu)\n",
                 static_cast<unsigned long>(GetLastError()));
    return 2;
  }
  CloseHandle(start.hStdInput);
  CloseHandle(start.hStdOutput);
  CloseHandle(start.hStdError);
  const std::wstring pid = std::to_wstring(run.dwProcessId);
  HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, (L"Local\\zev-test-stopped-" + pid).c_str());
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, (L"Local\\zev-test-go-" + pid).c_str());
  if (stopped == nullptr || go == nullptr) {
    TerminateProcess(run.hProcess, 2);
    return 2;
  }
  ResumeThread(run.hThread);

  HANDLE either[] = {stopped, run.hProcess};
  if (WaitForMultipleObjects(2, either, FALSE, INFINITE) != WAIT_OBJECT_0) {
    return Ended(run.hProcess);
  }
  Say("stopped");
  char line[64] = {};
  if (std::fgets(line, sizeof line, stdin) != nullptr && std::strncmp(line, "go", 2) == 0) {
    SetEvent(go);
    return Ended(run.hProcess);
  }
  // "kill", or the test went away.
  TerminateProcess(run.hProcess, 137);
  WaitForSingleObject(run.hProcess, INFINITE);
  Say("killed");
  return 0;
}
