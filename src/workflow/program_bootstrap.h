#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/timing.h"
#include "sim/device_config.h"
#include "workflow/test_rig.h"
#include "workflow/update_history.h"

namespace tbr {

class ConversationRecorder;
class HidBackend;

// How a program's command line chose its device.
struct ProgramDeviceOptions {
  // --simulate: this simulated device, in process, on the machine's clock.
  std::optional<sim::DeviceConfig> simulated;
  // With `simulated`: a file that keeps its version texts from one run to the next
  // (read at Start when it exists, written by SaveSimulatedState; empty: none).
  std::string simulatedStateFile;
  // --device ID: the one unit the program reaches (its id or serial number); empty: any.
  std::string unit;
  // The test rig's choices: a fault plan goes with `simulated`; a replay takes the
  // device's place (the programs' parsers never give both).
  RigDeviceChoice rig;
  // The test rig's environment variables that shrink every duration: with --simulate, and
  // against the system's devices (each its own).
  RigTimeVariable timeVariable = RigTimeVariable::kDesktop;
  // --record FILE: the whole conversation is written there (empty: not asked).
  std::string recordFile;
};

// Why a program cannot run: an option about the device that cannot be used (a usage
// error), or a --record file that cannot be written. `message` carries no program name.
struct BootstrapFailure {
  enum class Kind { kDeviceOption, kRecordFile };
  Kind kind;
  std::string message;
};

// What the three programs set up alike before they run: the device they reach (the
// system's HID devices, the simulated device of --simulate, or the test rig's replay),
// the durations that go with it, and the conversation with it, always kept (its newest
// events, for a failed update's record) and, with --record, written whole to a file.
class ProgramBootstrap {
 public:
  // `program` names the program in the conversation's header and in its update history
  // ("tbr5400kd-cli").
  explicit ProgramBootstrap(std::string program);
  ~ProgramBootstrap();
  ProgramBootstrap(const ProgramBootstrap&) = delete;
  ProgramBootstrap& operator=(const ProgramBootstrap&) = delete;

  // Chooses the device; call once, before the run.
  std::optional<BootstrapFailure> Start(const ProgramDeviceOptions& options);
  // Opens the --record file, if one was asked for: only once the program holds the
  // single-instance marker, so that a second instance never touches the file.
  std::optional<BootstrapFailure> StartRecording();

  // After a successful Start: the device as the program reaches it (through the
  // recorder, only the chosen unit when one was), and the durations to run on.
  HidBackend* Backend();
  // Every attached unit, the chosen one or not, unrecorded: for listing them.
  HidBackend& AllUnits();
  const Timing& ProgramTiming() const { return timing_; }
  ConversationRecorder& Recorder();
  // A new update history for the program, that keeps a failed attempt's conversation.
  std::shared_ptr<UpdateHistory> NewHistory() const;

  // After the run, one line each: the --record file failed on the way ("--record: ..."),
  // or the run did not match the replayed device ("replay: ...").
  std::optional<std::string> LateRecordError() const;
  std::optional<std::string> ReplayMismatch() const;
  // After the run: the simulated device's version texts written to its state file (why
  // not, when they cannot be; nothing without a state file).
  std::optional<std::string> SaveSimulatedState() const;

 private:
  struct Parts;
  const std::string program_;
  std::string recordFile_;
  Timing timing_ = Timing::Production();
  std::unique_ptr<Parts> parts_;
};

}  // namespace tbr
