#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "hid/hid_backend.h"
#include "sim/device_config.h"
#include "sim/device_memory.h"
#include "sim/firmware_receiver.h"
#include "sim/register_store.h"
#include "sim/report_codec.h"
#include "sim/sim_clock.h"
#include "sim/transcript.h"

namespace tbr::sim {

struct CommandEntry;
struct SimPort;

// The simulated TBR-5400KD, written from the device's side: it joins request reports,
// answers every command code from its register store, memory and version texts, leaves
// and re-appears on a mode switch, takes firmware in update mode, follows its fault plan
// and records a transcript. Attachments (in-process backend, umockdev pty) reach it
// through ports, one per open handle; every open handle gets a copy of every input
// report, as hidraw gives them. Thread-safe.
class SimulatedDevice {
 public:
  struct Presence {
    DeviceMode mode = DeviceMode::kAbsent;
    std::uint64_t appearance = 0;  // counts appearances on the bus
    std::uint16_t productId = 0;
  };

  SimulatedDevice(DeviceConfig config, std::shared_ptr<SimClock> clock);
  ~SimulatedDevice();
  SimulatedDevice(const SimulatedDevice&) = delete;
  SimulatedDevice& operator=(const SimulatedDevice&) = delete;

  // The USB side. Nothing while the device is absent.
  std::optional<Presence> CurrentPresence();
  // Waits (at most `timeoutMs` of real time, -1: without limit) until the device is
  // present in an appearance later than `after`.
  std::optional<Presence> WaitForAppearance(std::uint64_t after, int timeoutMs);
  // A handle on the given appearance; nullptr when that appearance is over.
  std::shared_ptr<SimPort> Attach(std::uint64_t appearance);
  // `report` is a whole HID report: report ID 0, then 64 bytes.
  HidIoResult Read(SimPort& port, std::span<std::uint8_t> report, int timeoutMs);
  HidIoResult Write(SimPort& port, std::span<const std::uint8_t> report, int timeoutMs);
  void Wake(SimPort& port);

  // Controls for tests and the program.
  DeviceMode Mode();
  void Unplug();               // vanish at once; pending answers and returns are lost
  void Plug(DeviceMode mode);  // appear (again) in the given mode
  void SendNotification(std::uint8_t subCode, std::uint8_t byte1, std::uint8_t byte2 = 0);
  void SendStream(std::uint8_t type, std::span<const std::uint8_t> data);
  void SendNotice(std::span<const std::uint8_t> frame);
  std::optional<VersionText> Version(std::uint8_t selector);
  // Presets a record that Get requests of `code` read (under `selector` and `key`).
  void SetRecord(std::uint16_t code, std::uint8_t selector, std::span<const std::uint8_t> key,
                 std::span<const std::uint8_t> record);
  std::vector<std::uint8_t> ReadMemory(std::uint16_t code, std::uint8_t selector,
                                       std::uint32_t address, std::size_t count);

  // The transcript (test-rig builds only: simulated_device_transcript.cpp).
  std::vector<TranscriptEntry> TranscriptEntries();
  std::string FormatTranscript();
  void ClearTranscript();
  // How many requests with this code the device has received.
  int CountRequests(std::uint16_t code);

 private:
  struct Reply {
    std::vector<std::uint8_t> frame;
    SimMillis delay{0};
    std::string note;
    // Runs once the answer is scheduled, with the time its last report goes out.
    std::function<void(SimMillis)> after;
  };
  using EventKey = std::pair<SimMillis, std::uint64_t>;

  void OnClockAdvanced();
  void PollLocked();
  void WaitLocked(std::unique_lock<std::mutex>& lock,
                  std::optional<std::chrono::steady_clock::time_point> deadline,
                  std::optional<SimMillis> wakeAt);
  // `bound` events die with the current appearance.
  void ScheduleLocked(SimMillis due, bool bound, std::function<void()> action);
  // Sends reports from `due` on (one per ms when pacing); returns when the last goes out.
  SimMillis EmitLocked(std::vector<Report> reports, TranscriptKind kind,
                       std::vector<std::uint8_t> recorded, std::string note, SimMillis due);
  SimMillis EmitFrameLocked(std::vector<std::uint8_t> frame, std::string note, SimMillis due);
  void EmitBurstLocked(const Fault& fault, SimMillis due);
  void DeliverLocked(const Report& report);
  void DepartLocked(bool graceful, std::string why, SimMillis t);
  void AppearLocked(DeviceMode mode, SimMillis t);
  void ScheduleReturnLocked(DeviceMode mode, SimMillis due);
  // Comes back in `mode` at `due` if file `until` exists by then, else looks again a
  // little later; after `giveUp` it comes back regardless, so a test cannot hang on it.
  void ScheduleHeldReturnLocked(DeviceMode mode, SimMillis due, std::string until,
                                SimMillis giveUp);

  void HandleReportLocked(std::span<const std::uint8_t, kReportSize> report, SimMillis t);
  void HandleFrameLocked(const std::vector<std::uint8_t>& frame, SimMillis t);
  Reply ProcessLocked(const FrameHeader& h, std::span<const std::uint8_t> payload, int blockIndex,
                      SimMillis t);
  struct Answers;
  // A request of the command catalogue, its kind and param checked.
  Reply ProcessCommandLocked(const CommandEntry& entry, const Answers& answers,
                             std::span<const std::uint8_t> payload);
  // The shapes of the catalogue with a payload: register records and block memory.
  Reply ProcessRecordLocked(const CommandEntry& entry, const Answers& answers,
                            std::span<const std::uint8_t> payload);
  Reply ProcessMemoryLocked(const CommandEntry& entry, const Answers& answers,
                            std::span<const std::uint8_t> payload);
  Reply ProcessTransferLocked(const FrameHeader& h, std::span<const std::uint8_t> payload,
                              int blockIndex, SimMillis t);
  Reply ProcessModeSwitchLocked(const FrameHeader& h);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<SimClock> clock_;
  int clockToken_ = 0;
  DeviceConfig config_;

  DeviceMode mode_ = DeviceMode::kAbsent;
  std::uint64_t appearance_ = 0;
  std::vector<std::weak_ptr<SimPort>> ports_;
  std::map<EventKey, std::function<void()>> events_;
  std::uint64_t nextEventSeq_ = 0;
  std::optional<SimMillis> lastInSlot_;
  std::optional<SimMillis> lastOutSlot_;

  RequestJoiner joiner_;
  RegisterStore registers_;
  std::map<std::pair<std::uint16_t, std::uint8_t>, DeviceMemory> memories_;
  FirmwareReceiver receiver_;
  std::optional<std::vector<std::uint8_t>> heldAnswer_;  // the "late" fault's answer
  Transcript transcript_;
};

}  // namespace tbr::sim
