#include "workflow/updater_controller.h"

#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "app/system_guard.h"
#include "app/ui_strings.h"
#include "commands/device_command_table.h"
#include "common/device_ids.h"
#include "common/utf8.h"
#include "firmware/package.h"
#include "link/device_comm_app.h"
#include "link/result_code.h"
#include "workflow/desktop_exit_codes.h"
#include "workflow/device_state.h"
#include "workflow/device_watcher.h"
#include "workflow/firm_updater.h"
#include "workflow/post_gate.h"
#include "workflow/power_check.h"
#include "workflow/status_text.h"
#include "workflow/tick_source.h"
#include "workflow/update_history.h"
#include "workflow/update_verification.h"
#include "workflow/version_reader.h"
#include "workflow/version_text.h"

namespace tbr {

namespace {

constexpr int kSlotCount = static_cast<int>(kComponentKindCount);
// The "Current version" label shows this component's installed version, or the next
// one's while this one is already at the package's version (see the label's rule).
constexpr int kLabelKind = kKindUamc;
constexpr int kLabelFallbackKind = kKindFwup;
// A device just back may not answer every version query yet: a reading with unread
// versions is taken again (at the clock's pace, within the same wait) this many times.
constexpr int kVerifyReadings = 3;

// Why a package from a file cannot be used, or empty when it can: it must be whole (the
// verdict `info` prints), since writing only the first images of a damaged file would pass
// off part of a package as the whole.
std::string PackageFileProblem(const Package& package) {
  const PackageVerdict& verdict = package.Verdict();
  return verdict.whole ? std::string() : "not a whole package: " + verdict.problem;
}

bool HasNoBytes(const std::shared_ptr<const Package>& package) {
  return !package || package->Bytes().empty();
}

const ComponentSlots kNoSlots{};

}  // namespace

struct UpdaterController::Impl {
  Impl(UpdaterView& v, MessageSink& sink, const Timing& t, HidBackend* backend,
       const WatcherFactory& makeWatcher)
      : view(v),
        timing(t),
        gate(std::make_shared<PostGate>(&sink)),
        channel(std::make_shared<CDeviceCommApp>(DeviceCommandTable(), t, backend)),
        watcher(makeWatcher ? makeWatcher(t, backend)
                            : std::make_shared<CDeviceWatcher>(t, backend)),
        updater(std::make_shared<CFirmUpdater>(t)),
        platformGuard(MakePlatformSystemGuard(t.systemBusCall)),
        guard(platformGuard.get()) {}

  UpdaterView& view;
  const Timing timing;
  std::shared_ptr<PostGate> gate;
  std::shared_ptr<CDeviceCommApp> channel;
  // The package as loaded (parsed once; its slots point into its bytes), and the file it
  // came from (empty for the built-in package).
  std::shared_ptr<const Package> loaded;
  std::string packageFile;
  std::shared_ptr<CDeviceWatcher> watcher;
  std::shared_ptr<CFirmUpdater> updater;
  InstalledVersions installed;
  // The background reading of the connected device's versions (none once they are in),
  // and the connection's generation: every connect and disconnect starts a new one, so a
  // reading that lost its device never lands on the window.
  bool backgroundReads = false;
  std::shared_ptr<VersionReader> reader;
  std::uintptr_t generation = 0;
  std::unique_ptr<SystemGuard> platformGuard;
  SystemGuard* guard;
  bool powerCheck = true;
  // Held from the update thread's start until its end is handled; when none could be
  // had, why.
  std::unique_ptr<SleepBlock> sleepBlock;
  std::string noSleepBlockReason;

  DialogState state = DialogState::kCreated;
  int statusId = 0;
  bool startEnabled = false;
  int lastResult = 0;
  DeviceAccessProblem access = DeviceAccessProblem::kNone;
  int units = 0;  // as the watcher last counted them (only counts of several are told)
  int connectedMode = kDeviceStateAbsent;

  // The update history (the package's identity is taken when an attempt begins), and the
  // versions read back after the last attempt until they are written.
  std::shared_ptr<UpdateHistory> history;
  bool simulated = false;
  bool awaitingAfter = false;
  std::optional<ComponentVersions> pendingAfter;
  std::string lastRecording;

  // The wait for the device after a written update.
  TickSource verifyClock;
  std::chrono::steady_clock::time_point verifyStarted;
  int verifyReadings = 0;
  bool verifyUnread = false;

  const ComponentSlots& Slots() const { return loaded ? loaded->Slots() : kNoSlots; }
  void ReportHistoryProblem() {
    const std::string problem = history->TakeProblem();
    if (!problem.empty())
      view.ShowHistoryProblem(problem);
  }
  void BeginAttempt() {
    if (!history)
      return;
    AttemptStart start;
    if (loaded)
      start.package = IdentifyPackage(loaded->Bytes(), packageFile);
    start.vendorId = kUsbVendorId;
    start.productId = connectedMode == kDeviceStateUpdate ? kProductIdUpdate : kProductIdNormal;
    start.simulated = simulated;
    for (int k = 0; k < kSlotCount; ++k) {
      start.before[k] = ToUtf8(installed[k]);
      const ComponentSlot& slot = Slots()[k];
      start.packageVersions[k] = slot.Filled() ? ToUtf8(slot.packageVersion) : "";
    }
    awaitingAfter = false;
    pendingAfter.reset();
    history->BeginAttempt(start);
    ReportHistoryProblem();
  }
  void EndAttempt(std::optional<int> resultCode, const UpdateDetail& detail = {}) {
    lastRecording.clear();
    if (!history)
      return;
    const bool verified = resultCode == kResultOk && detail.IsEmpty();
    const bool unchecked =
        detail.step == UpdateStep::kVerify && detail.verify.problem == VerifyProblem::kClosed;
    const int textId = verified ? kTextUpdated : unchecked ? kTextNotVerified : kTextUpdateFailed;
    std::string verifyReason;
    if (!resultCode)
      verifyReason = "the update did not start";
    else if (*resultCode != kResultOk)
      verifyReason = "the update failed with result " + std::to_string(*resultCode);
    else if (!verified)
      verifyReason = DetailReason(detail, kUiEnglish);
    lastRecording = history->EndAttempt({resultCode, LoadUiString(textId, kUiEnglish),
                                         DetailJson(detail), noSleepBlockReason.empty(),
                                         noSleepBlockReason, verified, verifyReason});
    ReportHistoryProblem();
    awaitingAfter = resultCode.has_value();
  }
  // The program goes while the versions wait to be verified: recorded as not verified.
  void AbandonVerification() {
    if (state != DialogState::kVerifying)
      return;
    verifyClock.Stop();
    lastDetail = UpdateDetail{};
    lastDetail.step = UpdateStep::kVerify;
    lastDetail.verify.problem = VerifyProblem::kClosed;
    EndAttempt(kResultOk, lastDetail);
  }
  // The versions read in normal mode after an attempt: written once every component of
  // the package answers (a device just back may not yet); the last reading otherwise
  // when the controller goes.
  void NoteVersionsAfter() {
    if (!history || !awaitingAfter || state != DialogState::kFinished ||
        connectedMode != kDeviceStateNormal) {
      return;
    }
    ComponentVersions after;
    bool complete = true;
    for (int k = 0; k < kSlotCount; ++k) {
      after[k] = ToUtf8(installed[k]);
      complete = complete && !(Slots()[k].Filled() && installed[k] == L"---");
    }
    pendingAfter = after;
    if (complete)
      WriteVersionsAfter();
  }
  void WriteVersionsAfter() {
    if (!history || !awaitingAfter || !pendingAfter)
      return;
    history->RecordVersionsAfter(*pendingAfter);
    ReportHistoryProblem();
    awaitingAfter = false;
    pendingAfter.reset();
  }
  UpdateDetail lastDetail;

  // False when no worker could be had (the caller then reads at once).
  bool StartVersionReader() {
    reader = std::make_shared<VersionReader>(channel, gate, ++generation, timing.threadStop);
    if (reader->Start("VersionReader", 0))
      return true;
    reader.reset();
    return false;
  }
  // The reading stops after its query in flight; a result it still posts is stale.
  void DropVersionReader() {
    ++generation;
    if (!reader)
      return;
    reader->Cancel();
    // Closing waits for the query in flight (a device that has gone ends it at once);
    // after it, any query would find no link, so the join below is quick.
    channel->SetConnected(false);
    channel->Close();
    reader->Stop(timing.threadStop);
    reader.reset();
  }

  void BlockSleep() {
    SleepBlockOutcome outcome = guard->BlockSleep();
    sleepBlock = std::move(outcome.block);
    noSleepBlockReason = sleepBlock ? std::string() : outcome.reason;
    if (!sleepBlock) {
      if (noSleepBlockReason.empty())
        noSleepBlockReason = "no reason given";
      view.ShowNoSleepBlock(noSleepBlockReason);
    }
  }

  int FilledSlots() const {
    int filled = 0;
    for (const ComponentSlot& slot : Slots())
      filled += slot.Filled() ? 1 : 0;
    return filled;
  }
  bool FollowsDevice() const {
    return state == DialogState::kStarting || state == DialogState::kReady;
  }
  void SetStatus(int id) {
    statusId = id;
    view.SetStatusText(id);
  }
  // The status for no device: the access problem's text while there is one, else 4001.
  void ShowNoDevice() {
    const int accessText = AccessStatusText(access);
    SetStatus(accessText != 0 ? accessText : kTextConnectDevice);
  }
  bool SeveralUnits() const { return units > 1; }
  // Where the window follows the device: with several units attached it says so and
  // Start stays off, whatever their modes.
  void ShowSeveralUnits() {
    SetStatus(kTextSeveralUnits);
    SetStartEnabled(false);
  }
  bool StartWatcher() {
    watcher->SetAccessCallback(OnDeviceAccessChanged, gate.get());
    watcher->SetUnitCountCallback(OnUnitCountChanged, gate.get());
    return StartDeviceWatcher(*watcher, OnDeviceStateChanged, gate.get());
  }
  void SetStartEnabled(bool enabled) {
    startEnabled = enabled;
    view.SetStartEnabled(enabled);
  }
  // The box comes first: while it is open the window still follows the device, so the
  // status line keeps telling the truth about it.
  void Fail(int textId, int exitCode, const std::string& details = {}) {
    if (details.empty()) {
      view.ShowErrorBox(textId);
    } else {
      view.ShowErrorDetails(textId, details);
    }
    Close(exitCode);
  }
  // The update did not start: the outcome says why, for every view and the history.
  void NotStarted(int reasonTextId) {
    lastDetail = UpdateDetail{};
    lastDetail.step = UpdateStep::kStart;
    lastDetail.startText = reasonTextId;
  }
  void FailWithReason(int textId, int exitCode, int reasonTextId) {
    NotStarted(reasonTextId);
    view.ShowErrorReason(textId, reasonTextId);
    Close(exitCode);
  }
  void Close(int exitCode) {
    state = DialogState::kClosing;
    view.PostQuit(exitCode);
  }
  bool AnyComponentNeedsUpdate() const {
    for (int k = 0; k < kSlotCount; ++k) {
      const ComponentSlot& slot = Slots()[k];
      if (slot.Filled() &&
          NeedsUpdate(ParseVersionText(installed[k]), ParseVersionText(slot.packageVersion))) {
        return true;
      }
    }
    return false;
  }
  UpdateRequest BuildRequest() const {
    UpdateRequest request;
    for (const ComponentSlot& slot : Slots()) {
      // The entry shares the package's bytes, so a package dropped meanwhile cannot
      // release what the update reads.
      if (slot.Filled())
        request.entries[request.count++] =
            ComponentEntry{slot.image, slot.size, OnUpdateProgress, updater.get()};
    }
    request.target = gate;
    request.message = kMsgUpdateFinished;
    return request;
  }
};

UpdaterController::UpdaterController(UpdaterView& view, MessageSink& sink, const Timing& timing,
                                     HidBackend* backend, const WatcherFactory& makeWatcher)
    : impl_(std::make_unique<Impl>(view, sink, timing, backend, makeWatcher)) {}

UpdaterController::~UpdaterController() {
  impl_->AbandonVerification();
  impl_->verifyClock.Stop();
  impl_->WriteVersionsAfter();
  impl_->watcher->Shutdown();
  impl_->DropVersionReader();
  impl_->updater->Stop(impl_->timing.threadStop);
  // An update abandoned at the stop time-out still holds the channel's lock inside a
  // command; closing would wait for it. Its own references keep the channel alive, and
  // the updater closes it when the run ends.
  if (!impl_->updater->IsWorkerAlive()) {
    impl_->updater->CloseChannel();
    impl_->channel->SetConnected(false);
    impl_->channel->Close();
  }
  impl_->gate->Close();
}

void UpdaterController::SetHistory(std::shared_ptr<UpdateHistory> history, bool simulated) {
  impl_->history = std::move(history);
  impl_->simulated = simulated;
}

void UpdaterController::SetSystemGuard(SystemGuard& guard) {
  impl_->guard = &guard;
}

void UpdaterController::SetPowerCheck(bool check) {
  impl_->powerCheck = check;
}

void UpdaterController::SetBackgroundVersionReads(bool background) {
  impl_->backgroundReads = background;
}

void UpdaterController::BeginStartUp() {
  for (std::wstring& text : impl_->installed)
    text.clear();
  impl_->loaded.reset();
  impl_->state = DialogState::kStarting;
  impl_->statusId = 0;
}

void UpdaterController::LicenseDeclined() {
  impl_->state = DialogState::kClosing;
  impl_->view.PostQuit(kExitClosed);
}

bool UpdaterController::CompleteStartUp(std::shared_ptr<const Package> package,
                                        const std::string& fileName) {
  impl_->loaded.reset();
  if (!fileName.empty()) {
    const std::string problem = HasNoBytes(package) ? std::string("no firmware image at its start")
                                                    : PackageFileProblem(*package);
    if (!problem.empty()) {
      RefusePackageFile(fileName, problem);
      return false;
    }
  }
  if (HasNoBytes(package) || package->SplitResult() == 0) {
    impl_->Fail(kTextPackageFailed, kExitFailed);
    return false;
  }
  impl_->loaded = std::move(package);
  impl_->packageFile = fileName;
  ShowPackageVersions();
  if (!impl_->StartWatcher()) {
    impl_->Fail(kTextDeviceNotFound, kExitFailed);
    return false;
  }
  impl_->state = DialogState::kReady;
  return true;
}

void UpdaterController::RefusePackageFile(const std::string& fileName, const std::string& problem) {
  impl_->Fail(kTextPackageFailed, kExitFailed, fileName + ": " + problem);
}

bool UpdaterController::LoadPackage(std::shared_ptr<const Package> package,
                                    const std::string& fileName) {
  if (impl_->state == DialogState::kUpdating || impl_->state == DialogState::kVerifying ||
      impl_->state == DialogState::kClosing) {
    return false;
  }
  std::string problem = HasNoBytes(package) ? std::string("no firmware image at its start")
                                            : PackageFileProblem(*package);
  if (problem.empty() && package->SplitResult() == 0) {
    problem = "no image in it validates";
  }
  if (!problem.empty()) {
    if (fileName.empty()) {
      impl_->view.ShowErrorBox(kTextPackageFailed);
    } else {
      impl_->view.ShowErrorDetails(kTextPackageFailed, fileName + ": " + problem);
    }
    return false;
  }
  impl_->loaded = std::move(package);
  impl_->packageFile = fileName;
  ShowPackageVersions();
  RefreshInstalledVersionLabel(false);
  return true;
}

void UpdaterController::OnCancelButton() {
  impl_->AbandonVerification();
  impl_->state = DialogState::kClosing;
  impl_->view.PostQuit(kExitClosed);
}

void UpdaterController::OnCloseCommand() {
  if (impl_->state == DialogState::kUpdating)
    return;
  OnCancelButton();
}

void UpdaterController::OnWindowDestroyed() {
  impl_->AbandonVerification();
  impl_->state = DialogState::kClosing;
  impl_->view.HideProgress();
  impl_->watcher->Shutdown();
  DisconnectDevice();
}

bool UpdaterController::HandleMessage(std::uint32_t message, std::intptr_t wParam,
                                      std::intptr_t /*lParam*/) {
  switch (message) {
    case kMsgDeviceState:
      OnDeviceStateMessage(static_cast<std::int32_t>(wParam));
      return true;
    case kMsgDeviceAccess:
      OnDeviceAccessMessage(static_cast<DeviceAccessProblem>(wParam));
      return true;
    case kMsgUnitCount:
      OnUnitCountMessage(static_cast<int>(wParam));
      return true;
    case kMsgUpdateFinished:
      OnUpdateFinished(static_cast<std::int32_t>(wParam));
      return true;
    case kMsgInstalledVersions:
      OnInstalledVersionsMessage(static_cast<std::uintptr_t>(wParam));
      return true;
    case kMsgVerifyTick:
      CheckVerification(true);
      return true;
    case kMsgLinkNotification:
      return true;
    default:
      return false;
  }
}

void UpdaterController::OnDeviceStateMessage(std::int32_t newState) {
  if (newState == kDeviceStateAbsent) {
    DisconnectDevice();
    if (impl_->FollowsDevice()) {
      if (impl_->SeveralUnits()) {
        impl_->ShowSeveralUnits();
      } else {
        impl_->ShowNoDevice();
        impl_->SetStartEnabled(false);
      }
    }
    RefreshInstalledVersionLabel(true);
    return;
  }
  ConnectDevice(newState);
  // A reading under way (this connection's, or the one before, when the device was
  // reported again) brings the versions, and the status and Start with them.
  if (!impl_->reader)
    ShowConnectedDevice();
}

void UpdaterController::OnInstalledVersionsMessage(std::uintptr_t generation) {
  Impl& d = *impl_;
  if (!d.reader || d.reader->Generation() != generation || generation != d.generation)
    return;
  d.installed = d.reader->Versions();
  // It posted as its last act: the join is immediate.
  d.reader->Stop(d.timing.threadStop);
  d.reader.reset();
  d.NoteVersionsAfter();
  ShowConnectedDevice();
}

void UpdaterController::ShowConnectedDevice() {
  if (impl_->FollowsDevice()) {
    if (impl_->SeveralUnits()) {
      impl_->ShowSeveralUnits();
    } else {
      impl_->SetStatus(kTextReady);
      impl_->SetStartEnabled(true);
    }
  }
  RefreshInstalledVersionLabel(false);
  CheckVerification(false);
}

void UpdaterController::OnUnitCountMessage(int units) {
  Impl& d = *impl_;
  const bool wasSeveral = d.SeveralUnits();
  d.units = units;
  if (!d.FollowsDevice())
    return;
  if (d.SeveralUnits()) {
    d.ShowSeveralUnits();
  } else if (wasSeveral) {
    // Back to what the device's state alone shows.
    const std::int32_t state = DeviceState().load();
    if (state == kDeviceStateNormal || state == kDeviceStateUpdate) {
      // A reading under way brings the status and Start with the versions.
      if (!d.reader)
        ShowConnectedDevice();
    } else {
      d.ShowNoDevice();
      d.SetStartEnabled(false);
    }
  }
}

void UpdaterController::OnDeviceAccessMessage(DeviceAccessProblem problem) {
  Impl& d = *impl_;
  d.access = problem;
  if (!d.FollowsDevice())
    return;
  // Only where "no device" is shown: a device that opened has its own status.
  if (d.statusId != kTextConnectDevice && !IsAccessStatusText(d.statusId))
    return;
  const int accessText = AccessStatusText(problem);
  const int wanted = accessText != 0 ? accessText : kTextConnectDevice;
  if (wanted != d.statusId)
    d.SetStatus(wanted);
}

void UpdaterController::OnUpdateFinished(std::int32_t resultCode) {
  Impl& d = *impl_;
  d.state = DialogState::kFinished;
  d.lastResult = resultCode;
  d.updater->Stop(d.timing.threadStop);
  d.lastDetail = d.updater->LastDetail();
  if (resultCode != kResultOk)
    d.EndAttempt(resultCode, d.lastDetail);
  d.sleepBlock.reset();
  d.updater->CloseChannel();
  d.updater->ClearRequest();
  RefreshInstalledVersionLabel(true);
  DisconnectDevice();
  if (resultCode == kResultOk) {
    // The device restarts with what was written: it is not called updated before it
    // reads back the package's versions.
    d.state = DialogState::kVerifying;
    d.verifyStarted = std::chrono::steady_clock::now();
    d.verifyReadings = 0;
    d.verifyUnread = false;
    d.SetStatus(kTextVerifying);
    d.verifyClock.Start(d.gate, kMsgVerifyTick, d.timing.updateModePoll);
  }
  // The watcher probed on through the update: a device already back in normal mode was
  // reported while the update still held the channel, and nothing more would come.
  if (!d.StartWatcher())
    d.watcher->ReportNormalModeAgain();
  d.view.HideProgress();
  if (resultCode != kResultOk) {
    ShowOutcome(resultCode);
    return;
  }
  d.SetStartEnabled(false);  // hiding the progress enabled it again
}

void UpdaterController::CheckVerification(bool tick) {
  Impl& d = *impl_;
  if (d.state != DialogState::kVerifying)
    return;
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - d.verifyStarted);
  const bool late = waited >= d.timing.waitUpdateMode;
  // Back, with its versions in (a background reading brings them later).
  const bool back = d.connectedMode == kDeviceStateNormal && d.channel->IsConnected() && !d.reader;
  if (!back) {
    if (!late)
      return;
    d.lastDetail = UpdateDetail{};
    d.lastDetail.step = UpdateStep::kVerify;
    d.lastDetail.verify.problem = VerifyProblem::kNotBack;
    d.lastDetail.verify.waitedMs = static_cast<std::uint32_t>(waited.count());
    ShowOutcome(kResultOk);
    return;
  }
  if (tick) {
    if (!d.verifyUnread)
      return;  // the reading on connecting is still to come
    d.verifyUnread = false;
    // A window reads in the background; its versions come back through here.
    if (d.backgroundReads && d.StartVersionReader())
      return;
    ReadInstalledVersions();
  }
  ++d.verifyReadings;
  std::array<bool, kComponentKindCount> written{};
  ComponentVersions installed;
  ComponentVersions package;
  for (int k = 0; k < kSlotCount; ++k) {
    written[k] = d.Slots()[k].Filled();
    installed[k] = ToUtf8(d.installed[k]);
    package[k] = written[k] ? ToUtf8(d.Slots()[k].packageVersion) : std::string();
  }
  const std::vector<VersionMismatch> mismatches = FindMismatches(written, installed, package);
  if (!mismatches.empty() && AnyUnread(mismatches) && d.verifyReadings < kVerifyReadings && !late) {
    d.verifyUnread = true;
    return;
  }
  d.lastDetail = UpdateDetail{};
  if (!mismatches.empty()) {
    d.lastDetail.step = UpdateStep::kVerify;
    d.lastDetail.verify.problem = VerifyProblem::kMismatch;
    d.lastDetail.verify.kind = mismatches.front().kind;
    d.lastDetail.verify.installed = mismatches.front().installed;
    d.lastDetail.verify.package = mismatches.front().package;
  }
  ShowOutcome(kResultOk);
}

void UpdaterController::ShowOutcome(int resultCode) {
  Impl& d = *impl_;
  d.verifyClock.Stop();
  d.state = DialogState::kFinished;
  const bool verified = resultCode == kResultOk && d.lastDetail.IsEmpty();
  if (resultCode == kResultOk)
    d.EndAttempt(resultCode, d.lastDetail);
  d.NoteVersionsAfter();
  RefreshInstalledVersionLabel(false);
  d.view.BringToFront();
  d.statusId = verified ? kTextUpdated : kTextUpdateFailed;
  d.startEnabled = false;
  d.view.ShowResultDetail(d.lastDetail, d.lastRecording);
  d.view.ShowResult(resultCode, verified);
}

void UpdaterController::OnStart() {
  Impl& d = *impl_;
  // Until the versions are in, nothing can be decided (and Start is off).
  if (d.state != DialogState::kReady || d.reader || d.SeveralUnits())
    return;
  if (d.FilledSlots() == 0) {
    // Nothing to write: neither the device nor the progress window is touched.
    d.NotStarted(kTextStartNoImage);
    d.view.ShowErrorReason(kTextUpdateFailed, kTextStartNoImage);
    return;
  }
  if (d.powerCheck) {
    const PowerState power = d.guard->ReadPowerState();
    if (BatteryTooLowToStart(power)) {
      d.view.ShowBatteryLow(power.batteryPercent);
      return;
    }
  }
  if (!d.AnyComponentNeedsUpdate()) {
    const bool confirmed = d.view.AskNoUpdateNeeded();
    if (!confirmed || DeviceState().load() == kDeviceStateAbsent ||
        d.state == DialogState::kClosing) {
      return;
    }
  }
  int reason = kTextStartNoProgress;
  if (d.view.ShowProgress()) {
    reason = kTextStartStillRunning;
    if (!d.updater->HoldsThread() && !d.updater->IsWorkerAlive()) {
      d.updater->SetChannel(d.channel);
      d.updater->SetRequest(d.BuildRequest());
      // The start line goes first, so that an update that is killed still leaves it.
      d.BeginAttempt();
      d.BlockSleep();
      if (d.updater->Start("CFirmUpdater", 0)) {
        d.lastDetail = UpdateDetail{};
        d.state = DialogState::kUpdating;
        d.SetStatus(kTextUpdating);
        return;
      }
      reason = kTextStartNoThread;
      d.sleepBlock.reset();
      d.NotStarted(reason);
      d.EndAttempt(std::nullopt, d.lastDetail);
      d.updater->Stop(d.timing.threadStop);
      d.updater->CloseChannel();
      d.updater->ClearRequest();
    }
    d.view.HideProgress();
  }
  d.FailWithReason(kTextUpdateFailed, kExitFailed, reason);
}

bool UpdaterController::ConnectDevice(int mode) {
  // Opening, and the six version queries when read at once, may take the commands'
  // time-outs.
  struct Busy {
    explicit Busy(UpdaterView& v) : view(v) { view.SetBusy(true); }
    ~Busy() { view.SetBusy(false); }
    UpdaterView& view;
  } busy(impl_->view);
  if (!impl_->channel->Open(mode))
    return false;
  impl_->connectedMode = mode;
  if (!impl_->backgroundReads || !impl_->StartVersionReader())
    ReadInstalledVersions();
  return true;
}

void UpdaterController::DisconnectDevice() {
  impl_->DropVersionReader();
  impl_->connectedMode = kDeviceStateAbsent;
  impl_->channel->SetConnected(false);
  impl_->channel->Close();
  for (std::wstring& text : impl_->installed)
    text.clear();
}

void UpdaterController::ReadInstalledVersions() {
  impl_->installed = ReadInstalledVersionTexts(*impl_->channel);
  impl_->NoteVersionsAfter();
}

bool UpdaterController::VersionsPending() const {
  return impl_->reader != nullptr;
}

void UpdaterController::ShowPackageVersions() {
  for (const ComponentSlot& slot : impl_->Slots()) {
    if (!slot.Filled())
      continue;
    impl_->view.SetPackageVersionLabel(ToUtf8(slot.packageVersion));
    return;
  }
}

void UpdaterController::RefreshInstalledVersionLabel(bool clear) {
  Impl& d = *impl_;
  if (clear) {
    for (std::wstring& text : d.installed)
      text.clear();
  }
  const ComponentSlot& labelSlot = d.Slots()[kLabelKind];
  const ComponentSlot& fallback = d.Slots()[kLabelFallbackKind];
  if (!labelSlot.Filled())
    return;
  const std::wstring* shown = &d.installed[kLabelKind];
  if (fallback.Filled() &&
      ParseVersionText(d.installed[kLabelKind]) == ParseVersionText(labelSlot.packageVersion) &&
      ParseVersionText(d.installed[kLabelFallbackKind]) !=
          ParseVersionText(fallback.packageVersion)) {
    shown = &d.installed[kLabelFallbackKind];
  }
  d.view.SetInstalledVersionLabel(ToUtf8(*shown));
}

DialogState UpdaterController::State() const {
  return impl_->state;
}
int UpdaterController::StatusId() const {
  return impl_->statusId;
}
bool UpdaterController::StartEnabled() const {
  return impl_->startEnabled;
}

std::string UpdaterController::InstalledVersion(int kind) const {
  if (kind < 0 || kind >= kSlotCount)
    return {};
  return ToUtf8(impl_->installed[kind]);
}

std::string UpdaterController::PackageVersion(int kind) const {
  if (kind < 0 || kind >= kSlotCount)
    return {};
  return ToUtf8(impl_->Slots()[kind].packageVersion);
}

bool UpdaterController::SlotFilled(int kind) const {
  return kind >= 0 && kind < kSlotCount && impl_->Slots()[kind].Filled();
}

std::uint32_t UpdaterController::SlotSize(int kind) const {
  return SlotFilled(kind) ? impl_->Slots()[kind].size : 0;
}

UpdateActivity UpdaterController::Activity() const {
  const CFirmUpdater& updater = *impl_->updater;
  return UpdateActivity{updater.Phase(), updater.CountdownStepsDone(), updater.CurrentIndex(),
                        updater.Total(), updater.EntriesStarted(),     updater.EntryProgress()};
}

int UpdaterController::LastResult() const {
  return impl_->lastResult;
}

const UpdateDetail& UpdaterController::LastDetail() const {
  return impl_->lastDetail;
}
const std::string& UpdaterController::LastRecording() const {
  return impl_->lastRecording;
}
bool UpdaterController::ChannelConnected() const {
  return impl_->channel->IsConnected();
}
DeviceAccessProblem UpdaterController::AccessProblem() const {
  return impl_->access;
}

}  // namespace tbr
