#pragma once

#include <functional>
#include <vector>

#include "fake_view.h"
#include "queue_sink.h"
#include "test_images.h"
#include "workflow/updater_controller.h"

namespace tbr::test {

// One update through the UI-free controller over a backend, from start-up to the result
// it shows: what a window does, pumped on the test's thread.
struct UpdateRun {
  UpdateRun(HidBackend& backend, const Timing& timing) : controller(view, sink, timing, &backend) {}

  // The result shown; 1 when the controller never got that far.
  int Run(const std::vector<std::uint8_t>& package) {
    controller.BeginStartUp();
    if (!controller.CompleteStartUp(Parsed(package)) ||
        !PumpUntil([&] { return controller.StartEnabled(); }))
      return 1;
    controller.OnStart();
    if (!PumpUntil([&] { return controller.State() == DialogState::kFinished; }))
      return 1;
    return view.results.empty() ? 1 : view.results.back();
  }
  bool PumpUntil(const std::function<bool()>& done) {
    while (!done()) {
      QueueSink::Message m;
      if (!sink.Take(&m))
        return false;
      controller.HandleMessage(m.message, m.wParam, 0);
    }
    return true;
  }

  FakeView view;
  QueueSink sink;
  UpdaterController controller;
};

}  // namespace tbr::test
