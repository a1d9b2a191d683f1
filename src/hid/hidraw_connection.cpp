#include "hid/hidraw_connection.h"

#include <poll.h>
#include <unistd.h>

#include <string.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace tbr {

namespace {

using Clock = std::chrono::steady_clock;

bool IsGoneErrno(int error) {
  return error == EIO || error == ENODEV || error == ENXIO || error == EPIPE || error == ESHUTDOWN;
}

// An errno as a kept reason, with its name and the system's text.
HidIoError ErrnoError(int error) {
  HidErrorKind kind = HidErrorKind::kOther;
  if (IsGoneErrno(error)) {
    kind = HidErrorKind::kGone;
  } else if (error == EACCES || error == EPERM) {
    kind = HidErrorKind::kPermission;
  } else if (error == EBUSY) {
    kind = HidErrorKind::kBusy;
  } else if (error == ETIMEDOUT) {
    kind = HidErrorKind::kTimeout;
  }
  char buffer[96] = {};
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  const char* name = ::strerrorname_np(error);
  return HidIoError::Make(kind, error, name != nullptr ? name : "", text != nullptr ? text : "");
}

HidIoError Plain(HidErrorKind kind, const char* text) {
  return HidIoError::Make(kind, 0, {}, text);
}

// Milliseconds left until `deadline` for poll(), rounded up so that a wait never ends
// early.
int PollMillisLeft(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) {
    return 0;
  }
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

}  // namespace

struct HidrawConnection::Shared {
  enum class WriteState { kIdle, kQueued, kInKernel };

  Shared(int device, int wake, std::size_t reportLength)
      : fd(device), wakeFd(wake), pending(reportLength) {}
  ~Shared() {
    ::close(fd);
    ::close(wakeFd);
  }

  const int fd;
  const int wakeFd;

  std::mutex mutex;
  std::condition_variable changed;
  WriteState state = WriteState::kIdle;
  bool stop = false;
  bool gone = false;
  // The report being written. Sized once for the device's output report; Write fills it
  // only while the state is kIdle, and the writer reads it (without the lock) only while
  // the state is kInKernel, so no report is copied anywhere else.
  std::vector<std::uint8_t> pending;
  std::size_t pendingLength = 0;
  std::uint64_t requested = 0;
  std::uint64_t completed = 0;
  HidIoResult lastResult = HidIoResult::kOk;
  HidIoError lastError;  // why the last write failed
};

HidrawConnection::HidrawConnection(int fd, int wakeFd, HidReportLayout layout)
    : shared_(std::make_shared<Shared>(
          fd, wakeFd, static_cast<std::size_t>(std::max(layout.outputReportByteLength, 0)))),
      layout_(layout) {}

HidrawConnection::~HidrawConnection() {
  bool inKernel = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
    inKernel = shared_->state == Shared::WriteState::kInKernel;
    shared_->changed.notify_all();
  }
  if (writer_.joinable()) {
    // Closing must not wait for a write the kernel still holds; the thread ends (and the
    // node closes) when the kernel lets the write go.
    if (inKernel) {
      writer_.detach();
    } else {
      writer_.join();
    }
  }
}

HidIoResult HidrawConnection::Read(std::span<std::uint8_t> report, int timeoutMs) {
  if (report.empty()) {
    lastReadError_ = Plain(HidErrorKind::kOther, "no input report");
    return HidIoResult::kError;
  }
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  // Reports of a device without report IDs come without the ID byte.
  const bool prependId = !layout_.usesReportIds;
  std::uint8_t* const into = prependId ? report.data() + 1 : report.data();
  const std::size_t length = prependId ? report.size() - 1 : report.size();

  for (;;) {
    pollfd fds[2] = {{shared_->fd, POLLIN, 0}, {shared_->wakeFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs < 0 ? -1 : PollMillisLeft(deadline));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      lastReadError_ = ErrnoError(errno);
      return HidIoResult::kError;
    }
    if (fds[1].revents & POLLIN) {
      return HidIoResult::kWoken;
    }
    if (fds[0].revents & POLLIN) {
      // Exactly one report per call: hidraw returns one per read, and on a byte stream
      // (an emulated node) asking for one report's length keeps reports apart.
      std::uint8_t spare = 0;
      const ssize_t n =
          length > 0 ? ::read(shared_->fd, into, length) : ::read(shared_->fd, &spare, 1);
      if (n > 0) {
        const std::size_t got = length > 0 ? static_cast<std::size_t>(n) : 0;
        std::fill(into + got, into + length, 0);
        if (prependId) {
          report[0] = 0;
        }
        return HidIoResult::kOk;
      }
      if (n == 0) {
        lastReadError_ = Plain(HidErrorKind::kGone, "end of file");
        return HidIoResult::kGone;
      }
      const int error = errno;
      if (IsGoneErrno(error)) {
        lastReadError_ = ErrnoError(error);
        return HidIoResult::kGone;
      }
      if (error != EAGAIN && error != EINTR) {
        lastReadError_ = ErrnoError(error);
        return HidIoResult::kError;
      }
      continue;
    }
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      lastReadError_ = Plain(HidErrorKind::kGone, "hang-up");
      return HidIoResult::kGone;
    }
    if (ready == 0 && timeoutMs >= 0 && PollMillisLeft(deadline) == 0) {
      lastReadError_ = Plain(HidErrorKind::kTimeout, "no report in time");
      return HidIoResult::kTimeout;
    }
  }
}

HidIoResult HidrawConnection::Write(std::span<const std::uint8_t> report, int timeoutMs) {
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  std::unique_lock lock(shared_->mutex);
  auto waitUntil = [&](auto predicate) {
    if (timeoutMs < 0) {
      shared_->changed.wait(lock, predicate);
      return true;
    }
    return shared_->changed.wait_until(lock, deadline, predicate);
  };
  // Never a second write while one is still in the kernel.
  if (!waitUntil([&] { return shared_->state == Shared::WriteState::kIdle || shared_->gone; })) {
    lastWriteError_ = Plain(HidErrorKind::kTimeout, "an earlier write is still in the kernel");
    return HidIoResult::kTimeout;
  }
  if (shared_->gone) {
    lastWriteError_ = shared_->lastError;
    return HidIoResult::kGone;
  }
  if (!writer_.joinable()) {
    writer_ = std::thread(WriterLoop, shared_);
  }
  if (report.size() > shared_->pending.size()) {
    // Longer than the descriptor declares: the kernel decides; only such a report grows
    // the buffer.
    shared_->pending.resize(report.size());
  }
  std::copy(report.begin(), report.end(), shared_->pending.begin());
  shared_->pendingLength = report.size();
  shared_->state = Shared::WriteState::kQueued;
  const std::uint64_t ticket = ++shared_->requested;
  shared_->changed.notify_all();
  if (!waitUntil([&] { return shared_->completed >= ticket; })) {
    lastWriteError_ = Plain(HidErrorKind::kTimeout, "the write did not end in time");
    return HidIoResult::kTimeout;
  }
  if (shared_->lastResult != HidIoResult::kOk) {
    lastWriteError_ = shared_->lastError;
  }
  return shared_->lastResult;
}

void HidrawConnection::WakeReader() {
  const std::uint64_t one = 1;
  // Only fails when the counter is about to overflow, and then it is readable anyway.
  [[maybe_unused]] const ssize_t n = ::write(shared_->wakeFd, &one, sizeof one);
}

void HidrawConnection::WriterLoop(std::shared_ptr<Shared> shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->changed.wait(
        lock, [&] { return shared->stop || shared->state == Shared::WriteState::kQueued; });
    if (shared->stop) {
      return;
    }
    shared->state = Shared::WriteState::kInKernel;
    const std::uint8_t* const data = shared->pending.data();
    const std::size_t length = shared->pendingLength;
    lock.unlock();

    ssize_t n = 0;
    do {
      n = ::write(shared->fd, data, length);
    } while (n < 0 && errno == EINTR);
    HidIoResult result = HidIoResult::kOk;
    bool gone = false;
    HidIoError error;
    if (n < 0) {
      error = ErrnoError(errno);
      gone = error.kind == HidErrorKind::kGone;
      result = gone ? HidIoResult::kGone : HidIoResult::kError;
    } else if (static_cast<std::size_t>(n) != length) {
      error = Plain(HidErrorKind::kOther, "short write");
      result = HidIoResult::kError;
    }

    lock.lock();
    shared->lastResult = result;
    if (result != HidIoResult::kOk) {
      shared->lastError = error;
    }
    shared->gone = shared->gone || gone;
    shared->completed = shared->requested;
    shared->state = Shared::WriteState::kIdle;
    shared->changed.notify_all();
  }
}

}  // namespace tbr
