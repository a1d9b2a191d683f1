/*
 * Keeps the user's private files on Linux: makes folders, appends lines, replaces whole files and
 * takes advisory locks. The path and PrivateFolder variants share their code by working relative
 * to a directory descriptor, with AT_FDCWD standing for a plain path. A replacement goes through
 * Write, optional Append and then Commit, which renames the temporary file over the target; a lock
 * lasts as long as its object.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "app/private_file.h"
#include "common/file_io.h"

namespace tbr {
namespace {

std::string Describe(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Writes all of `bytes`, going on after a short write and retrying when a signal interrupts. On
// failure errno holds the reason, which the callers put in their message; part of the bytes may
// already be written.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so one is supplied for the message.
      if (n == 0)
        errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool MakePrivateFolder(const std::string& folder, std::string& error) {
  if (folder.empty()) {
    error = "no folder for the user's state (neither XDG_STATE_HOME nor HOME is set)";
    return false;
  }
  // Each missing level from the top down, so a new parent is private as well.
  for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    // The search starts at 1 to skip a leading slash: "/a/b" gives "/a", then "/a/b". A level that
    // already exists is no error.
    const std::string level = at == std::string::npos ? folder : folder.substr(0, at);
    if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
      error = Describe(level, errno);
      return false;
    }
    if (at == std::string::npos)
      break;
  }
  struct stat st {};
  // EEXIST also arises when the name is a file, so the final level is checked to be a folder; a
  // link to one is accepted.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = folder + ": not a folder";
    return false;
  }
  return true;
}

namespace {

// `shown` names the file in messages; `name` is opened relative to `folder`.
bool AppendAt(int folder, const std::string& name, const std::string& shown, std::string_view line,
              std::string& error) {
  // Reading is needed as well, to look at the last byte, while O_APPEND puts each write at the
  // current end of the file.
  const Fd fd(
      ::openat(folder, name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) {
    error = Describe(shown, errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = shown + ": not a regular file";
    return false;
  }
  std::string whole;
  whole.reserve(line.size() + 2);
  // An empty file keeps this initial value and gets no extra newline. For a file ending in "abc",
  // appending "def" writes "\ndef\n" in one buffer.
  char last = '\n';
  if (st.st_size > 0 && ::pread(fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n')
    whole += '\n';
  whole.append(line);
  whole += '\n';
  if (!WriteAll(fd.get(), whole)) {
    error = Describe(shown, errno);
    return false;
  }
  return true;
}

}  // namespace

bool AppendPrivateLine(const std::string& path, std::string_view line, std::string& error) {
  return AppendAt(AT_FDCWD, path, path, line, error);
}

bool AppendPrivateLine(const PrivateFolder& folder, const std::string& name, std::string_view line,
                       std::string& error) {
  return AppendAt(static_cast<int>(folder.Handle()), name, folder.PathOf(name), line, error);
}

PrivateReplacement::PrivateReplacement(std::string path)
    : path_(std::move(path)), folder_(AT_FDCWD) {}

// The folder's descriptor is borrowed and never closed here, so it has to stay open until this
// object is destroyed.
PrivateReplacement::PrivateReplacement(const PrivateFolder& folder, std::string name)
    : path_(std::move(name)), folder_(folder.Handle()), folderPath_(folder.Path()) {}

PrivateReplacement::~PrivateReplacement() {
  if (handle_ >= 0)
    ::close(static_cast<int>(handle_));
  // Covers a Write that failed halfway and a Commit whose rename failed, as well as a replacement
  // that was dropped.
  if (!temp_.empty() && !committed_)
    ::unlinkat(static_cast<int>(folder_), temp_.c_str(), 0);
}

bool PrivateReplacement::Write(std::string_view content, std::string& error) {
  // A new file of a name no one else uses; one left by a crash is passed over.
  int fd = -1;
  std::string temp;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    temp = TemporaryName(path_, static_cast<unsigned long>(::getpid()));
    fd = ::openat(static_cast<int>(folder_), temp.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Only a name already taken is worth another try; any other error ends the loop, with errno
    // kept for the message.
    if (fd < 0 && errno != EEXIST)
      break;
  }
  if (fd < 0) {
    error = Describe(Shown(temp), errno);
    return false;
  }
  // The mode asked for is cut by the umask, never widened: 0600 at most from the start.
  handle_ = fd;
  // Set only once the file has been created, so the destructor never unlinks a file that belongs
  // to someone else.
  temp_ = temp;
  // Without the fsync, a crash after the rename could leave the new name on a file whose content
  // never reached the disk.
  if (!WriteAll(fd, content) || ::fsync(fd) != 0) {
    error = Describe(Shown(temp_), errno);
    return false;
  }
  return true;
}

bool PrivateReplacement::Append(std::string_view more, std::string& error) {
  if (handle_ < 0 || !WriteAll(static_cast<int>(handle_), more)) {
    error = Describe(Shown(temp_), handle_ < 0 ? EBADF : errno);
    return false;
  }
  return true;
}

bool PrivateReplacement::Commit(std::string& error) {
  if (handle_ < 0) {
    error = Describe(Shown(temp_), EBADF);
    return false;
  }
  ::close(static_cast<int>(handle_));
  // Keeps the destructor from closing the number again, when it may already belong to another
  // file. Append and a second Commit now fail with EBADF.
  handle_ = -1;
  const int folder = static_cast<int>(folder_);
  // Both names are in the same folder, so the rename swaps the file in one step: a reader opening
  // it gets the old content or the new.
  if (::renameat(folder, temp_.c_str(), folder, path_.c_str()) != 0) {
    error = Describe(Shown(path_), errno);
    return false;
  }
  // From here the temporary name no longer exists, and the destructor must leave it alone.
  committed_ = true;
  return true;
}

std::string PrivateReplacement::Shown(const std::string& name) const {
  return folderPath_.empty() ? name : folderPath_ + "/" + name;
}

// Failure is not reported with a reason: when the file cannot be opened or the lock is not had in
// time, Held() stays false, and callers have to check it.
PrivateFileLock::PrivateFileLock(const std::string& path, Mode mode,
                                 std::chrono::milliseconds wait) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return;
  handle_ = fd;
  Take(mode, wait);
}

PrivateFileLock::PrivateFileLock(const PrivateFolder& folder, const std::string& name, Mode mode,
                                 std::chrono::milliseconds wait) {
  const int fd = ::openat(static_cast<int>(folder.Handle()), name.c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return;
  handle_ = fd;
  Take(mode, wait);
}

void PrivateFileLock::Take(Mode mode, std::chrono::milliseconds wait) {
  const int fd = static_cast<int>(handle_);
  const int operation = (mode == Mode::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  // Polled rather than blocking, so a holder that hangs never holds up an update.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // The lock belongs to this open of the file, so two PrivateFileLock objects exclude each other
    // even within one process.
    if (::flock(fd, operation) == 0) {
      held_ = true;
      return;
    }
    // Only a lock held elsewhere or an interrupting signal is worth another try.
    if (errno != EWOULDBLOCK && errno != EINTR)
      return;
    // Checked after the attempt, so a `wait` of zero still tries once.
    if (std::chrono::steady_clock::now() >= deadline)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

PrivateFileLock::~PrivateFileLock() {
  if (handle_ >= 0)
    ::close(static_cast<int>(handle_));  // releases the lock
}

}  // namespace tbr
