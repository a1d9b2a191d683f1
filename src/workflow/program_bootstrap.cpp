#include "workflow/program_bootstrap.h"

#include <algorithm>

#include "hid/hid_device.h"
#include "recording/conversation_recorder.h"
#include "recording/recording_backend.h"
#include "sim/in_process_backend.h"
#include "sim/sim_clock.h"
#include "workflow/conversation_on_failure.h"

namespace tbr {

struct ProgramBootstrap::Parts {
  explicit Parts(const std::string& program) : recorder(ProgramConversationHeader(program)) {}

  ConversationRecorder recorder;
  std::unique_ptr<sim::InProcessBackend> simulation;
  std::unique_ptr<RigDevice> rigDevice;
  std::unique_ptr<RecordingBackend> recording;
};

ProgramBootstrap::ProgramBootstrap(std::string program)
    : program_(std::move(program)), parts_(std::make_unique<Parts>(program_)) {}

ProgramBootstrap::~ProgramBootstrap() = default;

std::optional<BootstrapFailure> ProgramBootstrap::Start(const ProgramDeviceOptions& options) {
  using Kind = BootstrapFailure::Kind;
  HidBackend* device = nullptr;  // nullptr: the system's HID devices
  if (options.simulated) {
    // A device that comes back in update mode after its usual short absence.
    sim::DeviceConfig config = *options.simulated;
    if (auto why = ApplyRigFaultPlan(options.rig.faultPlan, config))
      return BootstrapFailure{Kind::kDeviceOption, *why};
    const int divisor = RigTimeDivisor(options.timeVariable);
    if (divisor > 1) {
      timing_ = Timing::Shrunk(divisor);
      config.modeSwitchDelay = std::max(sim::SimMillis(1), config.modeSwitchDelay / divisor);
    }
    parts_->simulation =
        std::make_unique<sim::InProcessBackend>(std::make_shared<sim::SimulatedDevice>(
            std::move(config), std::make_shared<sim::SteadySimClock>()));
    device = parts_->simulation.get();
  }
  if (!options.rig.replayFile.empty()) {
    std::string error;
    parts_->rigDevice = OpenRigReplay(options.rig.replayFile, error);
    if (!parts_->rigDevice)
      return BootstrapFailure{Kind::kDeviceOption, error};
    device = parts_->rigDevice->Backend();
    timing_ = parts_->rigDevice->HostTiming();
  }
  if (device == nullptr) {
    // Only a test's emulated device is hurried, and only when the test asks for it.
    const int divisor = RigSystemTimeDivisor(options.timeVariable);
    if (divisor > 1)
      timing_ = Timing::Shrunk(divisor);
  }

  parts_->recording = std::make_unique<RecordingBackend>(
      device != nullptr ? *device : HidDevice::DefaultBackend(), parts_->recorder);
  recordFile_ = options.recordFile;
  return std::nullopt;
}

std::optional<BootstrapFailure> ProgramBootstrap::StartRecording() {
  if (recordFile_.empty())
    return std::nullopt;
  std::string error;
  if (!parts_->recorder.StartFile(recordFile_, error))
    return BootstrapFailure{BootstrapFailure::Kind::kRecordFile, "--record: " + error};
  return std::nullopt;
}

HidBackend* ProgramBootstrap::Backend() {
  return parts_->recording.get();
}

ConversationRecorder& ProgramBootstrap::Recorder() {
  return parts_->recorder;
}

std::shared_ptr<UpdateHistory> ProgramBootstrap::NewHistory() const {
  auto history = std::make_shared<UpdateHistory>(HistoryFolder(), program_);
  history->SetFailureDump(KeepConversationOnFailure(parts_->recorder));
  return history;
}

std::optional<std::string> ProgramBootstrap::LateRecordError() const {
  std::string error;
  if (parts_->recorder.FileFailed(error))
    return "--record: " + error;
  return std::nullopt;
}

std::optional<std::string> ProgramBootstrap::ReplayMismatch() const {
  return parts_->rigDevice ? parts_->rigDevice->Mismatch() : std::nullopt;
}

}  // namespace tbr
