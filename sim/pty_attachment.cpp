#include "sim/pty_attachment.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/device_ids.h"

namespace tbr::sim {

namespace {

constexpr std::size_t kPayload = kReportSize;
constexpr std::size_t kWholeReport = kReportSize + 1;
// How often the pump looks at its stop flag while nothing happens.
constexpr int kPollMs = 20;
// A pty drops what the host has not read yet when it is hung up; a device that leaves
// after its last answer (the mode switch) gives the host this long to read it.
constexpr auto kDepartureGrace = std::chrono::milliseconds(100);

bool WriteAll(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) {
      continue;
    }
    if (w <= 0) {
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

PtyAttachment::PtyAttachment(std::shared_ptr<SimulatedDevice> device, HidrawNodeHost& host)
    : device_(std::move(device)), host_(host) {}

PtyAttachment::~PtyAttachment() {
  Stop();
}

void PtyAttachment::Start() {
  if (thread_.joinable()) {
    return;
  }
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  // Whoever runs a command against the device expects its node to be there.
  while (nodesAdded_.load() == 0 && device_->CurrentPresence().has_value()) {
    std::this_thread::yield();
  }
}

void PtyAttachment::Stop() {
  stop_ = true;
  {
    std::lock_guard lock(portMutex_);
    if (port_) {
      device_->Wake(*port_);
    }
  }
  if (thread_.joinable()) {
    thread_.join();
  }
}

void PtyAttachment::Run() {
  std::uint64_t last = 0;
  while (!stop_) {
    const auto presence = device_->WaitForAppearance(last, kPollMs);
    if (!presence) {
      continue;
    }
    last = presence->appearance;
    const int fd = host_.AddNode(kUsbVendorId, presence->productId);
    auto port = device_->Attach(presence->appearance);
    ++nodesAdded_;
    if (fd >= 0 && port) {
      {
        std::lock_guard lock(portMutex_);
        port_ = port;
      }
      Pump(fd, *port);
      std::lock_guard lock(portMutex_);
      port_.reset();
    }
    host_.RemoveNode();
  }
}

void PtyAttachment::Pump(int fd, SimPort& port) {
  // Device to host on a thread of its own: it blocks in the device's read.
  std::atomic<bool> gone{false};
  std::thread toHost([&] {
    std::vector<std::uint8_t> report(kWholeReport);
    while (!stop_) {
      const HidIoResult r = device_->Read(port, report, -1);
      if (r == HidIoResult::kOk) {
        if (!WriteAll(fd, report.data() + 1, kPayload)) {
          break;
        }
      } else if (r != HidIoResult::kWoken) {
        break;
      }
    }
    gone = true;
  });
  // Host to device here: whole output reports out of the pty's byte stream.
  std::vector<std::uint8_t> pending;
  std::uint8_t buffer[4096];
  while (!stop_ && !gone) {
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, kPollMs);
    if (ready <= 0) {
      continue;
    }
    if ((pfd.revents & POLLIN) == 0) {
      // No reader has the node open (a hung-up pty): wait for the next open.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      continue;
    }
    pending.insert(pending.end(), buffer, buffer + n);
    std::size_t at = 0;
    for (; pending.size() - at >= kWholeReport; at += kWholeReport) {
      device_->Write(port, std::span(pending).subspan(at, kWholeReport), -1);
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
  }
  device_->Wake(port);
  toHost.join();
  if (!stop_) {
    std::this_thread::sleep_for(kDepartureGrace);
  }
}

}  // namespace tbr::sim
