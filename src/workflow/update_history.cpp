#include "workflow/update_history.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <utility>

#include "app/private_file.h"
#include "app/private_folder.h"
#include "app/product_data.h"
#include "app/state_folder.h"
#include "common/file_io.h"
#include "common/sha256.h"

namespace tbr {
namespace {

using Json = nlohmann::json;

// How long an append waits for a rewrite by another process to finish; a rewrite of a
// hundred attempts takes milliseconds. After that the line is appended all the same: an
// update is never held up by its history.
constexpr std::chrono::milliseconds kAppendLockWait(200);
// A rewrite that cannot have the file to itself soon is left for the next attempt.
constexpr std::chrono::milliseconds kPruneLockWait(50);

std::string UtcIsoTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ms = floor<milliseconds>(when);
  const auto day = floor<days>(ms);
  const year_month_day date(day);
  const hh_mm_ss<milliseconds> time(ms - day);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return text;
}

std::string NewAttemptId(std::chrono::system_clock::time_point when) {
  // The start time to the second, readable in a listing, and random bits so that two
  // programs starting in the same second never share an id.
  std::string id = UtcIsoTime(when).substr(0, 19);
  std::erase(id, '-');
  std::erase(id, ':');
  std::random_device random;
  char bits[16];
  std::snprintf(bits, sizeof bits, "-%08x", static_cast<unsigned>(random()));
  return id + "Z" + bits;
}

std::string IdText(int id) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(id) & 0xFFFF);
  return text;
}

int IdValue(const Json& value) {
  if (!value.is_string())
    return 0;
  return static_cast<int>(std::strtol(value.get<std::string>().c_str(), nullptr, 16));
}

Json VersionsJson(const ComponentVersions& versions) {
  Json list = Json::array();
  for (const std::string& v : versions)
    list.push_back(v);
  return list;
}

std::optional<ComponentVersions> VersionsFrom(const Json& value) {
  if (!value.is_array() || value.size() != 6)
    return std::nullopt;
  ComponentVersions versions;
  for (std::size_t i = 0; i < 6; ++i)
    versions[i] = value[i].is_string() ? value[i].get<std::string>() : std::string();
  return versions;
}

std::string Dump(const Json& line) {
  // Invalid UTF-8 (a file name in another encoding) is replaced, never refused.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The lines of a text; a last line without its newline counts as a line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos)
      break;
    from = end + 1;
  }
  return lines;
}

// A line's attempt id, when it is a JSON object that carries one (of any format).
std::optional<std::string> AttemptOf(const std::string& line) {
  const Json parsed = Json::parse(line, nullptr, false);
  if (!parsed.is_object())
    return std::nullopt;
  const auto id = parsed.find("attempt");
  if (id == parsed.end() || !id->is_string())
    return std::nullopt;
  return id->get<std::string>();
}

std::string StringOr(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool IsOurFormat(const Json& line) {
  const auto format = line.find("format");
  return format != line.end() && format->is_number_integer() &&
         format->get<std::int64_t>() == kHistoryFormat;
}

// Reads one line of `event` into `attempt`. False, with `attempt` in an unknown state, when
// a field has a type it cannot have (a hand-edited or damaged line): the caller skips the
// line as it skips any other that is not ours.
bool ReadHistoryLine(const Json& parsed, const std::string& line, const std::string& event,
                     HistoryAttempt& attempt) {
  try {
    if (event == "start") {
      attempt.startLine = line;
      attempt.startTime = StringOr(parsed, "time");
      attempt.program = StringOr(parsed, "program");
      attempt.programVersion = StringOr(parsed, "version");
      const Json package = parsed.value("package", Json::object());
      attempt.package.file = StringOr(package, "file");
      // A byte count, never a fraction or a negative number (converting those is undefined).
      const Json size = package.value("size", Json(std::uint64_t{0}));
      if (!size.is_number_unsigned())
        return false;
      attempt.package.size = size.get<std::uint64_t>();
      attempt.package.sha256 = StringOr(package, "sha256");
      const Json device = parsed.value("device", Json::object());
      attempt.vendorId = IdValue(device.value("vendor_id", Json()));
      attempt.productId = IdValue(device.value("product_id", Json()));
      attempt.simulated = device.value("simulated", false);
      attempt.before = VersionsFrom(parsed.value("before", Json())).value_or(ComponentVersions{});
      attempt.packageVersions =
          VersionsFrom(parsed.value("package_versions", Json())).value_or(ComponentVersions{});
    } else if (event == "result") {
      attempt.resultLine = line;
      const Json result = parsed.value("result", Json());
      if (result.is_number_integer())
        attempt.result = result.get<int>();
      attempt.text = StringOr(parsed, "text");
      const Json duration = parsed.value("duration_ms", Json());
      if (duration.is_number_integer())
        attempt.durationMs = duration.get<std::int64_t>();
      attempt.recording = StringOr(parsed, "recording");
      if (const auto verified = parsed.find("verified");
          verified != parsed.end() && verified->is_boolean())
        attempt.verified = verified->get<bool>();
      attempt.verifyReason = StringOr(parsed, "verify_reason");
    } else {
      attempt.afterLine = line;
      attempt.after = VersionsFrom(parsed.value("after", Json()));
    }
  } catch (const Json::exception&) {
    return false;
  }
  return true;
}

}  // namespace

std::string HistoryFolder() {
  return UserStateFolder();
}

std::string HistoryFilePath(const std::string& folder) {
  return PathInFolder(folder, kHistoryFileName);
}

PackageIdentity IdentifyPackage(std::span<const std::uint8_t> package, const std::string& file) {
  return PackageIdentity{file, package.size(), Sha256Hex(package)};
}

UpdateHistory::UpdateHistory(std::string folder, std::string program)
    : folder_(std::move(folder)), program_(std::move(program)) {}

std::string UpdateHistory::BeginAttempt(const AttemptStart& start) {
  const auto now = std::chrono::system_clock::now();
  Json line;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    attempt_ = AttemptInfo{folder_, NewAttemptId(now), UtcIsoTime(now)};
    startedAt_ = std::chrono::steady_clock::now();
    resultWritten_ = false;
    afterWritten_ = false;
    line = Json{{"format", kHistoryFormat},
                {"event", "start"},
                {"attempt", attempt_.id},
                {"time", attempt_.startTime},
                {"program", program_},
                {"version", ProductVersionText(BuiltInProductData())},
                {"package",
                 {{"file", start.package.file.empty() ? Json(nullptr) : Json(start.package.file)},
                  {"size", start.package.size},
                  {"sha256", start.package.sha256}}},
                {"device",
                 {{"vendor_id", IdText(start.vendorId)},
                  {"product_id", IdText(start.productId)},
                  {"simulated", start.simulated}}},
                {"before", VersionsJson(start.before)},
                {"package_versions", VersionsJson(start.packageVersions)}};
  }
  Append(Dump(line));
  return CurrentAttempt().id;
}

std::string UpdateHistory::EndAttempt(const AttemptResult& result) {
  AttemptInfo attempt;
  std::int64_t durationMs = 0;
  FailureDump dump;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (resultWritten_)
      return {};
    resultWritten_ = true;
    attempt = attempt_;
    durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - startedAt_)
                     .count();
    dump = dump_;
  }
  Json detail = Json::parse(result.detailJson, nullptr, false);
  if (!detail.is_object())
    detail = Json::object();
  Json line{{"format", kHistoryFormat},
            {"event", "result"},
            {"attempt", attempt.id},
            {"time", UtcIsoTime(std::chrono::system_clock::now())},
            {"result", result.result ? Json(*result.result) : Json(nullptr)},
            {"text", result.text},
            {"detail", std::move(detail)},
            {"duration_ms", durationMs},
            {"sleep_block", {{"held", result.sleepBlocked}}},
            {"verified", result.verified}};
  if (!result.sleepBlocked)
    line["sleep_block"]["reason"] = result.noSleepBlockReason;
  if (!result.verified && !result.verifyReason.empty())
    line["verify_reason"] = result.verifyReason;
  std::string recording;
  if ((result.result != 0 || !result.verified) && dump) {
    std::string why;
    recording = dump(attempt, why);
    if (!recording.empty())
      line["recording"] = recording;
    else if (!why.empty())
      NoteProblem(why);
  }
  Append(Dump(line));
  Prune();
  return recording;
}

void UpdateHistory::RecordVersionsAfter(const ComponentVersions& after) {
  std::string id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (afterWritten_ || attempt_.id.empty())
      return;
    afterWritten_ = true;
    id = attempt_.id;
  }
  Append(Dump(Json{{"format", kHistoryFormat},
                   {"event", "after"},
                   {"attempt", id},
                   {"time", UtcIsoTime(std::chrono::system_clock::now())},
                   {"after", VersionsJson(after)}}));
}

void UpdateHistory::SetFailureDump(FailureDump dump) {
  std::lock_guard<std::mutex> lock(mutex_);
  dump_ = std::move(dump);
}

AttemptInfo UpdateHistory::CurrentAttempt() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return attempt_;
}

std::string UpdateHistory::TakeProblem() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(problem_, std::string());
}

void UpdateHistory::Append(const std::string& line) {
  std::string error;
  bool written = false;
  // Opened and checked for each line: a folder that turned untrustworthy since is refused.
  if (const auto folder = PrivateFolder::Open(folder_, error)) {
    // Shared with other appenders; only a rewrite holds it alone. Appended without it
    // when it cannot be had in time: the update comes first.
    const PrivateFileLock lock(*folder, kHistoryLockName, PrivateFileLock::Mode::kShared,
                               kAppendLockWait);
    written = AppendPrivateLine(*folder, kHistoryFileName, line, error);
  }
  if (!written)
    NoteProblem(error);
}

void UpdateHistory::NoteProblem(const std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failed_) {
    failed_ = true;
    problem_ = error;
  }
}

void UpdateHistory::Prune() {
  // The slow part (reading, sorting out, writing the new file to disk) runs while others
  // may still append; the lock is held alone only for the last look and the rename, so an
  // append waits milliseconds at most.
  std::string error;
  const auto folder = PrivateFolder::Open(folder_, error);
  if (!folder)
    return;  // already told by the append before
  const auto bytes = folder->Read(kHistoryFileName, kMaxHistoryFile, error);
  if (!bytes)
    return;
  const std::string text(bytes->begin(), bytes->end());
  const std::string pruned = PruneHistoryText(text, kHistoryKeptAttempts);
  if (pruned.size() == text.size())
    return;
  PrivateReplacement replacement(*folder, kHistoryFileName);
  bool done = replacement.Write(pruned, error);
  if (done) {
    const PrivateFileLock lock(*folder, kHistoryLockName, PrivateFileLock::Mode::kExclusive,
                               kPruneLockWait);
    if (!lock.Held())
      return;  // left for the next attempt
    // Lines appended meanwhile follow; a file that changed otherwise (another program
    // pruned it) is left as it is.
    const auto now = folder->Read(kHistoryFileName, kMaxHistoryFile, error);
    if (!now || now->size() < bytes->size() ||
        !std::equal(bytes->begin(), bytes->end(), now->begin())) {
      return;
    }
    std::string added(now->begin() + static_cast<std::ptrdiff_t>(bytes->size()), now->end());
    if (!pruned.empty() && pruned.back() != '\n' && !added.empty())
      added.insert(added.begin(), '\n');
    done = replacement.Append(added, error) && replacement.Commit(error);
  }
  if (!done)
    NoteProblem(error);
}

std::string PruneHistoryText(const std::string& text, std::size_t keep) {
  const std::vector<std::string> lines = SplitLines(text);
  std::vector<std::optional<std::string>> ids;
  ids.reserve(lines.size());
  std::vector<std::string> order;  // attempts by their first line
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    ids.push_back(AttemptOf(line));
    if (ids.back() && seen.insert(*ids.back()).second)
      order.push_back(*ids.back());
  }
  if (order.size() <= keep)
    return text;
  const std::set<std::string> kept(order.end() - static_cast<std::ptrdiff_t>(keep), order.end());
  std::size_t first = 0;
  while (first < lines.size() && !(ids[first] && kept.count(*ids[first]) > 0))
    ++first;
  std::string out;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (ids[i] && kept.count(*ids[i]) == 0)
      continue;  // a late line of an attempt that goes
    out += lines[i];
    out += '\n';
  }
  return out;
}

HistoryContents ReadHistory(const std::string& folder) {
  HistoryContents contents;
  // A history that was never written is empty, not an error; nor is a folder made just
  // to look into it.
  if (!PathExists(folder))
    return contents;
  // Read through the same trusted folder it is written in: a folder others may write to
  // could hand over a history that is not the user's.
  std::string error;
  const auto opened = PrivateFolder::Open(folder, error);
  if (!opened) {
    contents.error = error;
    return contents;
  }
  bool missing = false;
  const auto bytes = opened->Read(kHistoryFileName, kMaxHistoryFile, error, &missing);
  if (!bytes) {
    if (!missing)
      contents.error = error;
    return contents;
  }
  contents = ParseHistory(std::string(bytes->begin(), bytes->end()));
  contents.found = true;
  return contents;
}

HistoryContents ParseHistory(const std::string& text) {
  HistoryContents contents;
  std::map<std::string, std::size_t> index;
  for (const std::string& line : SplitLines(text)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos)
      continue;
    const Json parsed = Json::parse(line, nullptr, false);
    const std::string id = parsed.is_object() ? StringOr(parsed, "attempt") : std::string();
    const std::string event = parsed.is_object() ? StringOr(parsed, "event") : std::string();
    const bool ours = parsed.is_object() && IsOurFormat(parsed) && !id.empty() &&
                      (event == "start" || event == "result" || event == "after");
    const auto known = index.find(id);
    HistoryAttempt attempt =
        known != index.end() ? contents.attempts[known->second] : HistoryAttempt{};
    attempt.id = id;
    if (!ours || !ReadHistoryLine(parsed, line, event, attempt)) {
      ++contents.skipped;
      continue;
    }
    if (known != index.end()) {
      contents.attempts[known->second] = std::move(attempt);
    } else {
      index.emplace(id, contents.attempts.size());
      contents.attempts.push_back(std::move(attempt));
    }
  }
  return contents;
}

}  // namespace tbr
