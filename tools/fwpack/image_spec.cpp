/*
 * Reads the same key=value grammar as image_description.cpp, but fills ImageSpec values and says
 * "image spec" in its errors. ParseSpecList feeds single lines to ParseImageSpec, which sorts
 * comma-separated items into fields by key. The helpers in the unnamed namespace are separate
 * copies, so a change to keys, kind names or number syntax has to be made in both files if the two
 * are to keep accepting the same text.
 */
#include "fwpack/image_spec.h"

#include <charconv>
#include <limits>

namespace tbr::fwpack {
namespace {

// Cuts blanks, tabs and carriage returns at both ends without copying; text made up only of these
// becomes empty, which the list parser then skips.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Decimal, or hexadecimal after "0x".
template <typename T>
bool ParseNumber(std::string_view text, T& out) {
  int base = 10;
  // Needs at least one character after the prefix: "0x1F" goes on as "1F" in base 16 and gives 31.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character it cannot use, so comparing `end` with the end of the
  // text is what rejects trailing characters. Overflow of 64 bits shows up in `ec`, overflow of a
  // narrower T in the comparison with its maximum.
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty() ||
      value > std::numeric_limits<T>::max()) {
    return false;
  }
  out = static_cast<T>(value);
  return true;
}

// Each format with a number also has a name, and both give the same value. An unknown kind returns
// nothing, which the caller reports as a bad value.
std::optional<ImageFormat> ParseKind(std::string_view text) {
  if (text == "0" || text == "tipa")
    return ImageFormat::kTipa;
  if (text == "1" || text == "uamc")
    return ImageFormat::kUamc;
  if (text == "2" || text == "fwup")
    return ImageFormat::kFwup;
  if (text == "3" || text == "fqi")
    return ImageFormat::kFqi;
  if (text == "4" || text == "agpf2")
    return ImageFormat::kAgpf4;
  if (text == "5" || text == "agpf3")
    return ImageFormat::kAgpf5;
  if (text == "256" || text == "siam")
    return ImageFormat::kSiam;
  if (text == "raw")
    return ImageFormat::kRaw;
  return std::nullopt;
}

}  // namespace

std::optional<ImageSpec> ParseImageSpec(std::string_view text, std::string& error) {
  ImageSpec spec;
  bool haveKind = false;
  bool haveSize = false;
  std::string_view rest = Trim(text);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    // Without a comma, find returns npos and substr takes all that is left, so the last item needs
    // no special case.
    const std::string_view item = Trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    // Only the first '=' separates, so a value may itself contain one: "version=a=b" gives "a=b".
    // A value can't contain a comma, since items are cut there first.
    const std::size_t eq = item.find('=');
    const std::string_view key = Trim(item.substr(0, eq));
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : Trim(item.substr(eq + 1));
    const auto bad = [&]() {
      error = "bad value for '" + std::string(key) + "' in image spec '" + std::string(text) + "'";
      return std::nullopt;
    };
    bool ok = true;
    // Must come before the test for a missing '=', which would otherwise reject this one key that
    // takes no value.
    if (key == "bad-check" && eq == std::string_view::npos) {
      spec.badCheck = true;
      continue;
    }
    if (eq == std::string_view::npos) {
      error = "expected key=value, got '" + std::string(item) + "' in image spec '" +
              std::string(text) + "'";
      return std::nullopt;
    }
    if (key == "kind") {
      const std::optional<ImageFormat> format = ParseKind(value);
      ok = format.has_value();
      if (ok) {
        spec.format = *format;
        haveKind = true;
      }
    } else if (key == "size") {
      ok = ParseNumber(value, spec.size);
      // Set only by a size that parsed; zero counts as given here.
      haveSize = ok;
    } else if (key == "version") {
      spec.version = std::string(value);
    } else if (key == "seed") {
      ok = ParseNumber(value, spec.seed);
    } else if (key == "flag") {
      ok = ParseNumber(value, spec.trailerFlag);
    } else if (key == "word256") {
      ok = ParseNumber(value, spec.headerWordA);
    } else if (key == "word268") {
      ok = ParseNumber(value, spec.headerWordB);
    } else if (key == "key1" || key == "key2" || key == "length") {
      std::uint32_t n = 0;
      // The conditional picks the field to assign, so the three 32-bit keys share one parse. The
      // assignment also runs after a failed parse, but then the whole spec is discarded.
      ok = ParseNumber(value, n);
      (key == "key1" ? spec.key1 : key == "key2" ? spec.key2 : spec.lengthField) = n;
    } else if (key == "subtype") {
      std::uint8_t n = 0;
      ok = ParseNumber(value, n);
      spec.subtype = n;
    } else {
      error = "unknown key '" + std::string(key) + "' in image spec '" + std::string(text) + "'";
      return std::nullopt;
    }
    if (!ok) {
      return bad();
    }
  }
  // Checked after the loop because keys may come in any order. Empty text skips the loop and ends
  // up here too.
  if (!haveKind || !haveSize) {
    error = "image spec '" + std::string(text) + "' needs kind= and size=";
    return std::nullopt;
  }
  return spec;
}

std::optional<std::vector<ImageSpec>> ParseSpecList(std::string_view text, std::string& error) {
  std::vector<ImageSpec> specs;
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = Trim(text.substr(0, nl));
    // A last line without '\n' is still handled; `text` then becomes empty and ends the loop.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    ++lineNumber;
    if (line.empty() || line.front() == '#') {
      continue;
    }
    std::optional<ImageSpec> spec = ParseImageSpec(line, error);
    if (!spec) {
      error = "line " + std::to_string(lineNumber) + ": " + error;
      return std::nullopt;
    }
    specs.push_back(*spec);
  }
  return specs;
}

}  // namespace tbr::fwpack
