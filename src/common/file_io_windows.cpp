/*
 * Reads, writes and opens files through Win32 handles, after turning the UTF-8 path into UTF-16. A
 * Handle closes what it owns on every early return; WriteWholeFile closes it by hand before it
 * renames or deletes the temporary file, and OpenOutputFile passes it on to a C runtime stream.
 * Error codes are fetched right after the failing call, because later calls may overwrite them.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "common/file_io.h"
#include "common/windows_text.h"

namespace tbr {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Release() { handle_ = INVALID_HANDLE_VALUE; }
  // May be called repeatedly: the first call marks the handle invalid, so a later call or the
  // destructor does nothing and answers true.
  bool Close() {
    if (!valid()) {
      return true;
    }
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

std::string Describe(const std::string& path, DWORD error) {
  return path + ": " + WindowsErrorText(error);
}

std::string Reason(DWORD error) {
  return WindowsErrorText(error);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::string& error,
                                                       std::uint64_t maxBytes) {
  const std::wstring widePath = WideFromUtf8(path);
  // WideFromUtf8 gives an empty string for an empty path as well as for invalid UTF-8, so both end
  // here.
  if (widePath.empty()) {
    error = "not a valid file name";
    return std::nullopt;
  }
  // A directory cannot be opened without FILE_FLAG_BACKUP_SEMANTICS; a pipe or a device
  // opens but is refused by its type below, before anything is read from it.
  const Handle file(CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    // Saved first, because the attribute query below may replace the last error.
    const DWORD why = GetLastError();
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    // A directory fails to open with a general access error; its attributes allow the more exact
    // reason.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      error = "not a regular file";
    } else {
      error = Reason(why);
    }
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK ||
      GetFileInformationByHandle(file.get(), &information) == 0 ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = "not a regular file";
    return std::nullopt;
  }
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.get(), &size) == 0 || size.QuadPart < 0) {
    error = Reason(GetLastError());
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
    error = TooLargeReason(static_cast<std::uint64_t>(size.QuadPart), maxBytes);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    DWORD n = 0;
    if (ReadFile(file.get(), chunk, sizeof chunk, &n, nullptr) == 0) {
      error = Reason(GetLastError());
      return std::nullopt;
    }
    // A successful read of 0 bytes marks the end of the file.
    if (n == 0) {
      break;
    }
    // The limit is applied again because the file's size may differ from the one queried above;
    // testing before the insert keeps the vector within maxBytes.
    if (n > sizeof chunk || bytes.size() + n > maxBytes) {
      error = TooLargeReason(std::nullopt, maxBytes);
      return std::nullopt;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                    std::string& error) {
  const std::string temporary = TemporaryName(path, GetCurrentProcessId());
  const std::wstring wideTemporary = WideFromUtf8(temporary);
  const std::wstring widePath = WideFromUtf8(path);
  if (widePath.empty() || wideTemporary.empty()) {
    error = path + ": not a valid file name";
    return false;
  }
  // CREATE_NEW fails if the name exists, so the cleanup below deletes only this call's file. Share
  // mode 0 keeps others from opening it while it is being written.
  Handle file(CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    error = Describe(temporary, GetLastError());
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t left = bytes.size() - done;
    // WriteFile takes a 32-bit count, so the data goes out in pieces of at most 1 GiB: 2.5 GiB is
    // offered as 1, 1 and 0.5.
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD n = 0;
    if (WriteFile(file.get(), bytes.data() + done, chunk, &n, nullptr) == 0 || n == 0 ||
        n > chunk) {
      error = Describe(temporary, GetLastError());
      // The handle was opened without delete sharing, so the file must be closed before
      // DeleteFileW can remove it.
      file.Close();
      DeleteFileW(wideTemporary.c_str());
      return false;
    }
    done += n;
  }
  // Both the flush and the close must succeed before the rename. If the flush failed, the Close()
  // inside the branch releases the handle; if the close failed, that call does nothing.
  if (FlushFileBuffers(file.get()) == 0 || !file.Close()) {
    error = Describe(temporary, GetLastError());
    file.Close();
    DeleteFileW(wideTemporary.c_str());
    return false;
  }
  // Without the replace flag the move would fail whenever `path` already exists.
  if (MoveFileExW(wideTemporary.c_str(), widePath.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    error = Describe(path, GetLastError());
    DeleteFileW(wideTemporary.c_str());
    return false;
  }
  return true;
}

std::FILE* OpenOutputFile(const std::string& path, std::string& error) {
  const std::wstring widePath = WideFromUtf8(path);
  if (widePath.empty()) {
    error = "not a valid file name";
    return nullptr;
  }
  // OPEN_ALWAYS (not CREATE_ALWAYS): nothing is emptied before the checks below; a link
  // by that name is opened itself and refused, never followed.
  Handle file(CreateFileW(widePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    error = Reason(GetLastError());
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(file.get(), &information) != 0 &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = "a link (reparse point), not followed";
    return nullptr;
  }
  // The file pointer still stands at 0 after the open, so this cuts an existing file to zero
  // length. Pipes and consoles have no length to cut and are left alone.
  if (GetFileType(file.get()) == FILE_TYPE_DISK && SetEndOfFile(file.get()) == 0) {
    error = Reason(GetLastError());
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_WRONLY | _O_BINARY);
  if (fd == -1) {
    // The C runtime reports this failure through errno, not GetLastError, hence the fixed text.
    error = "cannot be written";
    return nullptr;
  }
  // The descriptor now owns the handle, and closing it closes both; keeping the handle here as
  // well would close it twice.
  file.Release();
  std::FILE* stream = _fdopen(fd, "wb");
  if (stream == nullptr) {
    // Also closes the underlying handle, which the wrapper no longer owns; the null stream is
    // returned below.
    _close(fd);
    error = "cannot be written";
  }
  return stream;
}

}  // namespace tbr
