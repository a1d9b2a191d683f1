/*
 * Serves the ioctls of one emulated hidraw node from a private copy of its identity.
 * AnswerHidrawIoctls attaches a umockdev handler to the node and ties the copy to the signal
 * connection; HandleIoctl then picks each answer by the request's type and number. Fixed-size
 * answers and texts go out through Complete, while the report descriptor is filled in place
 * because the client's own size field has to be read first. Each path through HandleIoctl
 * completes the ioctl once and returns TRUE, which marks it as handled.
 */
#include "hidraw_ioctl_answers.h"

#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tbr::testing {
namespace {

// Copies `length` bytes into the client's memory at the ioctl's argument and completes
// the ioctl with `result`; a bad argument address completes it with EFAULT.
void Complete(UMockdevIoctlClient* client, const void* bytes, std::size_t length, long result) {
  GError* error = nullptr;
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  UMockdevIoctlData* target = umockdev_ioctl_data_resolve(arg, 0, length, &error);
  if (target == nullptr) {
    g_clear_error(&error);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  // The bytes must be in place before the completion, which lets the client continue.
  std::memcpy(target->data, bytes, length);
  umockdev_ioctl_client_complete(client, result, 0);
  g_object_unref(target);
}

// The kernel copies a text with its terminator, cut to the caller's length, and returns
// the length copied.
void CompleteText(UMockdevIoctlClient* client, const std::string& text, unsigned long size) {
  // With "abc", a caller offering 256 bytes gets 4 and the result 4; one offering 2 gets "ab"
  // without a terminator.
  const std::size_t length = std::min<std::size_t>(text.size() + 1, size);
  if (length == 0) {
    umockdev_ioctl_client_complete(client, 0, 0);
    return;
  }
  Complete(client, text.c_str(), length, static_cast<long>(length));
}

gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
  const auto& identity = *static_cast<const HidrawIdentity*>(data);
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  if (_IOC_TYPE(request) != 'H') {
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
    return TRUE;
  }
  const unsigned long size = _IOC_SIZE(request);
  // Only the number is compared, because the name and path requests encode the caller's buffer
  // length: HIDIOCGRAWNAME(64) and HIDIOCGRAWNAME(256) reach the same case, and `size` tells them
  // apart.
  switch (_IOC_NR(request)) {
    case _IOC_NR(HIDIOCGRDESCSIZE): {
      const int length = static_cast<int>(identity.reportDescriptor.size());
      Complete(client, &length, sizeof length, 0);
      return TRUE;
    }
    case _IOC_NR(HIDIOCGRDESC): {
      // The caller says in `size` how much it wants; more than the descriptor is EINVAL.
      GError* error = nullptr;
      UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
      // Resolves the whole structure, since `size` is read from it and `value` is written to it.
      UMockdevIoctlData* target =
          umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), &error);
      if (target == nullptr) {
        g_clear_error(&error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return TRUE;
      }
      auto* descriptor = reinterpret_cast<hidraw_report_descriptor*>(target->data);
      const std::size_t have = identity.reportDescriptor.size();
      // Asking for less is allowed and yields the first bytes: 10 of a 34-byte descriptor copies
      // 10, while 35 is refused. The second bound is the room in `value`.
      if (descriptor->size > have || descriptor->size > HID_MAX_DESCRIPTOR_SIZE) {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        g_object_unref(target);
        return TRUE;
      }
      std::memcpy(descriptor->value, identity.reportDescriptor.data(), descriptor->size);
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(target);
      return TRUE;
    }
    case _IOC_NR(HIDIOCGRAWINFO): {
      hidraw_devinfo info{};
      info.bustype = identity.bus;
      // The structure's ID fields are signed, so 0x8001 is stored as a negative number; a client
      // gets the ID back by converting to 16 bits unsigned.
      info.vendor = static_cast<__s16>(identity.vendorId);
      info.product = static_cast<__s16>(identity.productId);
      Complete(client, &info, sizeof info, 0);
      return TRUE;
    }
    case _IOC_NR(HIDIOCGRAWNAME(0)):
      CompleteText(client, identity.name, size);
      return TRUE;
    case _IOC_NR(HIDIOCGRAWPHYS(0)):
      CompleteText(client, identity.phys, size);
      return TRUE;
    default:
      umockdev_ioctl_client_complete(client, -1, ENOTTY);
      return TRUE;
  }
}

}  // namespace

bool AnswerHidrawIoctls(UMockdevTestbed* testbed, const std::string& devNode,
                        const HidrawIdentity& identity, std::string* error) {
  UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
  // The identity lives as long as the handler, which the testbed keeps.
  auto* kept = new HidrawIdentity(identity);
  // The destroy notifier frees the copy together with the connection, so the caller's `identity`
  // need not outlive this call.
  g_signal_connect_data(
      handler, "handle-ioctl", G_CALLBACK(HandleIoctl), kept,
      [](gpointer data, GClosure*) { delete static_cast<HidrawIdentity*>(data); }, GConnectFlags{});
  GError* failure = nullptr;
  const bool attached = umockdev_testbed_attach_ioctl(testbed, devNode.c_str(), handler, &failure);
  // Gives up only this function's own reference to the handler.
  g_object_unref(handler);
  if (!attached) {
    // The message is copied before g_clear_error frees it; `error` may be null when the caller
    // wants no reason.
    if (error) {
      *error = failure ? failure->message : "cannot attach the ioctl handler";
    }
    g_clear_error(&failure);
  }
  return attached;
}

}  // namespace tbr::testing
