// The runner of the programs under test on Windows: CreateProcessW with the standard
// output and error on pipes, read by a thread each. The watchers are called under one
// lock, as the Linux runner calls them from its one loop. Line ends come back as LF (the
// C runtime writes CR LF to a pipe), so tests compare the same text on both platforms.
#include <windows.h>

#include <mutex>
#include <thread>

#include "common/windows_text.h"
#include "program_runner.h"

namespace tbr::test {
namespace {

// One argument quoted as CommandLineToArgvW and the C runtime split it again.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
    return arg;
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The test's environment with `environment`'s entries replacing those of the same name,
// as a block for CreateProcessW.
std::wstring EnvironmentBlock(const std::vector<std::string>& environment) {
  std::vector<std::wstring> entries;
  const auto nameOf = [](const std::wstring& entry) {
    // "=C:=C:\..." entries start with '=': their name runs to the second one.
    return entry.substr(0, entry.find(L'=', 1));
  };
  std::vector<std::wstring> given;
  for (const std::string& entry : environment) {
    given.push_back(WideFromUtf8(entry));
  }
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e != 0; e += wcslen(e) + 1) {
      const std::wstring entry(e);
      bool replaced = false;
      for (const std::wstring& g : given) {
        replaced = replaced || _wcsicmp(nameOf(g).c_str(), nameOf(entry).c_str()) == 0;
      }
      if (!replaced) {
        entries.push_back(entry);
      }
    }
    FreeEnvironmentStringsW(block);
  }
  entries.insert(entries.end(), given.begin(), given.end());
  std::wstring out;
  for (const std::wstring& entry : entries) {
    out += entry;
    out += L'\0';
  }
  return out + L'\0';
}

std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment, const OutputWatcher& onOutput,
                      const ErrorWatcher& onError) {
  ProgramRun run;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead = nullptr;
  HANDLE outWrite = nullptr;
  HANDLE errRead = nullptr;
  HANDLE errWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inheritable, 0) ||
      !CreatePipe(&errRead, &errWrite, &inheritable, 0)) {
    return run;
  }
  // Only the child's ends are inherited.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_EXISTING, 0, nullptr);

  std::wstring commandLine;
  for (const std::string& arg : args) {
    commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(WideFromUtf8(arg));
  }
  std::wstring block = EnvironmentBlock(environment);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  const bool started =
      CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &process) != 0;
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(input);
  if (!started) {
    CloseHandle(outRead);
    CloseHandle(errRead);
    run.exitCode = 127;
    return run;
  }
  const pid_t pid = static_cast<pid_t>(process.dwProcessId);

  std::mutex lock;
  const auto collect = [&](HANDLE pipe, bool isOutput) {
    char buffer[4096];
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) || n == 0) {
        break;
      }
      const std::lock_guard<std::mutex> guard(lock);
      (isOutput ? run.out : run.err).append(buffer, n);
      if (isOutput && onOutput && onOutput(pid, run.out)) {
        if (onError) {
          onError(pid, run.err);
        }
        break;  // the reader went away
      }
      if (!isOutput && onError) {
        onError(pid, run.err);
      }
    }
    CloseHandle(pipe);
  };
  std::thread errors(collect, errRead, false);
  collect(outRead, true);
  errors.join();
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  run.exitCode = static_cast<int>(code);
  run.out = WithoutCarriageReturns(run.out);
  run.err = WithoutCarriageReturns(run.err);
  return run;
}

}  // namespace tbr::test
