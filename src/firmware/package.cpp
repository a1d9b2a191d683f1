#include "firmware/package.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

namespace tbr {
namespace {

constexpr int kMaxPasses = 6;

struct Located {
  ComponentKind kind;
  std::uint64_t length;  // 64 bits: "AGPF" lengths get 12 added
};

// The kind and length of the image at the start of `rest`, or nothing when no image is
// recognised there or its header does not fit into `rest`. An "AGPF" image whose subtype
// is neither 2 nor 3 is, like any other image without a known magic, not recognised here
// unless one of the magics at offset 64 stands there (as for validation).
std::optional<Located> Locate(std::span<const std::uint8_t> rest) {
  if (MatchesAt(rest, 0, kMagicTipa)) {
    return Located{kKindTipa, rest.size()};
  }
  if (MatchesAt(rest, 0, kMagicAgpf)) {
    const std::optional<std::uint8_t> subtype = ReadU8(rest, kAgpfSubtypeOffset);
    const std::optional<std::uint32_t> payload = ReadLe32(rest, kAgpfLengthOffset);
    if (payload && (subtype == kAgpfSubtype4 || subtype == kAgpfSubtype5)) {
      return Located{subtype == kAgpfSubtype4 ? kKindAgpf2 : kKindAgpf3,
                     std::uint64_t{*payload} + kAgpfHeaderLength};
    }
  }
  const std::optional<std::uint32_t> length = ReadLe32(rest, kOffset64Size);
  if (!length) {
    return std::nullopt;
  }
  if (MatchesAt(rest, kOffset64Magic, kMagicUamc)) {
    return Located{kKindUamc, *length};
  }
  if (MatchesAt(rest, kOffset64Magic, kMagicFwup)) {
    return Located{kKindFwup, *length};
  }
  if (MatchesAt(rest, kOffset64Magic, kMagicFqi)) {
    return Located{kKindFqi, *length};
  }
  return std::nullopt;
}

}  // namespace

WalkEnd WalkPackage(std::span<const std::uint8_t> package,
                    const std::function<bool(const PackageImage&)>& visit) {
  using Reason = WalkEnd::Reason;
  std::size_t position = 0;
  for (int pass = 0; pass < kMaxPasses && position < package.size(); ++pass) {
    const std::span<const std::uint8_t> rest = package.subspan(position);
    const std::optional<Located> found = Locate(rest);
    // A zero length would stand still; a length past the end names bytes that are not
    // there. Either way nothing after this point can be trusted.
    // (A slot's size is 32 bits, so longer images end the walk too.)
    if (!found)
      return WalkEnd{Reason::kNotRecognised, position, kKindNone, 0};
    if (found->length == 0 || found->length > UINT32_MAX)
      return WalkEnd{Reason::kBadLength, position, found->kind, found->length};
    if (found->length > rest.size())
      return WalkEnd{Reason::kCutShort, position, found->kind, found->length};
    const std::size_t length = static_cast<std::size_t>(found->length);
    if (!visit(PackageImage{found->kind, position, length})) {
      return WalkEnd{Reason::kStopped, position, found->kind, found->length};
    }
    position += length;
  }
  return WalkEnd{position < package.size() ? Reason::kSixImages : Reason::kEndOfPackage, position,
                 kKindNone, 0};
}

std::wstring PackageVersionText(const VersionBytes& version) {
  std::size_t end = 0;
  while (end < 4 && version[end] != 0) {
    ++end;
  }
  std::size_t begin = 0;
  while (begin + 1 < end && version[begin] == '0' && version[begin + 1] >= '0' &&
         version[begin + 1] <= '9') {
    ++begin;
  }
  std::wstring text;
  for (std::size_t i = begin; i < end; ++i) {
    text.push_back(static_cast<wchar_t>(version[i]));  // ISO-8859-1: byte value = code point
  }
  return text;
}

std::int32_t SplitPackage(std::span<const std::uint8_t> package, ComponentSlots& slots) {
  CFirmFile file;
  bool allocationFailed = false;
  WalkPackage(package, [&](const PackageImage& found) {
    const std::span<const std::uint8_t> image = package.subspan(found.offset, found.length);
    // The validation keeps a copy of the image as given; an accepted image's copy becomes
    // the slot's, so that a package of megabytes is not copied twice at start-up.
    const bool valid = file.Load(image) == kFirmOk;
    std::unique_ptr<std::uint8_t[]> copy = valid ? file.TakeData() : nullptr;
    if (copy == nullptr) {
      copy.reset(new (std::nothrow) std::uint8_t[image.size()]);
      if (copy == nullptr) {
        allocationFailed = true;
        return false;
      }
      std::memcpy(copy.get(), image.data(), image.size());
    }
    ComponentSlot& slot = slots[static_cast<std::size_t>(found.kind)];
    slot.image = std::move(copy);
    slot.size = static_cast<std::uint32_t>(image.size());
    if (valid) {
      VersionBytes version{};
      file.GetVersion(version);
      slot.packageVersion = PackageVersionText(version);
    }
    return true;
  });
  if (allocationFailed) {
    return 0;
  }
  for (const ComponentSlot& slot : slots) {
    if (slot.Filled()) {
      return 1;
    }
  }
  return 0;
}

}  // namespace tbr
