// The command-line updater. For now it reports the product and the device identity.
#include <cstdio>
#include <cstring>

#include "app/product_data.h"
#include "app/ui_language.h"
#include "app/ui_strings.h"
#include "common/device_ids.h"

namespace {

void PrintVersion() {
  const tbr::ProductData product = tbr::BuiltInProductData();
  std::printf("%s %s\n", product.name.c_str(), tbr::ProductVersionText(product).c_str());
  std::printf("vendor ID: 0x%04X\n", tbr::kUsbVendorId);
  std::printf("normal-mode product ID: 0x%04X\n", tbr::kProductIdNormal);
  std::printf("update-mode product ID: 0x%04X\n", tbr::kProductIdUpdate);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: tbr5400kd-cli [--version | --help]\n");
    return 0;
  }
  PrintVersion();
  const tbr::UiLanguage language = tbr::UiLanguageFromEnvironment();
  std::printf("UI language: %d\n%s\n", language,
              tbr::LoadUiString(tbr::kTextConnectDevice, language).c_str());
  return 0;
}
