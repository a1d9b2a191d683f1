#include "cli/test_rig.h"

#include <array>
#include <cstdlib>

#include "cli/hex_bytes.h"
#include "recording/conversation_reader.h"
#include "recording/replay_backend.h"
#include "sim/device_config.h"

namespace tbr::cli {
namespace {

constexpr char kFaultsOption[] = "--sim-faults";
// Read only with --simulate, so it can never hurry a real device.
constexpr char kTestTimingVariable[] = "TBR5400KD_CLI_TEST_TIME_DIVISOR";

constexpr auto kOptions = std::to_array<RigOption>({
    {kFaultsOption,
     "  --sim-faults PLAN    a fault plan for it, e.g. \"reject-start times=all\"\n"},
});

constexpr char kReplayOption[] = "--replay";
constexpr auto kDeviceOptions = std::to_array<RigOption>({
    {kReplayOption,
     "  --replay FILE        the device is the conversation recorded in FILE (--record),\n"
     "                       played back: the program must send what was recorded\n"},
});

class ReplayDevice : public RigDevice {
 public:
  explicit ReplayDevice(RecordedConversation conversation) : backend_(std::move(conversation)) {}

  HidBackend* Backend() override { return &backend_; }
  Timing HostTiming() const override { return ReplayBackend::HostTiming(); }
  std::optional<std::string> Mismatch() const override {
    if (auto failure = backend_.Failure())
      return "replay: " + *failure;
    if (!backend_.Complete())
      return "replay: the program stopped early (" + backend_.Progress() + ")";
    return std::nullopt;
  }

 private:
  ReplayBackend backend_;
};

}  // namespace

std::span<const RigOption> RigDeviceOptions() {
  return kDeviceOptions;
}

std::unique_ptr<RigDevice> CreateRigDevice(const std::map<std::string, std::string>& given,
                                           std::string& error) {
  const auto replay = given.find(kReplayOption);
  if (replay == given.end())
    return nullptr;
  auto conversation = ReadConversationFile(replay->second, error);
  if (!conversation) {
    error = std::string(kReplayOption) + ": " + error;
    return nullptr;
  }
  return std::make_unique<ReplayDevice>(std::move(*conversation));
}

std::span<const RigOption> RigSimulationOptions() {
  return kOptions;
}

std::optional<std::string> ApplyRigOptions(const std::map<std::string, std::string>& given,
                                           sim::DeviceConfig& config) {
  if (const auto faults = given.find(kFaultsOption); faults != given.end()) {
    if (auto why = config.faults.Parse(faults->second))
      return std::string(kFaultsOption) + ": " + *why;
  }
  return std::nullopt;
}

int RigTimeDivisor() {
  const char* value = std::getenv(kTestTimingVariable);
  if (value == nullptr)
    return 1;
  const auto divisor = ParseNumber(value, 100000);
  return divisor && *divisor > 0 ? static_cast<int>(*divisor) : 1;
}

}  // namespace tbr::cli
