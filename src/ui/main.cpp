// tbr5400kd-updater: the desktop firmware updater.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <QApplication>

#include "app/product_data.h"
#include "app/ui_language.h"
#include "res/builtin_package.h"
#include "sim/in_process_backend.h"
#include "ui/test_rig.h"
#include "ui/updater_app.h"

namespace {

constexpr int kExitUsage = 64;

void PrintUsage(std::FILE* out) {
  std::fputs(
      "Usage: tbr5400kd-updater [--simulate] [--package FILE]\n"
      "  --simulate           run against a simulated TBR-5400KD inside the program\n"
      "  --package FILE       offer the firmware package FILE instead of the built-in one\n",
      out);
  std::fputs(tbr::AppRigOptions::Usage(), out);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tbr5400kd-updater"));

  tbr::MainDlgOptions options;
  tbr::AppRigOptions rig;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--simulate") == 0) {
      options.simulated = true;
    } else if (rig.Take(argv[i])) {
      // a measurement option of the test rig
    } else if (std::strcmp(argv[i], "--package") == 0 && i + 1 < argc) {
      options.packageFile = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintUsage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "tbr5400kd-updater: unknown argument: %s\n", argv[i]);
      PrintUsage(stderr);
      return kExitUsage;
    }
  }
  if (const auto why = rig.Check(options.simulated)) {
    std::fprintf(stderr, "tbr5400kd-updater: %s\n", why->c_str());
    PrintUsage(stderr);
    return kExitUsage;
  }

  options.language = tbr::UiLanguageFromEnvironment();
  options.product = tbr::BuiltInProductData();
  options.package = [] { return tbr::BuiltinPackage(); };

  std::unique_ptr<tbr::sim::InProcessBackend> simulation;
  if (options.simulated) {
    // A device in normal mode that comes back in update mode after the usual short
    // absence, on the machine's clock.
    auto device = std::make_shared<tbr::sim::SimulatedDevice>(
        tbr::sim::DeviceConfig{}, std::make_shared<tbr::sim::SteadySimClock>());
    simulation = std::make_unique<tbr::sim::InProcessBackend>(std::move(device));
    options.backend = simulation.get();
  }

  tbr::CUpdaterApp app(options, rig.MakeDriver());
  return app.Run();
}
