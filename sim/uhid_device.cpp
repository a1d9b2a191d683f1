/*
 * Turns method calls into uhid_event records written to one non-blocking handle, and records read
 * from it back into UhidEvent values. OpenControl has to come before Create, since every write on
 * a closed handle fails with EBADF, and `created_` holds the handle to one device at a time.
 * NextEvent is the reading side: it takes at most one event per call and answers the kernel's
 * report requests itself before returning.
 */
#include "sim/uhid_device.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tbr::sim {
namespace {

// Logical Maximum takes the two-byte form because HID reads the value as signed: a single byte
// 0xFF would mean -1.
constexpr std::uint8_t kDescriptor[] = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor-defined 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};

UhidEvent::Kind KindOf(std::uint32_t type) {
  switch (type) {
    case UHID_START:
      return UhidEvent::Kind::kStart;
    case UHID_STOP:
      return UhidEvent::Kind::kStop;
    case UHID_OPEN:
      return UhidEvent::Kind::kOpen;
    case UHID_CLOSE:
      return UhidEvent::Kind::kClose;
    case UHID_OUTPUT:
      return UhidEvent::Kind::kOutput;
    case UHID_GET_REPORT:
      return UhidEvent::Kind::kGetReport;
    case UHID_SET_REPORT:
      return UhidEvent::Kind::kSetReport;
    default:
      return UhidEvent::Kind::kOther;
  }
}

}  // namespace

std::span<const std::uint8_t> UhidReportDescriptor() {
  return kDescriptor;
}

UhidDevice::~UhidDevice() {
  CloseControl();
}

bool UhidDevice::OpenControl(const std::string& path) {
  CloseControl();
  // Non-blocking, so that the read in NextEvent returns EAGAIN instead of hanging when nothing is
  // there after all.
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  return fd_ >= 0;
}

void UhidDevice::CloseControl() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // The kernel's device goes with the handle, so the flag must go too, or Create would refuse on
  // the next handle.
  created_ = false;
}

bool UhidDevice::Write(const void* event, std::size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  ssize_t written;
  do {
    written = ::write(fd_, event, size);
  } while (written < 0 && errno == EINTR);
  // A short write also counts as failure, but leaves errno as it was.
  return written == static_cast<ssize_t>(size);
}

bool UhidDevice::Create(const UhidIdentity& identity) {
  // The size check has to precede the copy into `rd_data`, which holds HID_MAX_DESCRIPTOR_SIZE
  // bytes.
  if (created_ || identity.reportDescriptor.size() > HID_MAX_DESCRIPTOR_SIZE) {
    errno = EINVAL;
    return false;
  }
  // Zero-filled, and each text below is cut to one byte less than its field, so a terminator
  // always remains: a 200-character name keeps 127 characters in the 128-byte field.
  uhid_event event{};
  event.type = UHID_CREATE2;
  auto& create = event.u.create2;
  const std::size_t nameLength = std::min(identity.name.size(), sizeof(create.name) - 1);
  std::memcpy(create.name, identity.name.data(), nameLength);
  std::memcpy(create.phys, identity.phys.data(),
              std::min(identity.phys.size(), sizeof(create.phys) - 1));
  std::memcpy(create.uniq, identity.uniq.data(),
              std::min(identity.uniq.size(), sizeof(create.uniq) - 1));
  create.rd_size = static_cast<std::uint16_t>(identity.reportDescriptor.size());
  create.bus = BUS_USB;
  create.vendor = identity.vendorId;
  create.product = identity.productId;
  std::memcpy(create.rd_data, identity.reportDescriptor.data(), identity.reportDescriptor.size());
  created_ = Write(&event, sizeof(event));
  return created_;
}

bool UhidDevice::Destroy() {
  if (!created_)
    return true;
  uhid_event event{};
  event.type = UHID_DESTROY;
  // Cleared before the write, so a failed destroy is not repeated: the next call returns true
  // without writing anything.
  created_ = false;
  return Write(&event, sizeof(event));
}

bool UhidDevice::SendInput(std::span<const std::uint8_t> report) {
  if (report.size() > UHID_DATA_MAX) {
    errno = EINVAL;
    return false;
  }
  uhid_event event{};
  event.type = UHID_INPUT2;
  event.u.input2.size = static_cast<std::uint16_t>(report.size());
  std::memcpy(event.u.input2.data, report.data(), report.size());
  return Write(&event, sizeof(event));
}

void UhidDevice::RefuseRequest(std::uint32_t type, std::uint32_t id) {
  // The device has no feature reports; an unanswered request would stall the host's
  // ioctl for the kernel's whole time-out.
  uhid_event reply{};
  if (type == UHID_GET_REPORT) {
    // The reply must carry the request's own id, by which the kernel matches it to the waiting
    // caller.
    reply.type = UHID_GET_REPORT_REPLY;
    reply.u.get_report_reply.id = id;
    reply.u.get_report_reply.err = EIO;
  } else {
    reply.type = UHID_SET_REPORT_REPLY;
    reply.u.set_report_reply.id = id;
    reply.u.set_report_reply.err = EIO;
  }
  Write(&reply, sizeof(reply));
}

UhidWait UhidDevice::NextEvent(UhidEvent* out, int timeoutMs, int wakeFd) {
  if (fd_ < 0)
    return UhidWait::kError;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  int ready;
  do {
    // A signal restarts the wait with the full `timeoutMs`, so the total can exceed it.
    ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0)
    return UhidWait::kError;
  if (ready == 0)
    return UhidWait::kTimeout;
  // The wake-up wins when both are ready; the event stays in the kernel for a later call. As
  // `wakeFd` is not read here, further calls return kWoken until the caller resets it.
  if (wakeFd >= 0 && (fds[1].revents & POLLIN))
    return UhidWait::kWoken;

  uhid_event event{};
  const ssize_t got = ::read(fd_, &event, sizeof(event));
  // Ready but empty is reported as a time-out, possibly before `timeoutMs` has passed.
  if (got < 0)
    return errno == EAGAIN ? UhidWait::kTimeout : UhidWait::kError;
  if (got < static_cast<ssize_t>(sizeof(event.type)))
    return UhidWait::kError;

  out->kind = KindOf(event.type);
  // Callers may reuse one UhidEvent: kinds other than kOutput leave `data` empty rather than
  // holding the previous report.
  out->data.clear();
  switch (event.type) {
    case UHID_OUTPUT: {
      const std::size_t size = std::min<std::size_t>(event.u.output.size, UHID_DATA_MAX);
      out->data.assign(event.u.output.data, event.u.output.data + size);
      break;
    }
    case UHID_GET_REPORT:
      // The caller still gets kEvent with the request's kind, but has nothing left to answer.
      RefuseRequest(event.type, event.u.get_report.id);
      break;
    case UHID_SET_REPORT:
      RefuseRequest(event.type, event.u.set_report.id);
      break;
    default:
      break;
  }
  return UhidWait::kEvent;
}

}  // namespace tbr::sim
