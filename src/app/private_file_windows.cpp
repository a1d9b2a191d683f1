/*
 * Writes the user's state files through the Win32 API in three ways: adding one line to a file,
 * replacing a file whole, and holding a lock file. A replacement goes through Write, optional
 * Append calls and then Commit, which renames the finished temporary file over the target; without
 * a successful Commit the destructor deletes the temporary. Waits for files and locks are polled
 * against a deadline. Writers return false with a one-line reason in error, while the lock reports
 * success only through held_.
 */
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "app/private_file.h"
#include "common/windows_text.h"

namespace tbr {
namespace {

// Closes on scope exit, so the early returns in AppendPrivateLine need no cleanup. Copying is
// deleted because two owners would close the same handle twice. The empty value is
// INVALID_HANDLE_VALUE, not null, because that is what CreateFileW returns on failure.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid())
      CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

std::string Describe(const std::string& path, DWORD error) {
  return path + ": " + WindowsErrorText(error);
}

// Loops because WriteFile takes a 32-bit length and reports how much it wrote; each pass drops
// that much from the front. Empty input succeeds without a write.
bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // At most 1 GiB per call: 2.5 GiB goes out as 1, 1 and 0.5 GiB. Casting a size of 4 GiB or
    // more straight to DWORD would cut off its high bits.
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    // A successful write of zero bytes counts as failure, or the loop could run forever.
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0)
      return false;
    bytes.remove_prefix(written);
  }
  return true;
}

constexpr std::chrono::milliseconds kAppendTurnWait(200);
// How long an append tries again to open a file that another handle holds without sharing
// writes: a reader of the history (this program's own pruning, another program, a virus
// scanner) holds it for milliseconds. A line is lost only after this.
constexpr std::chrono::milliseconds kSharingViolationWait(1000);

// Other handles on these files may read, append, or rename over them meanwhile.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Answers yes when the query itself fails, so a file that cannot be examined is refused. The
// callers open with FILE_FLAG_OPEN_REPARSE_POINT; without it the attributes would be those of the
// link's target.
bool IsLinkOrFolder(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return !GetFileInformationByHandle(file, &info) ||
         (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0;
}

}  // namespace

bool MakePrivateFolder(const std::string& folder, std::string& error) {
  if (folder.empty()) {
    error = "no folder for the user's state (LOCALAPPDATA is not known)";
    return false;
  }
  // Folders below the user's local application data inherit its per-user access.
  for (std::size_t at = folder.find_first_of("\\/", 3);; at = folder.find_first_of("\\/", at + 1)) {
    // The search starts at index 3 to skip a drive root such as C:\. For C:\Users\me it finds the
    // separator at 8 and makes C:\Users, then finds none and makes the whole path.
    const std::string level = at == std::string::npos ? folder : folder.substr(0, at);
    const std::wstring wide = WideFromUtf8(level);
    if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      error = Describe(level, GetLastError());
      return false;
    }
    if (at == std::string::npos)
      break;
  }
  // ERROR_ALREADY_EXISTS is also what CreateDirectoryW gives when a plain file has the name, so
  // the last level is checked to be a folder.
  const DWORD attributes = GetFileAttributesW(WideFromUtf8(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = folder + ": not a folder";
    return false;
  }
  return true;
}

// Puts the line and its newline in one buffer, so that it normally reaches the file in a single
// write. The line should come without a trailing newline, or an empty line follows it.
bool AppendPrivateLine(const std::string& path, std::string_view line, std::string& error) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file.
  const std::wstring widePath = WideFromUtf8(path);
  const auto openDeadline = std::chrono::steady_clock::now() + kSharingViolationWait;
  DWORD openError = ERROR_SUCCESS;
  HANDLE opened = INVALID_HANDLE_VALUE;
  for (;;) {
    // A link by that name is opened itself, and refused below: never followed.
    opened =
        CreateFileW(widePath.c_str(), GENERIC_READ | FILE_APPEND_DATA, kShareAll, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // Saved at once: the clock and sleep calls may change the thread's last error before Describe
    // needs it.
    openError = GetLastError();
    // Only a sharing violation is tried again. The deadline is checked after the attempt, so at
    // least one is made.
    if (opened != INVALID_HANDLE_VALUE || openError != ERROR_SHARING_VIOLATION ||
        std::chrono::steady_clock::now() >= openDeadline) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const Handle file(opened);
  if (!file.valid()) {
    error = Describe(path, openError);
    return false;
  }
  if (IsLinkOrFolder(file.get())) {
    error = path + ": not a regular file";
    return false;
  }
  // Appenders take turns on a byte far past any real end of the file: appends through
  // FILE_APPEND_DATA are not atomic on every implementation of the API (nor on every
  // network share). Bounded, like the history's own lock: then it appends regardless.
  OVERLAPPED turn{};
  // The two halves form offset 0x7FFFFFFFFFFFFFF0. Windows enforces byte locks against other
  // handles, so a locked byte inside the real data would get in the way of readers.
  turn.Offset = 0xFFFFFFF0u;
  turn.OffsetHigh = 0x7FFFFFFFu;
  bool haveTurn = false;
  const auto deadline = std::chrono::steady_clock::now() + kAppendTurnWait;
  while (!(haveTurn = LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                 1, 0, &turn) != 0) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Declared after file, so it is destroyed first and unlocks while the handle is still open, on
  // early returns too. When the wait ran out, held is false and there is nothing to unlock.
  struct Release {
    HANDLE file;
    OVERLAPPED* turn;
    bool held;
    ~Release() {
      if (held)
        UnlockFileEx(file, 0, 1, 0, turn);
    }
  } release{file.get(), &turn, haveTurn};

  std::string whole;
  LARGE_INTEGER size{};
  // If the file does not end in a newline, one is written first: a file ending in "ab" that gets
  // "cd" keeps them on separate lines. When the size or the last byte cannot be read, the line is
  // appended without this.
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    OVERLAPPED at{};
    // For a file of 5 GiB, last is 0x13FFFFFFF, split into Offset 0x3FFFFFFF and OffsetHigh 1. The
    // handle is synchronous, so the OVERLAPPED only carries the position.
    const auto last = static_cast<ULONGLONG>(size.QuadPart - 1);
    at.Offset = static_cast<DWORD>(last);
    at.OffsetHigh = static_cast<DWORD>(last >> 32);
    char byte = '\n';
    DWORD read = 0;
    if (ReadFile(file.get(), &byte, 1, &read, &at) && read == 1 && byte != '\n')
      whole += '\n';
  }
  whole.append(line);
  whole += '\n';
  if (!WriteAll(file.get(), whole)) {
    error = Describe(path, GetLastError());
    return false;
  }
  return true;
}

bool AppendPrivateLine(const PrivateFolder& folder, const std::string& name, std::string_view line,
                       std::string& error) {
  return AppendPrivateLine(folder.PathOf(name), line, error);
}

PrivateReplacement::PrivateReplacement(std::string path) : path_(std::move(path)), folder_(-1) {}

PrivateReplacement::PrivateReplacement(const PrivateFolder& folder, std::string name)
    : path_(folder.PathOf(name)), folder_(-1) {}

std::string PrivateReplacement::Shown(const std::string& name) const {
  return name;
}

// The handle goes first: Write opened the temporary without sharing, so DeleteFileW would fail
// while it is open.
PrivateReplacement::~PrivateReplacement() {
  if (handle_ != -1)
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
  if (!temp_.empty() && !committed_)
    DeleteFileW(WideFromUtf8(temp_).c_str());
}

// Creates the temporary beside the target, so Commit's rename stays on one volume. The handle
// stays open for Append; after a failed write temp_ stays set, and the destructor removes the
// partial file.
bool PrivateReplacement::Write(std::string_view content, std::string& error) {
  static std::atomic<unsigned> counter{0};
  // The process id keeps processes apart, and the counter keeps apart the objects within one. The
  // first write in process 4321, for a.txt, uses a.txt.4321-0.tmp.
  temp_ = path_ + "." + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(counter.fetch_add(1)) + ".tmp";
  const HANDLE file = CreateFileW(WideFromUtf8(temp_).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = Describe(temp_, GetLastError());
    // Forgotten, so the destructor does not delete a file of that name which this object did not
    // create.
    temp_.clear();
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  if (!WriteAll(file, content) || !FlushFileBuffers(file)) {
    error = Describe(temp_, GetLastError());
    return false;
  }
  return true;
}

bool PrivateReplacement::Append(std::string_view more, std::string& error) {
  if (handle_ == -1 || !WriteAll(reinterpret_cast<HANDLE>(handle_), more)) {
    error = Describe(temp_, GetLastError());
    return false;
  }
  return true;
}

bool PrivateReplacement::Commit(std::string& error) {
  if (handle_ == -1) {
    error = temp_ + ": not written";
    return false;
  }
  // Closed before the rename, which would otherwise fail with a sharing violation. If the rename
  // then fails, handle_ is already -1, so a later Append or Commit is refused.
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  if (!MoveFileExW(WideFromUtf8(temp_).c_str(), WideFromUtf8(path_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = Describe(path_, GetLastError());
    return false;
  }
  committed_ = true;
  return true;
}

PrivateFileLock::PrivateFileLock(const std::string& path, Mode mode,
                                 std::chrono::milliseconds wait) {
  const HANDLE file =
      CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return;
  handle_ = reinterpret_cast<std::intptr_t>(file);
  // Returns without trying the lock; the handle stays in handle_ for the destructor to close.
  if (IsLinkOrFolder(file))
    return;
  Take(mode, wait);
}

PrivateFileLock::PrivateFileLock(const PrivateFolder& folder, const std::string& name, Mode mode,
                                 std::chrono::milliseconds wait)
    : PrivateFileLock(folder.PathOf(name), mode, wait) {}

// Locks the file's first byte, shared or exclusive by mode. The range may lie past the end, so an
// empty lock file works.
void PrivateFileLock::Take(Mode mode, std::chrono::milliseconds wait) {
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  const DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY | (mode == Mode::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  // Polled rather than blocking, so a holder that hangs never holds up an update.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    OVERLAPPED first{};
    if (LockFileEx(file, flags, 0, 1, 0, &first)) {
      held_ = true;
      return;
    }
    // Checked after the attempt, so a wait of zero still tries once.
    if (std::chrono::steady_clock::now() >= deadline)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

PrivateFileLock::~PrivateFileLock() {
  if (handle_ != -1)
    CloseHandle(reinterpret_cast<HANDLE>(handle_));  // releases the lock
}

}  // namespace tbr
