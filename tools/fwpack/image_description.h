#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tbr::fwpack {

// What an image looks like on the outside; the tool fills in deterministic content.
enum class ImageFormat { kTipa, kUamc, kFwup, kFqi, kAgpf4, kAgpf5, kSiam, kRaw };

struct ImageDescription {
  ImageFormat format = ImageFormat::kRaw;
  std::size_t size = 0;  // total image size in bytes, headers and trailer included
  // Kinds 1 to 3: up to 12 bytes at offset 68; kind 0: four characters; kinds 4 and 5: two
  // hex digits for the version byte; "SIAM": the 32-bit number at offset 4. Absent:
  // "1.05", "05" for "AGPF", 0 for "SIAM".
  std::optional<std::string> version;
  std::uint64_t seed = 1;  // content of everything the format leaves free

  // Kinds 1 to 3.
  std::uint16_t trailerFlag = 1;
  std::uint32_t headerWordA = 2;      // offset 256
  std::uint32_t headerWordB = 1;      // offset 268
  std::optional<std::uint32_t> key1;  // offset 260; derived from the seed when absent
  std::optional<std::uint32_t> key2;  // offset 264
  bool badCheck = false;              // check bytes that make the check fail

  // Overrides the length field (size at 96, "AGPF" payload length, "SIAM" body length).
  std::optional<std::uint32_t> lengthField;
  // Overrides the "AGPF" subtype byte.
  std::optional<std::uint8_t> subtype;
};

// Parses "kind=1,size=600,version=1.05,seed=7,..." (see the tool's --help for the keys).
// Returns nothing and sets `error` when the text does not describe an image.
std::optional<ImageDescription> ParseImageDescription(std::string_view text, std::string& error);

// Parses a list of descriptions, one per line; blank lines and lines starting with '#' are skipped.
std::optional<std::vector<ImageDescription>> ParseDescriptionList(std::string_view text,
                                                                  std::string& error);

}  // namespace tbr::fwpack
