#include "ui/package_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tbr {

std::optional<std::vector<std::uint8_t>> ReadPackageFile(const std::string& path,
                                                         std::size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the type is checked on the
  // opened descriptor, so the file cannot be swapped between the check and the read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> result;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      static_cast<std::uint64_t>(info.st_size) <= maxBytes) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    bool failed = false;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        failed = true;  // an error, or the file shrank while being read
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (!failed) {
      result = std::move(bytes);
    }
  }
  ::close(fd);
  return result;
}

}  // namespace tbr
