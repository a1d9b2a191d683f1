/*
 * Sets up the device a program talks to and keeps the objects behind it alive. Start picks a
 * simulated device, a replay or the system's HID devices, then layers an optional unit filter and
 * a recorder over it, each holding a reference to the layer below. StartRecording later opens the
 * file whose path Start stored. After the run, the remaining methods report recording errors or
 * replay mismatches and save the simulated versions. Start must have succeeded before the backends
 * are used.
 */
#include "workflow/program_bootstrap.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "hid/hid_device.h"
#include "hid/unit_filter_backend.h"
#include "recording/conversation_recorder.h"
#include "recording/recording_backend.h"
#include "sim/in_process_backend.h"
#include "sim/sim_clock.h"
#include "workflow/conversation_on_failure.h"

namespace tbr {
namespace {

// A version text as the state file keeps it: up to its first zero byte.
std::string VersionTextString(const sim::VersionText& text) {
  std::string value;
  for (const std::uint8_t byte : text) {
    if (byte == 0)
      break;
    value.push_back(static_cast<char>(byte));
  }
  return value;
}

// The versions a simulated device's state file keeps ("0x00=1.00,0x21=1.05"), over the
// configured ones; a file not there yet is a device as configured.
std::optional<std::string> LoadSimulatedState(const std::string& path, sim::DeviceConfig& config) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return std::nullopt;
  std::string line;
  // Only the first line counts; an empty one leaves the configured versions as they are.
  std::getline(file, line);
  if (line.empty())
    return std::nullopt;
  if (auto why = sim::ParseVersions(line, &config.versions))
    return "--sim-state: " + path + ": " + *why;
  return std::nullopt;
}

}  // namespace

// Member order matters, since destruction runs backwards: the recording backend goes before the
// filter, the devices and the recorder it refers to.
struct ProgramBootstrap::Parts {
  explicit Parts(const std::string& program) : recorder(ProgramConversationHeader(program)) {}

  ConversationRecorder recorder;
  std::unique_ptr<sim::InProcessBackend> simulation;
  std::shared_ptr<sim::SimulatedDevice> simulatedDevice;
  std::string simulatedStateFile;
  std::vector<std::uint8_t> simulatedSelectors;
  std::unique_ptr<RigDevice> rigDevice;
  HidBackend* allUnits = nullptr;
  std::unique_ptr<UnitFilterBackend> chosenUnit;
  std::unique_ptr<RecordingBackend> recording;
};

ProgramBootstrap::ProgramBootstrap(std::string program)
    : program_(std::move(program)), parts_(std::make_unique<Parts>(program_)) {}

// Defined here, where Parts is complete, as unique_ptr needs the full type to delete it.
ProgramBootstrap::~ProgramBootstrap() = default;

std::optional<BootstrapFailure> ProgramBootstrap::Start(const ProgramDeviceOptions& options) {
  using Kind = BootstrapFailure::Kind;
  HidBackend* device = nullptr;  // nullptr: the system's HID devices
  if (options.simulated) {
    // A device that comes back in update mode after its usual short absence.
    sim::DeviceConfig config = *options.simulated;
    if (auto why = ApplyRigFaultPlan(options.rig.faultPlan, config))
      return BootstrapFailure{Kind::kDeviceOption, *why};
    // Several units, each with its own memory, alike at first.
    int unitCount = 1;
    if (auto why = ApplyRigUnitCount(options.rig.unitCount, unitCount))
      return BootstrapFailure{Kind::kDeviceOption, *why};
    const int divisor = RigTimeDivisor(options.timeVariable);
    if (divisor > 1) {
      timing_ = Timing::Shrunk(divisor);
      // The simulated absence shrinks with the host's waits but stays at least 1 ms: 2000 / 100
      // gives 20, while 5 / 10 would give 0 and becomes 1.
      config.modeSwitchDelay = std::max(sim::SimMillis(1), config.modeSwitchDelay / divisor);
    }
    if (!options.simulatedStateFile.empty()) {
      if (auto why = LoadSimulatedState(options.simulatedStateFile, config))
        return BootstrapFailure{Kind::kDeviceOption, *why};
      parts_->simulatedStateFile = options.simulatedStateFile;
      // Taken after the state file was merged in, so these selectors cover configured and loaded
      // versions alike. SaveSimulatedState writes them in this order.
      for (const auto& [selector, text] : config.versions)
        parts_->simulatedSelectors.push_back(selector);
    }
    // The state file starts every unit alike and keeps the first unit's versions.
    std::vector<std::shared_ptr<sim::SimulatedDevice>> units;
    for (int unit = 0; unit < unitCount; ++unit)
      units.push_back(
          std::make_shared<sim::SimulatedDevice>(config, std::make_shared<sim::SteadySimClock>()));
    // Kept before the list is moved into the backend; SaveSimulatedState reads the versions from
    // this unit.
    parts_->simulatedDevice = units.front();
    parts_->simulation = std::make_unique<sim::InProcessBackend>(std::move(units));
    device = parts_->simulation.get();
  }
  // Comes after the simulation, so a replay would replace both its device and its timing.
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

  parts_->allUnits = device != nullptr ? device : &HidDevice::DefaultBackend();
  HidBackend* reached = parts_->allUnits;
  // The filter sits on top of allUnits, which stays unfiltered so that AllUnits can still list
  // every unit.
  if (!options.unit.empty()) {
    parts_->chosenUnit = std::make_unique<UnitFilterBackend>(*parts_->allUnits, options.unit);
    reached = parts_->chosenUnit.get();
  }
  // The outermost layer, so the conversation holds what passes through the chosen unit's filter,
  // and listing through AllUnits stays out of it.
  parts_->recording = std::make_unique<RecordingBackend>(*reached, parts_->recorder);
  // Only remembered here; the file is not touched until StartRecording.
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

HidBackend& ProgramBootstrap::AllUnits() {
  return *parts_->allUnits;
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

std::optional<std::string> ProgramBootstrap::SaveSimulatedState() const {
  if (parts_->simulatedStateFile.empty() || !parts_->simulatedDevice)
    return std::nullopt;
  std::string line;
  for (const std::uint8_t selector : parts_->simulatedSelectors) {
    // Asked of the device now, not of the configuration, so versions changed by the run are the
    // ones saved. A selector without a version is left out.
    const std::optional<sim::VersionText> text = parts_->simulatedDevice->Version(selector);
    if (!text)
      continue;
    char name[8];
    std::snprintf(name, sizeof name, "0x%02X=", selector);
    // Builds the form LoadSimulatedState reads: selectors 0x00 and 0x21 give
    // "0x00=1.00,0x21=1.05", with a comma only between items.
    line += (line.empty() ? "" : ",") + std::string(name) + VersionTextString(*text);
  }
  std::ofstream file(parts_->simulatedStateFile, std::ios::binary | std::ios::trunc);
  file << line << "\n";
  // Pushes the buffered text out before the stream is tested; otherwise a full disk might show
  // only when the file closes, after success was returned.
  file.flush();
  if (!file)
    return "--sim-state: " + parts_->simulatedStateFile + " cannot be written";
  return std::nullopt;
}

std::optional<std::string> ProgramBootstrap::ReplayMismatch() const {
  return parts_->rigDevice ? parts_->rigDevice->Mismatch() : std::nullopt;
}

}  // namespace tbr
