/*
 * Prints the recorded update attempts, as one JSON line or as text for a person. RunHistory finds
 * the history folder, reads it into a HistoryContents and passes that to PrintJson, or its
 * attempts one by one to PrintAttempt. Read errors and the number of skipped lines also go to the
 * error stream, and only a read error makes the command fail. An attempt may lack its start,
 * result or after line, so the printing code checks for each before using it.
 */
#include <nlohmann/json.hpp>

#include <cstdio>
#include <ostream>

#include "app/ui_strings.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/result_text.h"
#include "cli/text_format.h"
#include "cli/version_table.h"
#include "common/json_line.h"
#include "link/result_code.h"
#include "workflow/update_history.h"

namespace tbr::cli {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kProgram[] = "tbr5400kd-cli: ";

std::string IdText(int id) {
  char text[8];
  // The mask keeps the text at six characters, which fit the buffer with their end: an id of -1
  // shows as 0xFFFF.
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(id) & 0xFFFF);
  return text;
}

// "2026-12-15T13:35:00.123Z" as "2026-12-15 13:35:00".
std::string ShownTime(std::string time) {
  // The length check comes first, so the index and both substr calls stay within the text. The
  // fraction and the zone letter are dropped without converting the time; text of another form is
  // shown unchanged.
  if (time.size() >= 19 && time[10] == 'T')
    return time.substr(0, 10) + " " + time.substr(11, 8);
  return time.empty() ? "?" : time;
}

std::string OrDash(const std::string& text) {
  return text.empty() ? "-" : text;
}

// Version texts came from a device or a package: any byte may be in them.
std::string ShownVersion(const std::string& version) {
  return OrDash(PrintableText(version));
}

// A line of the file as the value it holds (it was read as a JSON object); null when
// there is none.
Json LineValue(const std::string& line) {
  if (line.empty())
    return nullptr;
  // With false as the third argument a parse error gives a discarded value instead of an
  // exception, so one bad line becomes null and the rest is still printed.
  Json value = Json::parse(line, nullptr, false);
  return value.is_discarded() ? Json() : value;
}

void PrintJson(std::ostream& out, const std::string& path, const HistoryContents& contents) {
  Json attempts = Json::array();
  for (const HistoryAttempt& a : contents.attempts) {
    attempts.push_back({{"attempt", a.id},
                        {"start", LineValue(a.startLine)},
                        {"result", LineValue(a.resultLine)},
                        {"after", LineValue(a.afterLine)}});
  }
  Json history = {{"file", path}, {"attempts", std::move(attempts)}, {"skipped", contents.skipped}};
  // The "error" key exists only after a failed read; "attempts" and "skipped" are there either
  // way.
  if (!contents.error.empty())
    history["error"] = contents.error;
  out << DumpJsonLine(history) << "\n";
}

void PrintAttempt(std::ostream& out, const HistoryAttempt& a, UiLanguage language) {
  const auto text = [language](int id, std::initializer_list<std::string> values) {
    return FillText(ConsoleText(id, language), values) + "\n";
  };
  out << text(kTextCliHistoryAttempt,
              {ShownTime(a.startTime), OrDash(a.program), a.programVersion});
  // No result line means the attempt was cut short; a result line without a result code means it
  // never started. Only the last branch may read *a.result.
  if (a.resultLine.empty()) {
    out << text(kTextCliHistoryCutShort, {});
  } else if (!a.result) {
    out << text(kTextCliHistoryNotStarted, {});
  } else {
    // Rounded to the nearest second: 1499 ms gives 1 s, 1500 ms gives 2 s. An unknown duration
    // shows as "?".
    const std::string took =
        a.durationMs ? FormatDuration(std::chrono::seconds((*a.durationMs + 500) / 1000)) : "?";
    // Lines written before the verdict was kept count a result of 0 as updated.
    const bool updated = a.verified.value_or(*a.result == kResultOk);
    out << text(kTextCliHistoryResult,
                {ConsoleText(updated ? kTextUpdated : kTextUpdateFailed, language),
                 std::to_string(*a.result), DescribeResultCode(*a.result, language), took});
    // Printed only when the transfer reported success but the verdict says otherwise; for other
    // codes the description above already tells what failed.
    if (*a.result == kResultOk && !updated && !a.verifyReason.empty())
      out << text(kTextCliHistoryNotVerified, {PrintableText(a.verifyReason)});
  }
  if (a.startLine.empty())
    return;  // the start line is gone: nothing more is known
  out << text(
      kTextCliHistoryPackage,
      {a.package.file.empty() ? ConsoleText(kTextCliHistoryBuiltIn, language) : a.package.file,
       std::to_string(a.package.size), OrDash(a.package.sha256)});
  out << text(a.simulated ? kTextCliHistorySimulated : kTextCliHistoryDevice,
              {IdText(a.vendorId), IdText(a.productId)});
  // The index is the component's kind and is shared by packageVersions, before and after, so the
  // latter two must be at least as long as the first. Kinds for which the package has no version
  // are left out.
  for (int kind = 0; kind < static_cast<int>(a.packageVersions.size()); ++kind) {
    const auto k = static_cast<std::size_t>(kind);
    if (a.packageVersions[k].empty())
      continue;
    // A dash for the version afterwards means either that no after line was read or that its
    // version is empty.
    out << text(kTextCliHistoryComponent,
                {std::to_string(kind), ComponentName(kind), ShownVersion(a.before[k]),
                 a.after ? ShownVersion((*a.after)[k]) : "-", PrintableText(a.packageVersions[k])});
  }
  if (!a.recording.empty())
    out << text(kTextCliHistoryRecording, {a.recording});
}

}  // namespace

// Oldest first, as the file holds them: the newest attempt ends the listing, next to the
// prompt.
int RunHistory(const CliOptions& options, CliContext& context) {
  const std::string folder = HistoryFolder();
  // An empty path stands for "no folder" from here on and is also what the JSON output then shows
  // as "file".
  const std::string path = folder.empty() ? std::string() : HistoryFilePath(folder);
  HistoryContents contents;
  if (path.empty()) {
    contents.error = "no folder for the user's state";
  } else {
    contents = ReadHistory(folder);
  }
  // Printed before the error check, so a JSON reader gets an object even when reading failed, with
  // the reason in it.
  if (options.json)
    PrintJson(context.out, path, contents);
  if (!contents.error.empty()) {
    context.err << kProgram
                << FillText(ConsoleText(kTextCliHistoryUnreadable, context.language),
                            {contents.error})
                << "\n";
    return kExitFailed;
  }
  if (!options.json) {
    // A history without attempts is no error: the message names the file looked at.
    if (contents.attempts.empty()) {
      context.out << FillText(ConsoleText(kTextCliHistoryEmpty, context.language), {path}) << "\n";
    } else {
      context.out << FillText(ConsoleText(kTextCliHistoryHeader, context.language), {path}) << "\n";
      for (const HistoryAttempt& attempt : contents.attempts) {
        context.out << "\n";
        PrintAttempt(context.out, attempt, context.language);
      }
    }
  }
  // A warning for both formats that leaves the exit code alone: the attempts that could be read
  // have been printed.
  if (contents.skipped > 0) {
    context.err << kProgram
                << FillText(ConsoleText(kTextCliHistorySkipped, context.language),
                            {std::to_string(contents.skipped), path})
                << "\n";
  }
  return kExitOk;
}

}  // namespace tbr::cli
