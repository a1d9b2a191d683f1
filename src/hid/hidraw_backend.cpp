#include "hid/hidraw_backend.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "hid/hidraw_connection.h"
#include "hid/hidraw_sysfs.h"

namespace tbr {

namespace {

HidOpenError OpenErrorFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return HidOpenError::kPermissionDenied;
    case EBUSY:
      return HidOpenError::kBusy;
    // A node that is not there yet or any more; ECONNREFUSED is what a just-created
    // emulated node answers for a moment.
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ECONNREFUSED:
      return HidOpenError::kAbsent;
    default:
      return HidOpenError::kOther;
  }
}

}  // namespace

HidrawBackend::HidrawBackend(std::string sysRoot, std::string devRoot)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)) {}

std::vector<HidInterfaceInfo> HidrawBackend::Enumerate() {
  std::vector<HidInterfaceInfo> interfaces;
  for (const std::string& name : ListHidrawNodes(sysRoot_)) {
    if (auto node = DescribeHidrawNode(sysRoot_, devRoot_, name)) {
      interfaces.push_back(std::move(node->info));
    }
  }
  return interfaces;
}

std::unique_ptr<HidConnection> HidrawBackend::Open(const HidInterfaceInfo& info,
                                                   HidOpenError* error) {
  HidOpenError failure = HidOpenError::kNone;
  auto fail = [&](HidOpenError why) -> std::unique_ptr<HidConnection> {
    if (error) {
      *error = why;
    }
    return nullptr;
  };
  const std::string prefix = devRoot_ + "/";
  if (!info.path.starts_with(prefix)) {
    return fail(HidOpenError::kAbsent);
  }
  const std::string name = info.path.substr(prefix.size());

  // Blocking descriptor: reads wait in poll first, and a write may block in the kernel
  // on the connection's writer thread, never on the caller.
  const int fd = ::open(info.path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return fail(OpenErrorFromErrno(errno));
  }
  // The node may have been re-used by another device since it was enumerated.
  const auto node = DescribeHidrawNode(sysRoot_, devRoot_, name);
  if (!node) {
    failure = HidOpenError::kAbsent;
  } else if (!SameDescription(node->info, info)) {
    failure = HidOpenError::kDescriptorMismatch;
  }
  const int wakeFd = failure == HidOpenError::kNone ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
  if (failure == HidOpenError::kNone && wakeFd < 0) {
    failure = HidOpenError::kOther;
  }
  if (failure != HidOpenError::kNone) {
    ::close(fd);
    return fail(failure);
  }
  if (error) {
    *error = HidOpenError::kNone;
  }
  return std::make_unique<HidrawConnection>(fd, wakeFd, node->layout);
}

}  // namespace tbr
