/*
 * Implements PrivateFolder on Windows. Open and Subfolder create the folder when needed and pass
 * it through OpenTrusted, which examines the opened handle and returns it for the object to own
 * until Close. Unlike descriptors on Linux, the handle is not used to reach the files: each method
 * builds a full path with PathOf. Read goes through OpenPlainFile, which refuses links and devices
 * after opening them. Files gives an empty list on failure and Remove just false, while the others
 * fill in error.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <utility>

#include "app/folder_security_windows.h"
#include "app/private_file.h"
#include "app/private_folder.h"
#include "common/file_io.h"
#include "common/windows_text.h"

namespace tbr {
namespace {

std::string Describe(const std::string& path, DWORD error) {
  return path + ": " + WindowsErrorText(error);
}

// The class keeps its handle as an integer because its header is shared with Linux. There -1 means
// none, which is also the integer form of INVALID_HANDLE_VALUE.
HANDLE AsHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Opens the folder `path` itself (a junction or a link is opened, never followed) and
// keeps it from being renamed or removed while it is held (no FILE_SHARE_DELETE), so the
// names below it stay where they were checked.
std::optional<std::intptr_t> OpenTrusted(const std::string& path, std::string& error) {
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. READ_CONTROL is the right
  // needed to read the owner and access list from this handle.
  const HANDLE folder =
      CreateFileW(WideFromUtf8(path).c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    error = Describe(path, GetLastError());
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // Stays empty when the folder is accepted. Each check fills it with the reason instead of
  // returning, so a refusal has one exit that closes the handle.
  std::string why;
  if (!GetFileInformationByHandle(folder, &info)) {
    why = Describe(path, GetLastError());
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    why = path + ": is a link (reparse point); not followed";
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    why = path + ": not a folder";
  } else {
    // Reached only for a real folder that is no link; an empty result accepts it.
    why = UntrustedFolderSecurity(folder, path);
  }
  if (!why.empty()) {
    CloseHandle(folder);
    error = std::move(why);
    return std::nullopt;
  }
  // Ownership passes to the caller, which puts the handle into a PrivateFolder.
  return reinterpret_cast<std::intptr_t>(folder);
}

// The file `path` opened with `access`, refused when it is a link or not a plain file.
HANDLE OpenPlainFile(const std::string& path, DWORD access, DWORD disposition, std::string& error,
                     DWORD& code) {
  // Set only when CreateFileW fails. A link or folder that is refused below leaves ERROR_SUCCESS,
  // which lets Read tell a missing file from an unsuitable one.
  code = ERROR_SUCCESS;
  const HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), access,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  disposition, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    code = GetLastError();
    error = Describe(path, code);
    return file;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // The type test turns away what is not on a disk, such as a pipe or a console, which a path can
  // also name.
  if (!GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    error = path + ": not a regular file";
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

}  // namespace

std::optional<PrivateFolder> PrivateFolder::Open(const std::string& path, std::string& error) {
  if (!MakePrivateFolder(path, error))
    return std::nullopt;
  const auto handle = OpenTrusted(path, error);
  if (!handle)
    return std::nullopt;
  return PrivateFolder(path, *handle);
}

// Setting -1 makes a second call do nothing, as when a moved-from object is destroyed.
void PrivateFolder::Close() {
  if (handle_ != -1)
    CloseHandle(AsHandle(handle_));
  handle_ = -1;
}

std::optional<PrivateFolder> PrivateFolder::Subfolder(const std::string& name,
                                                      std::string& error) const {
  const std::string path = PathOf(name);
  // Folders below the user's local application data inherit its per-user access.
  if (!CreateDirectoryW(WideFromUtf8(path).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    error = Describe(path, GetLastError());
    return std::nullopt;
  }
  // Runs for a folder that already existed as well, so it must pass the same checks as a new one.
  // A plain file of that name also gives ERROR_ALREADY_EXISTS above and is refused here.
  const auto handle = OpenTrusted(path, error);
  if (!handle)
    return std::nullopt;
  return PrivateFolder(path, *handle);
}

// Here the result is more than message text: the other methods pass it to the system calls.
std::string PrivateFolder::PathOf(const std::string& name) const {
  return path_ + "\\" + name;
}

std::FILE* PrivateFolder::CreateNew(const std::string& name, std::string& error) const {
  const std::string path = PathOf(name);
  // CREATE_NEW: never an existing file, nor whatever a link by that name points to.
  const HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = Describe(path, GetLastError());
    return nullptr;
  }
  // On success the descriptor owns the handle, so from here on only _close or fclose may close it;
  // calling CloseHandle as well would close it twice. Until then CloseHandle is right, as in the
  // branch below.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd == -1) {
    CloseHandle(file);
    error = path + ": cannot be written";
    return nullptr;
  }
  // On success the stream owns the descriptor in turn, and the caller's fclose releases
  // everything. _O_BINARY and "b" keep newlines from being turned into CR LF.
  std::FILE* stream = _fdopen(fd, "wb");
  if (stream == nullptr) {
    _close(fd);
    error = path + ": cannot be written";
  }
  return stream;
}

std::optional<std::vector<std::uint8_t>> PrivateFolder::Read(const std::string& name,
                                                             std::uint64_t maxBytes,
                                                             std::string& error,
                                                             bool* missing) const {
  if (missing != nullptr)
    *missing = false;
  const std::string path = PathOf(name);
  DWORD why = ERROR_SUCCESS;
  const HANDLE file = OpenPlainFile(path, GENERIC_READ, OPEN_EXISTING, error, why);
  if (file == INVALID_HANDLE_VALUE) {
    // A missing parent folder counts as missing too. Other failures, such as denied access or a
    // link, leave it false.
    if (missing != nullptr)
      *missing = why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND;
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  char chunk[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, chunk, sizeof chunk, &read, nullptr)) {
      error = Describe(path, GetLastError());
      CloseHandle(file);
      return std::nullopt;
    }
    // A successful read of zero bytes is the end of the file.
    if (read == 0)
      break;
    // Tested before the chunk is stored, so bytes never grows past maxBytes. With a limit of
    // 70000, a first chunk of 65536 fits, and a second may bring 4464 bytes but not 4465.
    if (bytes.size() + read > maxBytes) {
      error = path + ": " + TooLargeReason(std::nullopt, maxBytes);
      CloseHandle(file);
      return std::nullopt;
    }
    // A char may be signed, but the conversion to uint8_t wraps modulo 256, so a byte 0xFF read as
    // -1 is stored as 255.
    bytes.insert(bytes.end(), chunk, chunk + read);
  }
  CloseHandle(file);
  return bytes;
}

std::vector<PrivateFolder::Entry> PrivateFolder::Files(std::string_view suffix) const {
  std::vector<Entry> files;
  // Each find result already carries attributes and write time, so the files need not be opened.
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(WideFromUtf8(PathOf("*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return files;
  // A continue in this loop jumps to the condition, so FindNextFileW still moves on to the next
  // entry.
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
      continue;
    const std::string name = Utf8FromWide(found.cFileName);
    // Compares exact UTF-8 bytes, so ".log" does not match "A.LOG" although Windows file names
    // ignore case. A name equal to the suffix is left out, and the size test keeps the subtraction
    // from wrapping around.
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(),
                                                     suffix.data(), suffix.size()) != 0) {
      continue;
    }
    // Joins the two halves of the FILETIME, which counts 100 ns steps: high 1 and low 5 give
    // 4294967301. The halves are unsigned, so the low one does not spill sign bits into the high
    // one.
    const auto modified = (static_cast<std::int64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                          found.ftLastWriteTime.dwLowDateTime;
    files.push_back({name, modified});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return files;
}

bool PrivateFolder::Remove(const std::string& name) const {
  return DeleteFileW(WideFromUtf8(PathOf(name)).c_str()) != 0;
}

}  // namespace tbr
