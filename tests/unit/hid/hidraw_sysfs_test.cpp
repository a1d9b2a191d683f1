/*
 * Checks how HID nodes are read from sysfs: first the text helpers on literal strings, then
 * HidrawBackend::Enumerate over a directory tree written to disk. SysfsTree owns that tree and
 * deletes it at the end of the test. The backend gets the tree's root and a device directory below
 * it as constructor arguments, so the machine's own nodes play no part. A tree must be filled
 * before Enumerate is called, since the expected list comes from its uevent and report_descriptor
 * files.
 */
#include "hid/hidraw_sysfs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "hid/hidraw_backend.h"

namespace tbr {
namespace {

TEST(HidrawSysfs, HidIdFromUevent) {
  const auto id = ParseHidIdFromUevent(
      "DRIVER=hid-generic\nHID_ID=0003:00001209:0000ABCD\nHID_NAME=x\nMODALIAS=hid:b0003\n");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->bus, 0x0003);
  EXPECT_EQ(id->vendorId, 0x1209);
  EXPECT_EQ(id->productId, 0xABCD);

  // In order: empty text, no HID_ID line, a missing third field, a vendor ID of 0x11209 that does
  // not fit 16 bits, a digit that is not hexadecimal, and an empty field.
  for (const char* bad :
       {"", "HID_NAME=x\n", "HID_ID=0003:00001209\n", "HID_ID=0003:00011209:00000001\n",
        "HID_ID=0003:0000120G:00000001\n", "HID_ID=0003::00000001\n"}) {
    EXPECT_FALSE(ParseHidIdFromUevent(bad).has_value()) << bad;
  }
}

// A sysfs tree on disk: what the backend reads of each node.
class SysfsTree {
 public:
  SysfsTree() {
    // The directory carries the running test's name, so different tests do not share a tree.
    // current_test_info() is null outside a running test, so a SysfsTree must be created inside
    // one.
    root_ = std::filesystem::temp_directory_path() /
            ("tbr-sysfs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted earlier run may have left under the same name; a missing directory is
    // no error here.
    std::filesystem::remove_all(root_);
  }
  ~SysfsTree() { std::filesystem::remove_all(root_); }

  void AddNode(const std::string& name, const std::string& uevent,
               const std::vector<std::uint8_t>& descriptor) {
    const auto device = root_ / "class" / "hidraw" / name / "device";
    std::filesystem::create_directories(device);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // backend reads it.
    std::ofstream(device / "uevent") << uevent;
    std::ofstream(device / "report_descriptor", std::ios::binary)
        .write(reinterpret_cast<const char*>(descriptor.data()),
               static_cast<std::streamsize>(descriptor.size()));
  }
  std::string root() const { return root_.string(); }

 private:
  std::filesystem::path root_;
};

// Sorting by name would put hidraw10 before hidraw2. Three of the five nodes must drop out: one
// without a HID_ID, one with a truncated descriptor and one whose name has no number.
TEST(HidrawSysfs, EnumeratesNodesInNumericOrderAndSkipsUnreadableOnes) {
  const std::vector<std::uint8_t> descriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75,
                                                0x08, 0x95, 0x40, 0x81, 0x02, 0x91, 0x02, 0xC0};
  SysfsTree tree;
  tree.AddNode("hidraw10", "HID_ID=0003:00001209:00000002\n", descriptor);
  tree.AddNode("hidraw2", "HID_ID=0003:00001209:00000001\n", descriptor);
  tree.AddNode("hidraw3", "HID_NAME=no id\n", descriptor);
  tree.AddNode("hidraw4", "HID_ID=0003:00001209:00000001\n", {0x75});  // truncated
  tree.AddNode("hidrawx", "HID_ID=0003:00001209:00000001\n", descriptor);

  // Nothing creates the dev directory, so the paths are only composed and the Open below must
  // report an absent node.
  HidrawBackend backend(tree.root(), tree.root() + "/dev");
  const auto interfaces = backend.Enumerate();
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_EQ(interfaces[0].path, tree.root() + "/dev/hidraw2");
  EXPECT_EQ(interfaces[0].productId, 0x0001);
  EXPECT_EQ(interfaces[1].path, tree.root() + "/dev/hidraw10");
  EXPECT_EQ(interfaces[1].productId, 0x0002);
  EXPECT_EQ(interfaces[1].inputReportByteLength, 65);

  HidOpenError error = HidOpenError::kNone;
  EXPECT_EQ(backend.Open(interfaces[0], &error), nullptr) << "no such node";
  EXPECT_EQ(error, HidOpenError::kAbsent);
}

TEST(HidrawSysfs, UnitIdIsThePortPathElseThePhysicalPathWithTheSerial) {
  // The port path wins and gets the prefix "usb:"; without it the physical path stands alone. A
  // serial follows after a slash, or makes up the whole ID when both paths are empty.
  const struct {
    const char* port;
    const char* phys;
    const char* uniq;
    const char* id;
  } cases[] = {
      {"1-2.4", "usb-0000:00:14.0-2.4/input0", "", "usb:1-2.4"},
      {"1-2.4", "usb-0000:00:14.0-2.4/input0", "A1B2", "usb:1-2.4/A1B2"},
      {"", "sim-unit-2", "TBRSIM0002", "sim-unit-2/TBRSIM0002"},
      {"", "sim-unit-2", "", "sim-unit-2"},
      {"", "", "TBRSIM0002", "TBRSIM0002"},
      {"", "", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UnitIdFrom(c.port, c.phys, c.uniq), c.id) << c.port << "|" << c.phys << "|" << c.uniq;

  // The last line has HID_UNIQ= in the middle, which must not be taken for the key: a key starts
  // its line.
  const std::string uevent =
      "HID_ID=0003:00001209:00000001\nHID_PHYS=p/1\nHID_UNIQ=\nX=HID_UNIQ=no\n";
  EXPECT_EQ(UeventValue(uevent, "HID_PHYS"), "p/1");
  EXPECT_EQ(UeventValue(uevent, "HID_UNIQ"), "") << "present but empty";
  EXPECT_EQ(UeventValue(uevent, "HID"), "") << "a prefix of a key is not the key";
  EXPECT_EQ(UeventValue("HID_PHYS=last", "HID_PHYS"), "last") << "no final new line";
}

// Units as sysfs shows them: one below a USB device (its port path names it, in both
// modes), one without a USB parent (its HID_PHYS and HID_UNIQ name it).
TEST(HidrawSysfs, EveryNodeCarriesItsUnitIdAndSerial) {
  const std::vector<std::uint8_t> descriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75,
                                                0x08, 0x95, 0x40, 0x81, 0x02, 0x91, 0x02, 0xC0};
  SysfsTree tree;
  namespace fs = std::filesystem;
  const fs::path root = tree.root();
  // Unlike AddNode, this makes "device" a link, as sysfs does. The USB files lie above the link's
  // target, not above the link's own path.
  const auto addHid = [&](const std::string& name, const fs::path& hid, const std::string& uevent) {
    fs::create_directories(hid);
    std::ofstream(hid / "uevent") << uevent;
    std::ofstream(hid / "report_descriptor", std::ios::binary)
        .write(reinterpret_cast<const char*>(descriptor.data()),
               static_cast<std::streamsize>(descriptor.size()));
    // The link's parent must exist first, as create_directory_symlink makes no missing
    // directories.
    fs::create_directories(root / "class" / "hidraw" / name);
    fs::create_directory_symlink(hid, root / "class" / "hidraw" / name / "device");
  };
  const fs::path usbDevice = root / "devices" / "pci0000:00" / "usb1" / "1-2";
  fs::create_directories(usbDevice);
  // The root hub above has the same files: the nearest USB device names the unit.
  for (const fs::path& usb : {usbDevice.parent_path(), usbDevice}) {
    // Bus 1 and port 2 are the parts of the port path 1-2. The new lines that end both files must
    // not show up in the unit ID.
    std::ofstream(usb / "devpath") << "2\n";
    std::ofstream(usb / "busnum") << "1\n";
  }
  addHid("hidraw0", usbDevice / "1-2:1.0" / "0003:1209:0001.0001",
         "HID_ID=0003:00001209:00000001\nHID_PHYS=usb-0000:00:14.0-2/input0\nHID_UNIQ=SN42\n");
  // No directory above this one has devpath or busnum, so the unit ID falls back to HID_PHYS and
  // HID_UNIQ.
  addHid("hidraw1", root / "devices" / "virtual" / "misc" / "uhid" / "0003:1209:0002.0002",
         "HID_ID=0003:00001209:00000002\nHID_PHYS=sim-unit-2\nHID_UNIQ=TBRSIM0002\n");

  HidrawBackend backend(tree.root(), tree.root() + "/dev");
  const auto interfaces = backend.Enumerate();
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_EQ(interfaces[0].unitId, "usb:1-2/SN42");
  EXPECT_EQ(interfaces[0].serialNumber, "SN42");
  EXPECT_EQ(interfaces[1].unitId, "sim-unit-2/TBRSIM0002");
  EXPECT_EQ(interfaces[1].serialNumber, "TBRSIM0002");
}

}  // namespace
}  // namespace tbr
