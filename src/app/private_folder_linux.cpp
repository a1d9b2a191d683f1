/*
 * Implements PrivateFolder on Linux descriptors. Open and Subfolder create the folder when needed
 * and pass it through OpenTrusted, which checks the descriptor it has opened; the resulting object
 * owns that descriptor until Close. The file methods then work from the descriptor with bare
 * names, so they keep acting on the same folder even if its path is renamed, and PathOf only
 * supplies text for messages and for Path. Files gives an empty list on failure and Remove just
 * false, while the others fill in error.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "app/private_file.h"
#include "app/private_folder.h"
#include "common/file_io.h"

namespace tbr {
namespace {

std::string Describe(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky:
// 040775 becomes "0775". Four digits and the terminator fit in the buffer.
std::string OctalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why the folder open as `fd` is not one to keep the user's files in; empty when it is.
// A folder that someone else owns, or that others may write to, could have its files
// replaced or redirected under the program.
std::string Untrusted(int fd, const std::string& path) {
  // Asks about the descriptor, not the path, so the answer is for the very folder that will be
  // used.
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return Describe(path, errno);
  if (!S_ISDIR(st.st_mode))
    return path + ": not a folder";
  if (st.st_uid != ::geteuid())
    return path + ": belongs to another user (uid " + std::to_string(st.st_uid) + "); not used";
  // Only the write bits of group and others matter: 0775 has the group's bit 020 and is refused,
  // while 0755 passes although others may read it.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return path + ": others may write to this folder (mode " + OctalMode(st.st_mode) +
           "); not used";
  return {};
}

// Opens `name` relative to `at` as a trusted folder; a link by that name is refused.
std::optional<int> OpenTrusted(int at, const std::string& name, const std::string& shown,
                               std::string& error) {
  // This look gives a clear message for a link. If it fails, for example because the name does not
  // exist, openat below reports the reason.
  struct stat st {};
  if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    error = shown + ": is a symbolic link; not followed";
    return std::nullopt;
  }
  // O_NOFOLLOW as well: a link put there after the look above is refused all the same.
  const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ELOOP ? shown + ": is a symbolic link; not followed" : Describe(shown, errno);
    return std::nullopt;
  }
  // A refused folder is closed here; an accepted descriptor passes to the caller, which must close
  // it.
  if (std::string why = Untrusted(fd, shown); !why.empty()) {
    ::close(fd);
    error = std::move(why);
    return std::nullopt;
  }
  return fd;
}

}  // namespace

std::optional<PrivateFolder> PrivateFolder::Open(const std::string& path, std::string& error) {
  if (!MakePrivateFolder(path, error))
    return std::nullopt;
  const auto fd = OpenTrusted(AT_FDCWD, path, path, error);
  if (!fd)
    return std::nullopt;
  return PrivateFolder(path, *fd);
}

// Setting -1 makes a second call do nothing. The move operations leave the same value in the
// source, so its destructor does not close the descriptor again.
void PrivateFolder::Close() {
  if (handle_ >= 0)
    ::close(static_cast<int>(handle_));
  handle_ = -1;
}

std::optional<PrivateFolder> PrivateFolder::Subfolder(const std::string& name,
                                                      std::string& error) const {
  const int at = static_cast<int>(handle_);
  const std::string shown = PathOf(name);
  // EEXIST also covers a file or link of that name, so OpenTrusted decides. An existing folder
  // keeps its mode and must pass the same checks as a new one.
  if (::mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST) {
    error = Describe(shown, errno);
    return std::nullopt;
  }
  const auto fd = OpenTrusted(at, name, shown, error);
  if (!fd)
    return std::nullopt;
  return PrivateFolder(shown, *fd);
}

std::string PrivateFolder::PathOf(const std::string& name) const {
  return path_ + "/" + name;
}

// O_EXCL makes the call fail if the name is taken, even by a dangling link. The mode 0600 applies
// at creation, so there is no moment when others could open the file.
std::FILE* PrivateFolder::CreateNew(const std::string& name, std::string& error) const {
  const int fd = ::openat(static_cast<int>(handle_), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = Describe(PathOf(name), errno);
    return nullptr;
  }
  // On success the stream owns the descriptor, and fclose by the caller closes both.
  std::FILE* stream = ::fdopen(fd, "wb");
  if (stream == nullptr) {
    // The message is built before the close, which may change errno.
    error = Describe(PathOf(name), errno);
    ::close(fd);
  }
  return stream;
}

std::optional<std::vector<std::uint8_t>> PrivateFolder::Read(const std::string& name,
                                                             std::uint64_t maxBytes,
                                                             std::string& error,
                                                             bool* missing) const {
  if (missing != nullptr)
    *missing = false;
  // O_NONBLOCK: a FIFO put in its place is refused below instead of waited on.
  const int fd = ::openat(static_cast<int>(handle_), name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (missing != nullptr)
      *missing = errno == ENOENT;
    error = Describe(PathOf(name), errno);
    return std::nullopt;
  }
  // Closes the descriptor on each return below, including the one that hands back the bytes.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Checked after opening, on the descriptor itself, so the file cannot be swapped between check
  // and read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = PathOf(name) + ": not a regular file";
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A signal interrupted the read before any data came; that is no error, so it is tried again.
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      error = Describe(PathOf(name), errno);
      return std::nullopt;
    }
    if (n == 0)
      return bytes;
    // Counts the bytes really read, so a file that grows meanwhile is still held to the limit.
    // With a limit of 100000, a file of exactly that size passes and one more byte is refused
    // before it is stored.
    if (bytes.size() + static_cast<std::uint64_t>(n) > maxBytes) {
      error = PathOf(name) + ": " + TooLargeReason(std::nullopt, maxBytes);
      return std::nullopt;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

// The entries come in the order readdir gives them, unsorted. An empty list can mean no match or a
// folder that could not be listed.
std::vector<PrivateFolder::Entry> PrivateFolder::Files(std::string_view suffix) const {
  std::vector<Entry> files;
  // A descriptor of its own: closedir closes it, never the folder's.
  const int listing = ::openat(static_cast<int>(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0)
    return files;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return files;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    // A name must be longer than the suffix: for ".log", "a.log" is kept and ".log" itself is not.
    // The size test also keeps the subtraction from wrapping around.
    if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix)
      continue;
    struct stat st {};
    if (::fstatat(static_cast<int>(handle_), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    // Nanoseconds since 1970: 5 s and 7 ns give 5000000007, so files changed within the same
    // second can still be ordered.
    files.push_back({std::string(name), static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                                            st.st_mtim.tv_nsec});
  }
  ::closedir(dir);
  return files;
}

// With flags 0 unlinkat does not remove folders. A name that does not exist gives false too.
bool PrivateFolder::Remove(const std::string& name) const {
  return ::unlinkat(static_cast<int>(handle_), name.c_str(), 0) == 0;
}

}  // namespace tbr
