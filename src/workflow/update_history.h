#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tbr {

// The per-user update history: history.jsonl in the state folder, one JSON object per
// line. Each attempt appends a start line before the device is touched and a result line
// when it ends (so an attempt that was killed still leaves its start), and an "after"
// line once the device has been read back in normal mode. Lines are only ever appended;
// the file is rewritten only to keep the newest kHistoryKeptAttempts attempts.
inline constexpr int kHistoryFormat = 1;
inline constexpr std::size_t kHistoryKeptAttempts = 100;
inline constexpr char kHistoryFileName[] = "history.jsonl";
inline constexpr char kHistoryLockName[] = "history.lock";
// A history file larger than this is neither read nor pruned (a hundred attempts take
// some 100 kB).
inline constexpr std::uint64_t kMaxHistoryFile = 16ull * 1024 * 1024;

// The folder of the history and of the recordings kept beside it: the per-user state
// folder ($XDG_STATE_HOME/tbr5400kd on Linux, %LOCALAPPDATA%\tbr5400kd on Windows).
// Empty when the platform names none. Not created here.
std::string HistoryFolder();
// The history file in `folder`.
std::string HistoryFilePath(const std::string& folder);

// What was written: the package's size and SHA-256, and where it came from.
struct PackageIdentity {
  std::string file;  // the file's path; empty for the built-in package
  std::uint64_t size = 0;
  std::string sha256;  // 64 lowercase hex digits
};
PackageIdentity IdentifyPackage(std::span<const std::uint8_t> package, const std::string& file);

using ComponentVersions = std::array<std::string, 6>;  // by component kind; "" for none

struct AttemptStart {
  PackageIdentity package;
  int vendorId = 0;
  int productId = 0;       // the mode the device was in when the attempt began
  bool simulated = false;  // the in-process simulated device, not a real one
  ComponentVersions before;
  ComponentVersions packageVersions;  // "" where the package has no image
};

struct AttemptResult {
  std::optional<int> result;         // the ResultCode; nothing when the update did not start
  std::string text;                  // the outcome's text (English)
  std::string detailJson = "{}";     // a JSON object: why it failed
  bool sleepBlocked = true;          // sleep and shutdown were held off during the update
  std::string noSleepBlockReason{};  // why they were not (English)
  // The device read back the package's version of every written component; when not,
  // why (English).
  bool verified = false;
  std::string verifyReason{};
};

// What a failed attempt's dump is told, so it can name its file after the attempt.
struct AttemptInfo {
  std::string folder;  // the history's folder
  std::string id;
  std::string startTime;  // UTC, ISO 8601
};

class UpdateHistory {
 public:
  // Writes into `folder` (created private when missing), naming `program` as the writer.
  // An empty folder keeps nothing (reported once, as a failed write is), and so does a
  // folder that belongs to another user or that others may write to.
  UpdateHistory(std::string folder, std::string program);

  // Appends the start line of a new attempt; returns its id.
  std::string BeginAttempt(const AttemptStart& start);
  // Appends the attempt's result line (its duration, its verdict, and for an attempt that
  // failed or did not verify the path that the failure dump returned), then prunes.
  // Returns that path (empty: none). Nothing without a begun attempt.
  std::string EndAttempt(const AttemptResult& result);
  // Appends the versions the device reports after the last attempt (once per attempt).
  void RecordVersionsAfter(const ComponentVersions& after);

  // Called before a failed attempt's result line is written; returns the path of what it
  // wrote, which the line names as "recording". Empty: nothing, and when it sets its
  // second argument, why (told as a failed write is).
  using FailureDump = std::function<std::string(const AttemptInfo&, std::string&)>;
  void SetFailureDump(FailureDump dump);

  std::string FilePath() const { return HistoryFilePath(folder_); }
  // The attempt begun last (an empty id before any).
  AttemptInfo CurrentAttempt() const;

  // The first failure to write, once: a line saying what could not be written and why;
  // empty when there is none or it has been taken. Later failures are not reported again.
  std::string TakeProblem();

 private:
  void Append(const std::string& line);
  void Prune();
  // Keeps the first problem (`error`) for TakeProblem.
  void NoteProblem(const std::string& error);

  const std::string folder_;
  const std::string program_;
  mutable std::mutex mutex_;
  FailureDump dump_;
  AttemptInfo attempt_;
  std::chrono::steady_clock::time_point startedAt_{};
  bool resultWritten_ = true;
  bool afterWritten_ = true;
  bool failed_ = false;
  std::string problem_;
};

// Keeps the newest `keep` attempts of a history file's text: every line of an older
// attempt goes, and so does anything before the first line of the oldest kept attempt;
// lines after it that carry no attempt (damaged, or of another kind) stay as they are.
// Returns the text unchanged when it holds no more than `keep` attempts.
std::string PruneHistoryText(const std::string& text, std::size_t keep);

// One attempt as read back. Raw lines are whole JSON objects.
struct HistoryAttempt {
  std::string id;
  std::string startLine;   // empty when its start line is gone
  std::string resultLine;  // empty while none was written (the attempt was cut short)
  std::string afterLine;
  // From those lines, for display.
  std::string startTime;
  std::string program;
  std::string programVersion;
  PackageIdentity package;
  int vendorId = 0;
  int productId = 0;
  bool simulated = false;
  ComponentVersions before;
  ComponentVersions packageVersions;
  std::optional<int> result;  // nothing: no result line, or the update did not start
  std::string text;
  std::optional<std::int64_t> durationMs;
  std::string recording;
  std::optional<bool> verified;  // nothing in lines written before the verdict was kept
  std::string verifyReason;
  std::optional<ComponentVersions> after;
};

struct HistoryContents {
  bool found = false;                    // the file exists and could be read
  std::string error;                     // why it could not be read (empty when missing or read)
  std::vector<HistoryAttempt> attempts;  // oldest first
  std::size_t skipped = 0;  // lines that are not JSON objects of this format (blank ones aside)
};

// The history in `folder` (the state folder), read only when the folder is trusted as
// UpdateHistory's: otherwise `error` says why. A missing folder or file is an empty history.
HistoryContents ReadHistory(const std::string& folder);
HistoryContents ParseHistory(const std::string& text);

}  // namespace tbr
