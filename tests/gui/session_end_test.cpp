// SIGTERM and SIGHUP during an update: the update runs to its end, then the program ends
// with the update's outcome.
#include <QAbstractButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>

#include "app/product_data.h"
#include "desktop/control_ids.h"
#include "gui_test_support.h"
#include "res/builtin_package.h"
#include "sim/in_process_backend.h"
#include "ui/dialog_units.h"
#include "ui/license_dlg.h"
#include "ui/updater_app.h"
#include "workflow/updater_controller.h"

namespace tbr {
namespace {

using namespace std::chrono_literals;

struct SessionEndCase {
  const char* name;
  int signalNumber;
  const char* faults;  // besides the device staying away after the mode switch
  int exitCode;
  int imagesClosed;
};

class SessionEndTest : public ::testing::TestWithParam<SessionEndCase> {};

// The signal comes while the device is away between its two modes, and the device comes
// back only once the program has deferred it: no step depends on how fast anything runs.
TEST_P(SessionEndTest, DeferredUntilTheUpdateEndsThenTheProgramEndsWithItsOutcome) {
  const SessionEndCase& c = GetParam();
  sim::DeviceConfig config;
  config.modeSwitchDelay = 5ms;
  ASSERT_FALSE(config.faults.Parse(std::string("no-return;") + c.faults));
  auto device =
      std::make_shared<sim::SimulatedDevice>(config, std::make_shared<sim::SteadySimClock>());
  sim::InProcessBackend backend(device);

  MainDlgOptions options;
  options.product = BuiltInProductData();
  options.timing.probeInterval = 2ms;
  options.timing.countdownStep = 1ms;
  options.timing.updateModePoll = 1ms;
  options.backend = &backend;
  options.simulated = true;
  options.package = [] { return BuiltinPackage(); };
  CUpdaterApp app(options);

  test::OnNextModal([](QWidget* modal) {
    auto* license = qobject_cast<CLicenseDlg*>(modal);
    ASSERT_NE(license, nullptr);
    qobject_cast<QAbstractButton*>(FindControl(license, kIdAccept))->click();
    qobject_cast<QAbstractButton*>(FindControl(license, kIdOk))->click();
  });
  bool pressed = false;
  bool raised = false;
  bool replugged = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    CMainDlg* dialog = app.mainDialog();
    if (dialog == nullptr) {
      return;
    }
    auto* start = qobject_cast<QAbstractButton*>(FindControl(dialog, kIdStart));
    const DialogState state = dialog->controller().State();
    if (!pressed && state == DialogState::kReady && start->isEnabled()) {
      pressed = true;
      start->click();
    } else if (pressed && !raised && state == DialogState::kUpdating &&
               device->Mode() == sim::DeviceMode::kAbsent) {
      raised = true;
      std::raise(c.signalNumber);
    } else if (raised && !replugged && app.deferredSignal() == c.signalNumber) {
      replugged = true;
      device->Plug(sim::DeviceMode::kUpdate);
    }
  });
  driver.start(1);

  EXPECT_EQ(app.Run(), c.exitCode);
  EXPECT_TRUE(replugged);
  EXPECT_EQ(device->CountRequests(0x0903), c.imagesClosed);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SessionEndTest,
    ::testing::Values(SessionEndCase{"TermThenUpdated", SIGTERM, "", kExitUpdated, 2},
                      SessionEndCase{"HangUpThenFailed", SIGHUP, "reject-block block=0 times=all",
                                     kExitUpdateFailed, 0}),
    [](const ::testing::TestParamInfo<SessionEndCase>& row) { return row.param.name; });

}  // namespace
}  // namespace tbr
