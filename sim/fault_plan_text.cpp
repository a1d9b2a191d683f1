// The fault plan's text form: the parser of --fault/--sim-faults plans and their help.
// Test-rig builds only; the simulated device of a product build has no plan to read.
#include "sim/fault_plan.h"

#include <array>
#include <charconv>
#include <map>
#include <utility>

namespace tbr::sim {

namespace {

// `fixedCode` seeds the fault's code before its settings are read, so a written code= replaces it.
struct FaultName {
  std::string_view name;
  FaultKind kind;
  std::optional<std::uint16_t> fixedCode;  // the request the fault is about
};

// A new FaultKind needs a row here before a plan can name it. The two closing kinds start with
// 0x0903 and so match that code alone; the others match any code until a setting narrows them.
constexpr auto kFaultNames = std::to_array<FaultName>({
    {"reject-start", FaultKind::kRejectStart, std::nullopt},
    {"reject-block", FaultKind::kRejectBlock, std::nullopt},
    {"last-block-result", FaultKind::kLastBlockResult, std::nullopt},
    {"closing-timeout", FaultKind::kClosingTimeout, std::uint16_t{0x0903}},
    {"drop", FaultKind::kDrop, std::nullopt},
    {"wrong-kind", FaultKind::kWrongKind, std::nullopt},
    {"wrong-code", FaultKind::kWrongCode, std::nullopt},
    {"wrong-length", FaultKind::kWrongLength, std::nullopt},
    {"status", FaultKind::kStatus, std::nullopt},
    {"late", FaultKind::kLate, std::nullopt},
    {"unplug", FaultKind::kUnplug, std::nullopt},
    {"no-return", FaultKind::kNoReturn, std::nullopt},
    {"return-normal", FaultKind::kReturnNormal, std::nullopt},
    {"burst", FaultKind::kBurst, std::nullopt},
    {"hold-return", FaultKind::kHoldReturn, std::nullopt},
    {"keep-version", FaultKind::kKeepVersion, std::uint16_t{0x0903}},
});

// The result views the same characters, so it must not outlive them. '\r' is stripped so that
// plans with CRLF line ends work; '\n' never gets here because Parse splits on it.
std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// The whole text must be a number: "12ms" stops early and fails the end check, and an empty text
// fails in from_chars. The sign test is needed because from_chars accepts a leading minus. Upper
// limits are left to the caller.
std::optional<long> ParseNumber(std::string_view s) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  long value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (ec != std::errc{} || end != s.data() + s.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

// Expects trimmed text, since a leading space would yield an empty first word. Trimming the rest
// after each cut swallows runs of spaces, so "drop   code=6" gives two words. A non-empty entry
// gives at least one word, which ParseEntry relies on.
std::vector<std::string_view> SplitWords(std::string_view entry) {
  std::vector<std::string_view> words;
  while (!entry.empty()) {
    const auto space = entry.find_first_of(" \t");
    words.push_back(entry.substr(0, space));
    entry = space == std::string_view::npos ? std::string_view{} : Trim(entry.substr(space));
  }
  return words;
}

const FaultName* FindFaultName(std::string_view name) {
  for (const FaultName& known : kFaultNames) {
    if (known.name == name) {
      return &known;
    }
  }
  return nullptr;
}

// The settings of an entry that are not numbers: at=, type=, until=, times=all. Nothing
// when `key` is none of them, else why it cannot be used (empty: taken).
std::optional<std::string> ApplyWordSetting(const FaultName& known, std::string_view key,
                                            std::string_view text, Fault* fault, std::string* at) {
  // Only noted here. ApplyPhase runs after all settings are read, because at=block depends on a
  // block= that may come later in the entry.
  if (key == "at") {
    *at = std::string(text);
    return "";
  }
  if (key == "type") {
    static const std::map<std::string_view, BurstType> kTypes = {
        {"notification", BurstType::kNotification},
        {"stream", BurstType::kStream},
        {"garbage", BurstType::kGarbage}};
    const auto it = kTypes.find(text);
    if (it == kTypes.end()) {
      return "unknown burst type \"" + std::string(text) + "\"";
    }
    fault->burst = it->second;
    return "";
  }
  if (key == "until") {
    if (known.kind != FaultKind::kHoldReturn || text.empty()) {
      return "only hold-return takes until=PATH";
    }
    fault->until = std::string(text);
    return "";
  }
  // 0 is what Take reads as no upper limit. A written times=0 does not match here and is refused
  // by the numeric range, so "all" is the only way to get it.
  if (key == "times" && text == "all") {
    fault->times = 0;
    return "";
  }
  return std::nullopt;
}

// A numeric setting (code=, param=, block=, ...); why not, when it cannot be used.
std::optional<std::string> ApplyNumberSetting(const FaultName& known, std::string_view word,
                                              std::string_view key, std::string_view text,
                                              Fault* fault, bool* hasValue) {
  const auto number = ParseNumber(text);
  if (!number) {
    return "\"" + std::string(key) + "\" needs a number, found \"" + std::string(text) + "\"";
  }
  const long n = *number;
  // Each condition includes the key's range, which makes the narrowing casts lossless. A value out
  // of range falls through to the last branch and gets the same message as an unknown key:
  // param=255 is taken, param=256 refused.
  if (key == "code" && n <= 0xFFFF) {
    fault->code = static_cast<std::uint16_t>(n);
  } else if (key == "param" && n <= 0xFF) {
    fault->param = static_cast<std::uint8_t>(n);
  } else if (key == "block" && n <= 0xFFFFF) {
    fault->block = static_cast<int>(n);
  } else if (key == "skip" && n <= 0xFFFFF) {
    fault->skip = static_cast<int>(n);
  } else if (key == "times" && n >= 1 && n <= 0xFFFFF) {
    fault->times = static_cast<int>(n);
  } else if (key == "value" && n <= 0xFF) {
    // Whether a value was written is kept apart from the number, because CheckRequired must tell
    // value=0 from the default 0.
    fault->value = static_cast<std::uint8_t>(n);
    *hasValue = true;
  } else if (key == "count" && n >= 1 && n <= 100000) {
    fault->count = static_cast<int>(n);
  } else {
    return "\"" + std::string(word) + "\" is not a valid setting of " + std::string(known.name);
  }
  return std::nullopt;
}

// unplug's at=PHASE: the request it vanishes at.
std::optional<std::string> ApplyPhase(const FaultName& known, const std::string& at, Fault* fault) {
  if (known.kind != FaultKind::kUnplug) {
    return "only unplug takes at=";
  }
  static const std::map<std::string, std::uint16_t> kPhases = {
      {"switch", 0x0001}, {"start", 0x0900}, {"closing", 0x0903}, {"block", 0x0901}};
  const auto it = kPhases.find(at);
  if (it == kPhases.end()) {
    return "unknown phase \"" + at + "\" (switch, start, block, closing)";
  }
  if (at == "block" && fault->block < 0) {
    return "unplug at=block needs block=K";
  }
  // A block is picked by its index alone, so `code` keeps what it had. The other phases become a
  // code, such as 0x0001 for switch, and override a code= in the same entry.
  if (at != "block") {
    fault->code = it->second;
  }
  return std::nullopt;
}

// What a kind of fault cannot do without.
std::optional<std::string> CheckRequired(FaultKind kind, const Fault& fault, bool hasValue) {
  switch (kind) {
    case FaultKind::kRejectBlock:
      if (fault.block < 0) {
        return "reject-block needs block=K";
      }
      break;
    case FaultKind::kStatus:
      if (!hasValue) {
        return "status needs value=V";
      }
      break;
    case FaultKind::kLastBlockResult:
      // ParseEntry presets 1, so this is reached only by a written value=0, which would be
      // kImageAccepted and no refusal at all.
      if (fault.value == 0) {
        return "last-block-result needs a non-zero value";
      }
      break;
    case FaultKind::kUnplug:
      // With neither set, the fault would match requests of any code; a param= alone does not
      // count as narrow enough.
      if (!fault.code && fault.block < 0) {
        return "unplug needs at=PHASE, code=C or block=K";
      }
      break;
    case FaultKind::kHoldReturn:
      if (fault.until.empty()) {
        return "hold-return needs until=PATH";
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

// The order matters: presets come first so that settings can override them, then the phase, and
// last the check of the finished fault. In "unplug at=block block=5" the phase is set aside,
// `block` becomes 5, ApplyPhase finds it and leaves `code` unset, and CheckRequired passes on the
// block. The entry must not be empty, since the first word is read unchecked.
std::optional<std::string> ParseEntry(std::string_view entry, Fault* fault) {
  const std::vector<std::string_view> words = SplitWords(entry);
  const FaultName* known = FindFaultName(words[0]);
  if (known == nullptr) {
    return "unknown fault \"" + std::string(words[0]) + "\"";
  }
  fault->kind = known->kind;
  fault->code = known->fixedCode;
  if (known->kind == FaultKind::kLastBlockResult) {
    fault->value = 1;
  }
  std::string at;
  bool hasValue = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const auto eq = words[i].find('=');
    if (eq == std::string_view::npos) {
      return "expected key=value, found \"" + std::string(words[i]) + "\"";
    }
    // Only the first '=' splits, so a path in until= may contain more of them. It cannot contain
    // spaces, ';' or '#', which have been cut out by now.
    const std::string_view key = words[i].substr(0, eq);
    const std::string_view text = words[i].substr(eq + 1);
    // A null result means the key is no word setting and goes on to the numeric ones; an empty
    // string means it was used, and other text is the error.
    if (auto word = ApplyWordSetting(*known, key, text, fault, &at)) {
      if (!word->empty()) {
        return word;
      }
    } else if (auto error = ApplyNumberSetting(*known, words[i], key, text, fault, &hasValue)) {
      return error;
    }
  }
  if (!at.empty()) {
    if (auto error = ApplyPhase(*known, at, fault)) {
      return error;
    }
  }
  return CheckRequired(known->kind, *fault, hasValue);
}

}  // namespace

// Repeated calls add up, and since Take prefers the earliest acting entry, faults parsed first win
// over later ones.
std::optional<std::string> FaultPlan::Parse(std::string_view text) {
  std::vector<Fault> parsed;
  while (!text.empty()) {
    const auto end = text.find_first_of(";\n");
    std::string_view entry = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // The split comes first, so a comment ends at the next ';' as well as at a new line: in "# a;
    // drop code=6" the drop still counts.
    if (const auto hash = entry.find('#'); hash != std::string_view::npos) {
      entry = entry.substr(0, hash);
    }
    entry = Trim(entry);
    if (entry.empty()) {
      continue;
    }
    Fault fault;
    if (auto error = ParseEntry(entry, &fault)) {
      return "fault \"" + std::string(entry) + "\": " + *error;
    }
    // The fault needs its own copy because `entry` only views the caller's text.
    fault.text = std::string(entry);
    parsed.push_back(std::move(fault));
  }
  faults_.insert(faults_.end(), parsed.begin(), parsed.end());
  return std::nullopt;
}

// Nothing ties this text to kFaultNames, the phases or the setting ranges, so a change there has
// to be repeated here by hand.
const char* FaultPlan::Help() {
  return R"(Fault plan entries (separate them with ';' or give --fault several times):
  reject-start [times=N]                  refuse the start request N times
  reject-block block=K [times=M]          refuse block K (from 0) M times
  last-block-result [value=V]             answer the last block with result V (1)
  closing-timeout [times=N]               leave N closing requests unanswered
  drop code=C                             send no answer to a request
  wrong-kind|wrong-code|wrong-length code=C   answer with a wrong kind, code or length
  status code=C value=V                   answer with status byte V (0x12, 0xFE, ...)
  late code=C                             answer only after the next request arrived
  unplug at=switch|start|closing | at=block block=K | code=C   vanish there
  no-return                               never come back after the switch to update mode
  return-normal                           come back from that switch in normal mode
  hold-return until=PATH                  come back from that switch only once PATH exists
                                          (at most 60 s later), so a test acts while it waits
  burst type=notification|stream|garbage count=N [code=C]   send N reports first
Every entry also takes param=P (match a param), skip=S (let S matches pass) and
times=N|all (act N times, default 1). Numbers are decimal or 0x hexadecimal.)";
}

}  // namespace tbr::sim
