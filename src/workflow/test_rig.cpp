/*
 * Supplies the test hooks that stand in for real time and real hardware: duration divisors from
 * environment variables, a fault plan and a unit count from option text, and a recorded
 * conversation played as a device. The option functions return a message that names the option on
 * failure and nullopt on success, whereas a bad divisor just counts as 1. A replayed run is judged
 * afterwards through Mismatch.
 */
#include "workflow/test_rig.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "recording/conversation_reader.h"
#include "recording/replay_backend.h"
#include "sim/device_config.h"

namespace tbr {
namespace {

constexpr long kMaxTimeDivisor = 100000;

class ReplayDevice : public RigDevice {
 public:
  explicit ReplayDevice(RecordedConversation conversation) : backend_(std::move(conversation)) {}

  HidBackend* Backend() override { return &backend_; }
  Timing HostTiming() const override { return ReplayBackend::HostTiming(); }
  std::optional<std::string> Mismatch() const override {
    if (auto failure = backend_.Failure())
      return "replay: " + *failure;
    // Tested after Failure, so a run that went wrong is reported by its cause and not as merely
    // incomplete.
    if (!backend_.Complete())
      return "replay: the program stopped early (" + backend_.Progress() + ")";
    return std::nullopt;
  }

 private:
  ReplayBackend backend_;
};

}  // namespace

namespace {

// The divisor in the variable `name` (decimal, 2 to kMaxTimeDivisor), else 1.
int DivisorFrom(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr)
    return 1;
  long divisor = 0;
  const char* end = value + std::strlen(value);
  const auto [stop, error] = std::from_chars(value, end, divisor);
  // The whole string must be the number: "50" gives 50, while "50x", "", "1", "-5" and "100001"
  // all give 1.
  return error == std::errc() && stop == end && divisor > 1 && divisor <= kMaxTimeDivisor
             ? static_cast<int>(divisor)
             : 1;
}

}  // namespace

int RigTimeDivisor(RigTimeVariable variable) {
  return DivisorFrom(variable == RigTimeVariable::kCommandLine
                         ? "TBR5400KD_CLI_TEST_TIME_DIVISOR"
                         : "TBR5400KD_UPDATER_TEST_TIME_DIVISOR");
}

int RigSystemTimeDivisor(RigTimeVariable variable) {
  return DivisorFrom(variable == RigTimeVariable::kCommandLine
                         ? "TBR5400KD_CLI_TEST_SYSTEM_TIME_DIVISOR"
                         : "TBR5400KD_UPDATER_TEST_SYSTEM_TIME_DIVISOR");
}

std::optional<std::string> ApplyRigFaultPlan(const std::string& plan, sim::DeviceConfig& config) {
  if (plan.empty())
    return std::nullopt;
  if (auto why = config.faults.Parse(plan))
    return "--sim-faults: " + *why;
  return std::nullopt;
}

std::optional<std::string> ApplyRigUnitCount(const std::string& count, int& units) {
  // More simulated units than a hub has ports tell nothing more.
  constexpr int kMaxUnits = 16;
  // Set before parsing, so the caller has 1 on failure too.
  units = 1;
  if (count.empty())
    return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), value);
  // from_chars skips no blanks and stops at the first odd character, so " 4" and "4x" are refused
  // along with "0" and "17".
  if (ec != std::errc{} || end != count.data() + count.size() || value < 1 || value > kMaxUnits)
    return "--sim-units must be 1 to " + std::to_string(kMaxUnits) + ", got '" + count + "'";
  units = value;
  return std::nullopt;
}

std::unique_ptr<RigDevice> OpenRigReplay(const std::string& file, std::string& error) {
  auto conversation = ReadConversationFile(file, error);
  if (!conversation) {
    error = "--replay: " + error;
    return nullptr;
  }
  return std::make_unique<ReplayDevice>(std::move(*conversation));
}

}  // namespace tbr
