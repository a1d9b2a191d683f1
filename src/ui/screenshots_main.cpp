// tbr5400kd-updater-screenshots: renders every dialog in each language to PNG files, on
// Qt's offscreen platform, for the README. Usage: tbr5400kd-updater-screenshots DIR
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include "app/product_data.h"
#include "app/ui_strings.h"
#include "common/device_ids.h"
#include "desktop/control_ids.h"
#include "fake_hid_backend.h"
#include "res/builtin_package.h"
#include "sim/in_process_backend.h"
#include "ui/about_dlg.h"
#include "ui/app_message_event.h"
#include "ui/dialog_units.h"
#include "ui/license_dlg.h"
#include "ui/main_dlg.h"
#include "ui/progress_dlg.h"
#include "workflow/updater_controller.h"

namespace {

using namespace std::chrono_literals;

// A UI language and the ending that its pictures carry in their file names.
struct Language {
  tbr::UiLanguage id;
  const char* suffix;
};

// The ids are the UiLanguage values handed to the dialogs; {1, "ja"} leads to main-ja.png,
// about-ja.png and so on.
constexpr Language kLanguages[] = {{0, "en"}, {1, "ja"}, {2, "zh"}};

// Pending events are handled before the grab, so that layout changes and posted messages show in
// the picture. The progress picture depends on this: its 40 percent report is still in the queue
// when Save is called. False when the PNG could not be written.
bool Save(QWidget& window, const QDir& dir, const QString& name) {
  QCoreApplication::processEvents();
  const QString path = dir.filePath(name);
  const bool saved = window.grab().save(path);
  std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
  return saved;
}

// Accepts the license that the main dialog opens modally.
void AcceptNextLicense() {
  // Must be called before the dialog's Create: the modal license blocks its caller, and only a
  // timer that is already queued can run inside the license's own event loop.
  QTimer::singleShot(0, [] {
    if (auto* license = qobject_cast<tbr::CLicenseDlg*>(QApplication::activeModalWidget())) {
      qobject_cast<QAbstractButton*>(tbr::FindControl(license, tbr::kIdAccept))->click();
      qobject_cast<QAbstractButton*>(tbr::FindControl(license, tbr::kIdOk))->click();
    } else {
      // No license is active yet, so another try is queued for a later turn of the event loop.
      AcceptNextLicense();
    }
  });
}

// Runs the event loop until `done` holds or a few seconds have passed.
template <typename Pred>
bool RunUntil(Pred done) {
  // Measured on the steady clock, so a change of the system time neither shortens nor prolongs the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    // Handles events for up to 10 ms, then `done` is asked again. It does not wait for new events,
    // so the loop keeps polling while the queue is empty.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The ordinary case: a simulated device with default settings, pictured once the window is ready.
// False when the window never gets there or the picture cannot be saved.
bool MainWindow(const Language& language, const QDir& dir) {
  auto device = std::make_shared<tbr::sim::SimulatedDevice>(
      tbr::sim::DeviceConfig{}, std::make_shared<tbr::sim::SteadySimClock>());
  // Declared before the dialog and so destroyed after it: the options hold only a plain pointer to
  // the backend.
  tbr::sim::InProcessBackend backend(device);
  tbr::MainDlgOptions options;
  options.language = language.id;
  options.product = tbr::BuiltInProductData();
  options.backend = &backend;
  options.package = [] { return tbr::BuiltinPackage(); };
  tbr::CUpdaterDlg dialog(options);
  AcceptNextLicense();
  // The ready status alone is not enough for the picture: the first installed-version label must
  // have its text too, or it could be saved blank.
  if (!dialog.Create() || !RunUntil([&] {
        return dialog.statusId() == tbr::kTextReady &&
               !dialog.installedVersionLabels().front()->text().isEmpty();
      })) {
    std::fprintf(stderr, "the main window did not become ready\n");
    return false;
  }
  return Save(dialog, dir, QStringLiteral("main-%1.png").arg(QLatin1String(language.suffix)));
}

// The main window with a device that is there but may not be opened by this user.
bool MainWindowNoAccess(const Language& language, const QDir& dir) {
  tbr::FakeHidBackend backend;
  // The device is listed but opening it fails, so the wait below is for the access text and not
  // for the ready status.
  backend.Add(tbr::kUsbVendorId, tbr::kProductIdNormal)
      .SetOpenError(tbr::HidOpenError::kPermissionDenied);
  tbr::MainDlgOptions options;
  options.language = language.id;
  options.product = tbr::BuiltInProductData();
  options.backend = &backend;
  options.package = [] { return tbr::BuiltinPackage(); };
  options.programDir = "/usr/bin";  // as installed by the package
  tbr::CUpdaterDlg dialog(options);
  AcceptNextLicense();
  if (!dialog.Create() ||
      !RunUntil([&] { return dialog.statusId() == tbr::kTextAccessPermission; })) {
    std::fprintf(stderr, "the main window did not show the access problem\n");
    return false;
  }
  return Save(dialog, dir, QStringLiteral("no-access-%1.png").arg(QLatin1String(language.suffix)));
}

// Saves the next modal message box, its details expanded, then closes it.
void SaveNextBox(const QDir& dir, const QString& name, bool* saved) {
  // `dir` and `name` are copied because the timer runs after this call has returned. `saved` stays
  // a pointer, so the caller's flag must live until the box has been answered.
  QTimer::singleShot(0, [dir, name, saved] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      SaveNextBox(dir, name, saved);
      return;
    }
    // The details are unfolded before Save, which lets the box take its new size before the grab.
    for (QAbstractButton* button : box->buttons()) {
      if (box->buttonRole(button) == QMessageBox::ActionRole) {
        button->click();  // "Show Details..."
      }
    }
    *saved = Save(*box, dir, name);
    // Ends the box's modal loop, so that the call that opened it can return.
    box->accept();
  });
}

// The main window after a failed update (the device refuses every block), and the box
// its Details... button opens.
bool MainWindowFailed(const Language& language, const QDir& dir) {
  tbr::sim::DeviceConfig config;
  config.modeSwitchDelay = 5ms;
  // The fault holds for block 0 at every attempt, so repeating the block cannot rescue the update.
  // A result from Parse counts as an error: without the fault there would be no failure to
  // picture.
  if (config.faults.Parse("reject-block block=0 times=all")) {
    return false;
  }
  auto device = std::make_shared<tbr::sim::SimulatedDevice>(
      config, std::make_shared<tbr::sim::SteadySimClock>());
  tbr::sim::InProcessBackend backend(device);
  tbr::MainDlgOptions options;
  options.language = language.id;
  options.product = tbr::BuiltInProductData();
  options.backend = &backend;
  options.package = [] { return tbr::BuiltinPackage(); };
  // The countdown and the probes shortened; the device answers at once anyway.
  options.timing = tbr::Timing::Shrunk(100);
  // These come after Shrunk, whose assignment replaces the whole timing. Report writes and default
  // commands get their production values back and the command timeout is not divided, so the
  // failure pictured comes from the refused block and not from a shortened limit.
  options.timing.reportWrite = tbr::Timing::Production().reportWrite;
  options.timing.defaultCommand = tbr::Timing::Production().defaultCommand;
  options.timing.commandTimeoutDivisor = 1;
  tbr::CUpdaterDlg dialog(options);
  AcceptNextLicense();
  if (!dialog.Create() || !RunUntil([&] { return dialog.statusId() == tbr::kTextReady; })) {
    std::fprintf(stderr, "the main window did not become ready\n");
    return false;
  }
  // Started through the controller, without a click on the button.
  dialog.controller().OnStart();
  // Waits only for the end of the update; the state compared here does not tell success from
  // failure.
  if (!RunUntil([&] { return dialog.controller().State() == tbr::DialogState::kFinished; })) {
    std::fprintf(stderr, "the update did not end\n");
    return false;
  }
  const QString suffix = QLatin1String(language.suffix);
  // Taken before the details box opens, so the first picture shows the window alone.
  bool ok = Save(dialog, dir, QStringLiteral("failed-%1.png").arg(suffix));
  bool boxSaved = false;
  // Queued first, because ShowFailureDetails returns only after its box is closed; by then the
  // timer has saved the picture and set boxSaved.
  SaveNextBox(dir, QStringLiteral("failed-details-%1.png").arg(suffix), &boxSaved);
  dialog.ShowFailureDetails();
  return ok && boxSaved;
}

}  // namespace

// Exit codes: 0 when every picture was written, 1 when the directory or a picture failed, 64 for a
// wrong call.
int main(int argc, char** argv) {
  // Has to happen before QApplication is constructed, which is when Qt picks its platform. A
  // platform already named in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  // Counted after QApplication has removed Qt's own options: with "-platform minimal DIR" only the
  // program name and DIR remain, so argc is 2.
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s DIR\n", argv[0]);
    return 64;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  // The path "." creates the directory itself along with missing parents, and succeeds when it
  // already exists.
  if (!dir.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }

  bool ok = true;
  for (const Language& language : kLanguages) {
    const QString suffix = QLatin1String(language.suffix);
    // The call stands left of &&, here and below, so one failure does not keep the remaining
    // pictures from being made; with `ok` first they would be skipped.
    ok = MainWindow(language, dir) && ok;
    ok = MainWindowNoAccess(language, dir) && ok;
    ok = MainWindowFailed(language, dir) && ok;

    tbr::CLicenseDlg license(language.id);
    license.show();
    ok = Save(license, dir, QStringLiteral("license-%1.png").arg(suffix)) && ok;

    tbr::CFirmUpProgressDlg progress(language.id);
    progress.Create();
    // Posted after Create, since a report without a window is ignored. The queue owns the event
    // and deletes it after delivery.
    QCoreApplication::postEvent(&progress,
                                new tbr::AppMessageEvent(tbr::kMsgUpdateProgress, 40, 0));
    ok = Save(progress, dir, QStringLiteral("progress-%1.png").arg(suffix)) && ok;
    progress.Destroy();

    tbr::CAboutDlg about(language.id, tbr::BuiltInProductData());
    about.show();
    ok = Save(about, dir, QStringLiteral("about-%1.png").arg(suffix)) && ok;
  }
  return ok ? 0 : 1;
}
