/*
 * Puts together the help and version texts that the programs print. The desktop usage is built
 * from fixed English text, while the command-line help is assembled from string-table entries in
 * the chosen language. Those entries pass through TerminalText, which picks the platform's wording
 * and fixes the line ends.
 */
#include "workflow/program_texts.h"

#include <cstdio>

#include "app/platform_texts.h"
#include "app/ui_strings.h"
#include "common/device_ids.h"

namespace tbr {

std::string VersionText(std::string_view program, const ProductData& product) {
  // With four-digit IDs the text takes 80 characters and a terminating zero, well within the
  // buffer; snprintf would cut a longer one short.
  char ids[128];
  std::snprintf(ids, sizeof ids,
                "vendor ID: 0x%04X\nnormal-mode product ID: 0x%04X\nupdate-mode product ID: "
                "0x%04X\n",
                kUsbVendorId, kProductIdNormal, kProductIdUpdate);
  return std::string(program) + " (" + product.name + " " + ProductVersionText(product) + ")\n" +
         ids;
}

std::string DesktopUsage(std::string_view rigUsage, bool deferredSignals) {
  std::string text =
      "Usage: tbr5400kd-updater [--simulate] [--package FILE] [--record FILE]\n"
      "       tbr5400kd-updater --help | --version\n"
      "  --simulate           run against a simulated TBR-5400KD inside the program\n"
      "  --package FILE       offer the firmware package FILE instead of the built-in one;\n"
      "                       a file that cannot be used ends the program (exit code 3)\n"
      "  --record FILE        write the whole device conversation to FILE (JSON lines), to\n"
      "                       send in with a report of a problem\n"
      "  -h, --help           show this help and end\n"
      "  --version            show the program's version and the device's USB IDs and end\n";
  text += rigUsage;
  // Goes between the options and the exit codes, so the order of these appends is the order on
  // screen.
  if (deferredSignals) {
    text +=
        "While an update runs, SIGTERM and SIGHUP (a session that ends) are deferred: the\n"
        "update finishes, then the program ends with 0 (updated) or 1 (failed).\n";
  }
  text +=
      "Exit codes: 2 closed or license declined, 3 start-up or the start of an update\n"
      "failed, 4 already running, 5 no single-instance marker, 64 bad command line.\n";
  return text;
}

std::string TerminalText(int textId, UiLanguage language) {
  const std::string text = LoadUiString(PlatformTextId(textId), language);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF follows: "a\r\nb" becomes "a\nb", while a lone CR, even as the
    // last character, is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      continue;
    out += text[i];
  }
  return out;
}

std::string CliHelp(UiLanguage language, std::span<const std::string_view> rigLines,
                    std::span<const ExitCodeText> exitCodes) {
  std::string text = TerminalText(kTextCliHelp, language);
  // Added exactly as given, between the head and the tail of the help, so each line must bring its
  // own line end.
  for (const std::string_view line : rigLines)
    text += line;
  text += TerminalText(kTextCliHelpTail, language) + "\n" +
          TerminalText(kTextCliExitStatus, language) + "\n";
  for (const ExitCodeText& exit : exitCodes) {
    text += "  " + std::to_string(exit.code) + (exit.code < 10 ? "    " : "  ") +
            TerminalText(exit.textId, language) + "\n";
  }
  return text;
}

}  // namespace tbr
