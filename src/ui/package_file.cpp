#include "ui/package_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tbr {

namespace {

std::optional<std::vector<std::uint8_t>> Refuse(std::string* problem, std::string why) {
  if (problem != nullptr) {
    *problem = std::move(why);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadPackageFile(const std::string& path,
                                                         std::size_t maxBytes,
                                                         std::string* problem) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the type is checked on the
  // opened descriptor, so the file cannot be swapped between the check and the read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return Refuse(problem, std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return Refuse(problem, std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return Refuse(problem, "not a regular file");
  }
  if (info.st_size <= 0) {
    return Refuse(problem, "empty file");
  }
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    return Refuse(problem, "too large (" + std::to_string(info.st_size) + " bytes; at most " +
                               std::to_string(maxBytes) + ")");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return Refuse(problem, std::strerror(errno));
    }
    if (n == 0) {
      return Refuse(problem, "the file shrank while it was read");
    }
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace tbr
