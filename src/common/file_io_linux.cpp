/*
 * Reads, writes and opens files through POSIX descriptors. An Fd owns each descriptor and closes
 * it on every early return; ownership leaves it only through release(), before the checked close
 * in WriteWholeFile and once OpenOutputFile has a stream. Functions that open the caller's path
 * examine the open descriptor before using it, while WriteWholeFile fills a temporary file and
 * renames it last.
 */
#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tbr {
namespace {

std::string Describe(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

std::string Reason(int error) {
  return std::strerror(error);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }
  // The destructor then sees -1 and does nothing, so whoever takes the result must close it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::string& error,
                                                       std::uint64_t maxBytes) {
  // O_NONBLOCK: opening a FIFO (or a device node) would otherwise wait for a writer
  // before the check below could refuse it. Reads of a regular file ignore the flag.
  // The type is checked on the opened descriptor, so the file cannot be swapped between
  // the check and the read.
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    error = Reason(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    error = Reason(errno);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return std::nullopt;
  }
  // This is the size at one moment; the loop below applies the limit again in case the file grows.
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    error = TooLargeReason(static_cast<std::uint64_t>(st.st_size), maxBytes);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      error = Reason(errno);
      return std::nullopt;
    }
    if (n == 0) {
      break;
    }
    // Tested before the insert, so the vector never exceeds maxBytes; a file of exactly maxBytes
    // still passes.
    if (bytes.size() + static_cast<std::uint64_t>(n) > maxBytes) {
      error = TooLargeReason(std::nullopt, maxBytes);
      return std::nullopt;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                    std::string& error) {
  const std::string temporary = TemporaryName(path, static_cast<unsigned long>(::getpid()));
  // O_EXCL fails if the name exists, so the unlink calls below only ever remove a file this call
  // created.
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    error = Describe(temporary, errno);
    return false;
  }
  std::size_t done = 0;
  // write may take fewer bytes than offered; `done` advances by what it took and the next round
  // offers the rest.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // A result of 0 sets no errno, so EIO stands in for it.
      error = Describe(temporary, n < 0 ? errno : EIO);
      ::unlink(temporary.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on
  // incomplete contents. release() runs before close, so the destructor cannot close the same
  // number again.
  if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
    error = Describe(temporary, errno);
    ::unlink(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = Describe(path, errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::FILE* OpenOutputFile(const std::string& path, std::string& error) {
  // O_NONBLOCK: a FIFO with no reader fails at once instead of holding the program up.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
               0600));
  if (fd.get() < 0) {
    error = errno == ELOOP ? "a symbolic link, not followed" : Reason(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    error = Reason(errno);
    return nullptr;
  }
  // Only a regular file has contents to empty; ftruncate would fail on a pipe or terminal.
  if (S_ISREG(st.st_mode) && ::ftruncate(fd.get(), 0) != 0) {
    error = Reason(errno);
    return nullptr;
  }
  // Non-blocking mode was wanted for the open alone; if kept, stream writes to a full pipe would
  // fail with EAGAIN.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = Reason(errno);
    return nullptr;
  }
  std::FILE* stream = ::fdopen(fd.get(), "wb");
  if (stream == nullptr) {
    error = Reason(errno);
    return nullptr;
  }
  // The stream owns the descriptor from here. Releasing it only after fdopen succeeded lets the
  // destructor close it on failure.
  fd.release();
  return stream;
}

}  // namespace tbr
