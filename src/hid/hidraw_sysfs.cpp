/*
 * Finds hidraw nodes and describes them from their sysfs files, without opening the device node
 * itself. ListHidrawNodes gives the names; DescribeHidrawNode checks a name, reads its two files
 * and joins the parsed IDs, the report layout and a unit ID into one record. No state is kept
 * between calls, so a second call for the same name shows what sysfs holds by then;
 * HidrawBackend::Open relies on this after opening a node.
 */
#include "hid/hidraw_sysfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>

namespace tbr {

namespace {

// The kernel's own limit for a report descriptor.
constexpr std::size_t kMaxDescriptorBytes = 4096;
constexpr std::size_t kMaxUeventBytes = 4096;

// Reads a whole small file; nullopt when it cannot be read or exceeds `limit`.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  std::string content;
  char buffer[1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Checked before the append, so the content never grows past the limit; a file of exactly 4096
    // bytes passes, because the closing read of 0 bytes adds nothing.
    if (n < 0 || content.size() + static_cast<std::size_t>(n) > limit) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) {
      break;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

// Parses exactly `text` as hexadecimal no larger than 0xFFFF.
std::optional<std::uint16_t> ParseHex16(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // from_chars stops at the first character it cannot use, so the end check turns down "0x10" and
  // "12G4". Leading zeros are fine: "00001234" gives 0x1234.
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty() || value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// "hidraw" followed by digits only; gives the number.
std::optional<unsigned> HidrawNumber(std::string_view name) {
  constexpr std::string_view kPrefix = "hidraw";
  if (!name.starts_with(kPrefix) || name.size() == kPrefix.size() || name.size() > 16) {
    return std::nullopt;
  }
  unsigned number = 0;
  const std::string_view digits = name.substr(kPrefix.size());
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc{} || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return number;
}

// The directory name of the USB device above the HID device `hidDevice` (a sysfs path):
// the first ancestor that has a "devpath" and a "busnum", as USB devices have and their
// interfaces do not. Empty when there is none (uhid, emulated devices).
std::string UsbPortPathAbove(const std::string& sysRoot, const std::string& hidDevice) {
  char resolved[PATH_MAX];
  // The class entry leads to the device through a symbolic link; only the resolved path has the
  // parent devices as its parent directories.
  if (::realpath(hidDevice.c_str(), resolved) == nullptr) {
    return {};
  }
  std::string path = resolved;
  const std::string devices = sysRoot + "/devices/";
  while (path.size() > devices.size() && path.starts_with(devices)) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
      break;
    }
    // Cuts before testing, so the HID device itself is never a candidate. Below 1-2/1-2:1.0 the
    // first cut leaves the interface 1-2:1.0, which has no devpath, and the second leaves 1-2, the
    // result.
    path.resize(slash);
    if (::access((path + "/devpath").c_str(), F_OK) == 0 &&
        ::access((path + "/busnum").c_str(), F_OK) == 0) {
      return path.substr(path.rfind('/') + 1);
    }
  }
  return {};
}

}  // namespace

std::string UeventValue(std::string_view uevent, std::string_view key) {
  while (!uevent.empty()) {
    const std::size_t eol = uevent.find('\n');
    const std::string_view line = uevent.substr(0, eol);
    uevent = eol == std::string_view::npos ? std::string_view{} : uevent.substr(eol + 1);
    // The '=' test keeps HID_PHYS from matching a longer key that starts the same way. An empty
    // value and a missing key both give an empty string.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      return std::string(line.substr(key.size() + 1));
    }
  }
  return {};
}

// With a port path, phys is left out: "1-2" and "A7" give "usb:1-2/A7". Without one, phys and uniq
// are joined by a slash, or whichever is present stands alone; with none of the three the result
// is empty.
std::string UnitIdFrom(std::string_view usbPortPath, std::string_view phys, std::string_view uniq) {
  if (!usbPortPath.empty()) {
    return "usb:" + std::string(usbPortPath) + (uniq.empty() ? "" : "/" + std::string(uniq));
  }
  if (phys.empty() || uniq.empty()) {
    return std::string(phys.empty() ? uniq : phys);
  }
  return std::string(phys) + "/" + std::string(uniq);
}

std::optional<HidId> ParseHidIdFromUevent(std::string_view uevent) {
  constexpr std::string_view kKey = "HID_ID=";
  while (!uevent.empty()) {
    const std::size_t eol = uevent.find('\n');
    const std::string_view line = uevent.substr(0, eol);
    uevent = eol == std::string_view::npos ? std::string_view{} : uevent.substr(eol + 1);
    if (!line.starts_with(kKey)) {
      continue;
    }
    // The first HID_ID line decides, even a malformed one. "0003:00001234:00000ABC" gives bus 3,
    // vendor 0x1234 and product 0x0ABC; a third colon ends up in the product text and fails there.
    const std::string_view value = line.substr(kKey.size());
    const std::size_t first = value.find(':');
    const std::size_t second = value.find(':', first == std::string_view::npos ? 0 : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) {
      return std::nullopt;
    }
    const auto bus = ParseHex16(value.substr(0, first));
    const auto vendor = ParseHex16(value.substr(first + 1, second - first - 1));
    const auto product = ParseHex16(value.substr(second + 1));
    if (!bus || !vendor || !product) {
      return std::nullopt;
    }
    return HidId{*bus, *vendor, *product};
  }
  return std::nullopt;
}

std::optional<HidrawNode> DescribeHidrawNode(const std::string& sysRoot, const std::string& devRoot,
                                             const std::string& name) {
  // The name becomes part of a path below, so anything but hidraw and digits is refused before a
  // file is opened.
  if (!HidrawNumber(name)) {
    return std::nullopt;
  }
  const std::string device = sysRoot + "/class/hidraw/" + name + "/device/";
  const auto uevent = ReadSmallFile(device + "uevent", kMaxUeventBytes);
  const auto descriptor = ReadSmallFile(device + "report_descriptor", kMaxDescriptorBytes);
  if (!uevent || !descriptor) {
    return std::nullopt;
  }
  const auto id = ParseHidIdFromUevent(*uevent);
  const auto layout = ParseReportDescriptor(
      std::span(reinterpret_cast<const std::uint8_t*>(descriptor->data()), descriptor->size()));
  if (!id || !layout) {
    return std::nullopt;
  }
  HidrawNode node;
  node.info.path = devRoot + "/" + name;
  node.info.vendorId = id->vendorId;
  node.info.productId = id->productId;
  node.info.inputReportByteLength = layout->inputReportByteLength;
  node.info.outputReportByteLength = layout->outputReportByteLength;
  node.info.outputReportId = layout->outputReportId;
  const std::string uniq = UeventValue(*uevent, "HID_UNIQ");
  node.info.unitId =
      UnitIdFrom(UsbPortPathAbove(sysRoot, device), UeventValue(*uevent, "HID_PHYS"), uniq);
  node.info.serialNumber = uniq;
  node.layout = *layout;
  return node;
}

std::vector<std::string> ListHidrawNodes(const std::string& sysRoot) {
  std::vector<std::pair<unsigned, std::string>> numbered;
  DIR* dir = ::opendir((sysRoot + "/class/hidraw").c_str());
  // A system without the hidraw class counts as having no nodes.
  if (!dir) {
    return {};
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (const auto number = HidrawNumber(entry->d_name)) {
      numbered.emplace_back(*number, entry->d_name);
    }
  }
  ::closedir(dir);
  // Sorting by number puts hidraw2 before hidraw10, which a sort by name would reverse.
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> names;
  for (auto& [number, name] : numbered) {
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace tbr
