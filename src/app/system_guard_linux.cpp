/*
 * Holds off sleep and shutdown through logind and reads the battery state from UPower, both over
 * the system bus. Each request opens its own connection and closes it on return, so the guard
 * keeps no state but its timeout. What outlives a sleep request is a descriptor, owned by the
 * block handed back. Failures are returned as values: a reason text for the block, a default "not
 * on battery" state for the power reading.
 */
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "app/system_guard.h"

namespace tbr {

namespace {

constexpr char kWhat[] =
    "sleep:shutdown:idle:handle-lid-switch:handle-suspend-key:handle-hibernate-key";
constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";
constexpr char kUPower[] = "org.freedesktop.UPower";
constexpr char kUPowerPath[] = "/org/freedesktop/UPower";
constexpr char kDisplayDevice[] = "/org/freedesktop/UPower/devices/DisplayDevice";
constexpr char kUPowerDevice[] = "org.freedesktop.UPower.Device";
// UPower's Device.Type and Device.State values that matter here.
constexpr std::uint32_t kTypeBattery = 2;
constexpr std::uint32_t kStateCharging = 1;
constexpr std::uint32_t kStateDischarging = 2;
constexpr std::uint32_t kStateFullyCharged = 4;

// Owns the strings a failed call leaves in the error, so text must be copied out, as Refusal does,
// before this goes out of scope.
struct BusError {
  sd_bus_error error{};  // SD_BUS_ERROR_NULL, without the C compound literal
  ~BusError() { sd_bus_error_free(&error); }
};

// A connection to the system bus; empty (with the reason) when there is none.
struct SystemBus {
  explicit SystemBus(std::chrono::milliseconds callTimeout) {
    const int r = sd_bus_open_system(&bus);
    if (r < 0) {
      bus = nullptr;
      problem = std::string("no system bus (") + std::strerror(-r) + ")";
      return;
    }
    // sd-bus counts in microseconds: 250 ms becomes 250000.
    sd_bus_set_method_call_timeout(bus, static_cast<std::uint64_t>(callTimeout.count()) * 1000);
  }
  // Also runs after a failed open; sd-bus accepts the null pointer there.
  ~SystemBus() { sd_bus_flush_close_unref(bus); }
  SystemBus(const SystemBus&) = delete;
  SystemBus& operator=(const SystemBus&) = delete;

  sd_bus* bus = nullptr;
  std::string problem;
};

// logind's inhibitor lock: a descriptor whose closing releases it (the connection that
// asked for it is not needed to keep it).
class InhibitorLock final : public SleepBlock {
 public:
  // Takes ownership of `fd`, which must be open and closed by nobody else.
  explicit InhibitorLock(int fd) : fd_(fd) {}
  ~InhibitorLock() override { close(fd_); }
  InhibitorLock(const InhibitorLock&) = delete;
  InhibitorLock& operator=(const InhibitorLock&) = delete;

 private:
  int fd_;
};

// `r` is a negative errno, used when the error has no message: -13 gives "logind refused the
// inhibitor lock (Permission denied)".
std::string Refusal(const sd_bus_error& error, int r) {
  if (sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
      sd_bus_error_has_name(&error, SD_BUS_ERROR_NAME_HAS_NO_OWNER)) {
    return "logind is not running";
  }
  const std::string why = error.message != nullptr ? error.message : std::strerror(-r);
  return "logind refused the inhibitor lock (" + why + ")";
}

class LinuxSystemGuard final : public SystemGuard {
 public:
  explicit LinuxSystemGuard(std::chrono::milliseconds callTimeout) : callTimeout_(callTimeout) {}

  SleepBlockOutcome BlockSleep() override {
    SystemBus system(callTimeout_);
    if (system.bus == nullptr)
      return {nullptr, system.problem};
    BusError error;
    sd_bus_message* reply = nullptr;
    // Mode "block" holds the actions off until release; "delay" would only postpone them briefly.
    int r = sd_bus_call_method(system.bus, kLogind, kLogindPath, kLogindManager, "Inhibit",
                               &error.error, &reply, "ssss", kWhat, kSleepBlockWho, kSleepBlockWhy,
                               "block");
    if (r < 0)
      return {nullptr, Refusal(error.error, r)};
    int fd = -1;
    r = sd_bus_message_read(reply, "h", &fd);
    // The descriptor belongs to the reply: the lock needs a copy of its own.
    const int own = r < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // Dropping the reply closes its descriptor, so this must follow the duplication. The copy is
    // numbered 3 or higher, clear of the standard streams.
    sd_bus_message_unref(reply);
    // Covers both an unreadable reply and a failed duplication.
    if (own < 0)
      return {nullptr, "logind's answer carried no inhibitor lock"};
    return {std::make_unique<InhibitorLock>(own), {}};
  }

  PowerState ReadPowerState() override {
    SystemBus system(callTimeout_);
    if (system.bus == nullptr)
      return {};
    std::uint32_t type = 0;
    std::uint32_t state = 0;
    // sd-bus writes a 'b' value as an int, so a C++ bool would be too small here.
    int present = 0;
    int onBattery = 0;
    double percent = 100.0;
    if (!Read(system.bus, kDisplayDevice, kUPowerDevice, "Type", 'u', &type) ||
        type != kTypeBattery ||
        !Read(system.bus, kDisplayDevice, kUPowerDevice, "IsPresent", 'b', &present) || !present ||
        !Read(system.bus, kDisplayDevice, kUPowerDevice, "State", 'u', &state) ||
        !Read(system.bus, kDisplayDevice, kUPowerDevice, "Percentage", 'd', &percent)) {
      return {};
    }
    // A state UPower cannot tell (unknown, empty, pending) counts as discharging when
    // the machine says it runs on battery.
    if (state != kStateDischarging && state != kStateCharging && state != kStateFullyCharged)
      Read(system.bus, kUPowerPath, kUPower, "OnBattery", 'b', &onBattery);
    // State 2 at 40 percent gives {true, 40}; state 1 gives {false, 40}. With state 0, OnBattery
    // decides, and if that read fails it stays 0, meaning not on battery.
    return {state == kStateDischarging || onBattery != 0, percent};
  }

 private:
  // `value` must point to the type the code names: 'u' a uint32_t, 'b' an int, 'd' a double. The
  // compiler cannot check this through void*.
  static bool Read(sd_bus* bus, const char* path, const char* interface, const char* name,
                   char type, void* value) {
    BusError error;
    return sd_bus_get_property_trivial(bus, kUPower, path, interface, name, &error.error, type,
                                       value) >= 0;
  }

  std::chrono::milliseconds callTimeout_;
};

}  // namespace

std::unique_ptr<SystemGuard> MakePlatformSystemGuard(std::chrono::milliseconds callTimeout) {
  return std::make_unique<LinuxSystemGuard>(callTimeout);
}

}  // namespace tbr
