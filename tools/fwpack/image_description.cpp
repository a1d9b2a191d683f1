/*
 * Turns text such as "kind=1,size=600" into ImageDescription values. ParseDescriptionList cuts its
 * input into lines and gives each one that is not blank or a comment to ParseImageDescription,
 * which cuts it at commas, then at the first '=', and stores each value by key. The pieces are
 * views into the caller's text, and parsing stops at the first error. Whether a size or version
 * suits the format is not checked here; the image builder does that.
 */
#include "fwpack/image_description.h"

#include <charconv>
#include <limits>

namespace tbr::fwpack {
namespace {

// Removing '\r' lets lines that end in CR LF parse like those that end in LF. The result is a view
// into the same buffer.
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
  // A bare "0x" is too short for the prefix and is read as decimal, where it fails at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be used up, so "12k" fails, and so does "-1", since from_chars takes no
  // minus sign for unsigned types. The last test applies the target's range: 256 fails for a
  // std::uint8_t. On failure `out` is left alone.
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty() ||
      value > std::numeric_limits<T>::max()) {
    return false;
  }
  out = static_cast<T>(value);
  return true;
}

// Names match in lower case only, and "raw" has no number.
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

std::optional<ImageDescription> ParseImageDescription(std::string_view text, std::string& error) {
  ImageDescription description;
  bool haveKind = false;
  bool haveSize = false;
  std::string_view rest = Trim(text);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = Trim(rest.substr(0, comma));
    // A comma at the very end leaves `rest` empty and ends the loop, so it is accepted. Two commas
    // in a row give an empty item, which is rejected below for its missing '='.
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    const std::size_t eq = item.find('=');
    const std::string_view key = Trim(item.substr(0, eq));
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : Trim(item.substr(eq + 1));
    const auto bad = [&]() {
      error = "bad value for '" + std::string(key) + "' in image description '" +
              std::string(text) + "'";
      return std::nullopt;
    };
    bool ok = true;
    // Only the bare word is a switch; "bad-check=1" falls through to the unknown key error.
    if (key == "bad-check" && eq == std::string_view::npos) {
      description.badCheck = true;
      continue;
    }
    if (eq == std::string_view::npos) {
      error = "expected key=value, got '" + std::string(item) + "' in image description '" +
              std::string(text) + "'";
      return std::nullopt;
    }
    // A key may appear more than once, and the last value counts.
    if (key == "kind") {
      const std::optional<ImageFormat> format = ParseKind(value);
      ok = format.has_value();
      if (ok) {
        description.format = *format;
        haveKind = true;
      }
    } else if (key == "size") {
      ok = ParseNumber(value, description.size);
      haveSize = ok;
    } else if (key == "version") {
      // Stored as it stands, because its valid form depends on the kind, which may come later in
      // the text. "version=" stores an empty string, which counts as present and so keeps the
      // builder from using its default.
      description.version = std::string(value);
    } else if (key == "seed") {
      ok = ParseNumber(value, description.seed);
    } else if (key == "flag") {
      ok = ParseNumber(value, description.trailerFlag);
    } else if (key == "word256") {
      ok = ParseNumber(value, description.headerWordA);
    } else if (key == "word268") {
      ok = ParseNumber(value, description.headerWordB);
    } else if (key == "key1" || key == "key2" || key == "length") {
      // Assigning the optional marks it as set, so "key1=0" is an explicit zero and not a request
      // for a derived key. When parsing fails, the assignment does no harm, as the description is
      // dropped below.
      std::uint32_t n = 0;
      ok = ParseNumber(value, n);
      (key == "key1"   ? description.key1
       : key == "key2" ? description.key2
                       : description.lengthField) = n;
    } else if (key == "subtype") {
      std::uint8_t n = 0;
      ok = ParseNumber(value, n);
      description.subtype = n;
    } else {
      error =
          "unknown key '" + std::string(key) + "' in image description '" + std::string(text) + "'";
      return std::nullopt;
    }
    if (!ok) {
      return bad();
    }
  }
  if (!haveKind || !haveSize) {
    error = "image description '" + std::string(text) + "' needs kind= and size=";
    return std::nullopt;
  }
  return description;
}

std::optional<std::vector<ImageDescription>> ParseDescriptionList(std::string_view text,
                                                                  std::string& error) {
  std::vector<ImageDescription> descriptions;
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = Trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // Counted before blank and comment lines are skipped, so the number in an error matches the
    // line in the input.
    ++lineNumber;
    if (line.empty() || line.front() == '#') {
      continue;
    }
    std::optional<ImageDescription> description = ParseImageDescription(line, error);
    if (!description) {
      error = "line " + std::to_string(lineNumber) + ": " + error;
      return std::nullopt;
    }
    descriptions.push_back(*description);
  }
  // Text with nothing but blank lines and comments gives an empty list, not an error.
  return descriptions;
}

}  // namespace tbr::fwpack
