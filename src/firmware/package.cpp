/*
 * Cuts a package into the component images that lie back to back in it, checks each one and files
 * it under its kind. WalkPackage finds the borders from the image headers and passes each image to
 * a visitor. Package, while being constructed, supplies a visitor that validates the image,
 * records an entry and fills a slot, and then condenses the entries and the way the walk ended
 * into one verdict. SplitPackage goes the same way over a copy of the bytes and merges the result
 * into the caller's slots.
 */
#include "firmware/package.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

namespace tbr {
namespace {

// Counts images, not kinds, so two images of one kind use up two passes. The kSixImages message
// spells the number out and has to change with it.
constexpr int kMaxPasses = 6;

// Shared by the whole process. Relaxed order is enough because no other data is published through
// the count.
std::atomic<std::uint64_t> walks{0};

std::string At(std::size_t offset) {
  return "at offset " + std::to_string(offset);
}

std::string DescribeFailure(std::int32_t result) {
  return result == kFirmCheckFailed ? "its check value does not hold"
                                    : "it is not recognised, too large, too short or its "
                                      "header words are wrong";
}

// The verdict of a walk: the first image that does not validate, else how the walk ended.
PackageVerdict DecideVerdict(const std::vector<PackageEntry>& entries, const WalkEnd& end,
                             std::size_t size) {
  PackageVerdict v;
  // Returns a copy of v as it stands, so the kind, length and offset fields have to be set before
  // the call.
  const auto fail = [&v](PackageProblem reason, std::string problem) {
    v.reason = reason;
    v.problem = std::move(problem);
    return v;
  };
  // Has to come first: a walk over no bytes ends as kEndOfPackage, which would count as whole
  // below.
  if (size == 0)
    return fail(PackageProblem::kEmpty, "the file is empty");
  // The entries lie before the place where the walk ended, so a bad image is reported ahead of any
  // problem with the end.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PackageEntry& entry = entries[i];
    if (entry.check.result == kFirmOk && entry.check.kind == entry.kind)
      continue;
    v.image = static_cast<int>(i + 1);
    v.kind = static_cast<std::uint32_t>(entry.kind);
    v.length = entry.length;
    v.offset = entry.offset;
    // Here the kinds differ. For example, bytes starting with "TIPA" but without its marker, and
    // with "UAMC" at offset 64, are located as kind 0 and can validate as kind 1.
    if (entry.check.result == kFirmOk) {
      // The walk decides the slot and the transfer the target: they must agree.
      v.foundKind = static_cast<std::uint32_t>(entry.check.kind);
      return fail(PackageProblem::kKindMismatch,
                  "image " + std::to_string(v.image) + " " + At(v.offset) + " is kind " +
                      std::to_string(v.kind) + " by its position's magic but validates as kind " +
                      std::to_string(v.foundKind));
    }
    return fail(entry.check.result == kFirmCheckFailed ? PackageProblem::kImageCheckValue
                                                       : PackageProblem::kImageInvalid,
                "image " + std::to_string(v.image) + " (kind " + std::to_string(v.kind) + ", " +
                    std::to_string(v.length) + " bytes " + At(v.offset) +
                    ") does not validate: " + DescribeFailure(entry.check.result));
  }
  // Cannot wrap: the walk advances only over images that fit, so its position never exceeds the
  // size.
  const std::size_t left = size - end.position;
  v.offset = end.position;
  v.left = left;
  v.kind = static_cast<std::uint32_t>(end.kind);
  v.length = end.announced;
  using Reason = WalkEnd::Reason;
  switch (end.reason) {
    case Reason::kEndOfPackage:
    case Reason::kStopped:
      // Drops the position and length set above, which describe a failure only.
      v = PackageVerdict{};
      v.whole = true;
      return v;
    case Reason::kSixImages:
      return fail(PackageProblem::kTooManyImages,
                  std::to_string(left) + " bytes follow the sixth image " + At(end.position) +
                      " (a package holds at most six images)");
    case Reason::kNotRecognised:
      if (entries.empty())
        return fail(PackageProblem::kNoImage, "no component image starts the file");
      return fail(PackageProblem::kTrailingData, "trailing data " + At(end.position) + " (" +
                                                     std::to_string(left) +
                                                     " bytes) is not a component image");
    case Reason::kCutShort:
      return fail(PackageProblem::kCutShort,
                  "the image " + At(end.position) + " (kind " + std::to_string(end.kind) +
                      ") is cut short: it announces " + std::to_string(end.announced) + " bytes, " +
                      std::to_string(left) + " are left");
    case Reason::kBadLength:
      return fail(PackageProblem::kBadLength,
                  "the image " + At(end.position) + " (kind " + std::to_string(end.kind) +
                      ") announces a length of " + std::to_string(end.announced) + " bytes");
  }
  return fail(PackageProblem::kNoImage, "unknown");
}

// What a header announces. The length is not yet compared with the bytes present; WalkPackage does
// that.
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
    // No length is read for this kind: the image takes everything up to the end, so it can only be
    // the last one in a package.
    return Located{kKindTipa, rest.size()};
  }
  if (MatchesAt(rest, 0, kMagicAgpf)) {
    const std::optional<std::uint8_t> subtype = ReadU8(rest, kAgpfSubtypeOffset);
    const std::optional<std::uint32_t> payload = ReadLe32(rest, kAgpfLengthOffset);
    if (payload && (subtype == kAgpfSubtype4 || subtype == kAgpfSubtype5)) {
      // The announced length leaves out the 12 header bytes. A payload of 0xFFFFFFFF would wrap to
      // 11 in 32 bits; in 64 it stays too large and is rejected by the walk.
      return Located{subtype == kAgpfSubtype4 ? kKindAgpf2 : kKindAgpf3,
                     std::uint64_t{*payload} + kAgpfHeaderLength};
    }
  }
  // This field ends at byte 100, behind the magic, so a shorter rest is not recognised even if its
  // magic matches. The value is taken as the length of the whole image.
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

// Calls the visitor only for images that lie wholly inside the package. With 1000 bytes holding a
// "UAMC" image of 600 and an "AGPF" image with a payload of 388, the position goes 0, 600, 1000
// and the walk ends as kEndOfPackage.
WalkEnd WalkPackage(std::span<const std::uint8_t> package,
                    const std::function<bool(const PackageImage&)>& visit) {
  using Reason = WalkEnd::Reason;
  walks.fetch_add(1, std::memory_order_relaxed);
  std::size_t position = 0;
  for (int pass = 0; pass < kMaxPasses && position < package.size(); ++pass) {
    const std::span<const std::uint8_t> rest = package.subspan(position);
    const std::optional<Located> found = Locate(rest);
    // A zero length would stand still; a length past the end names bytes that are not
    // there. Either way nothing after this point can be trusted.
    // (A slot's size is 32 bits, so longer images end the walk too.)
    if (!found)
      return WalkEnd{Reason::kNotRecognised, position, kKindNone, 0};
    // Tested before the cut-short case, so a length beyond 32 bits is reported as bad, not as
    // missing bytes.
    if (found->length == 0 || found->length > UINT32_MAX)
      return WalkEnd{Reason::kBadLength, position, found->kind, found->length};
    if (found->length > rest.size())
      return WalkEnd{Reason::kCutShort, position, found->kind, found->length};
    const std::size_t length = static_cast<std::size_t>(found->length);
    if (!visit(PackageImage{found->kind, position, length})) {
      // The position stays at the start of the image the visitor stopped on.
      return WalkEnd{Reason::kStopped, position, found->kind, found->length};
    }
    position += length;
  }
  // Bytes can be left here only after all six passes; six images that fill the package exactly end
  // as kEndOfPackage.
  return WalkEnd{position < package.size() ? Reason::kSixImages : Reason::kEndOfPackage, position,
                 kKindNone, 0};
}

// Uses at most the first four bytes, up to a zero byte. Leading zeros go only while a digit
// follows: "0123" gives "123", "0000" gives "0", and "0A12" stays as it is.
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

std::uint64_t PackageWalkCount() {
  return walks.load(std::memory_order_relaxed);
}

Package::Package(std::shared_ptr<const std::vector<std::uint8_t>> owner,
                 std::span<const std::uint8_t> bytes)
    : owner_(std::move(owner)), bytes_(bytes) {
  Walk();
}

std::shared_ptr<const Package> Package::FromBytes(std::vector<std::uint8_t> bytes) {
  auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  // Taken before the owner is moved on; moving the shared pointer leaves the vector, and so the
  // view, in place.
  const std::span<const std::uint8_t> view(*owner);
  return std::shared_ptr<const Package>(new Package(std::move(owner), view));
}

std::shared_ptr<const Package> Package::FromBorrowed(std::span<const std::uint8_t> bytes) {
  // Without an owner, slot images copied out of this package do not keep the bytes alive either.
  return std::shared_ptr<const Package>(new Package(nullptr, bytes));
}

void Package::Walk() {
  const WalkEnd end = WalkPackage(bytes_, [this](const PackageImage& found) {
    PackageEntry entry;
    entry.kind = found.kind;
    entry.offset = found.offset;
    entry.length = found.length;
    const std::span<const std::uint8_t> image = bytes_.subspan(found.offset, found.length);
    entry.check = CFirmFile::Examine(image);
    // Locate yields kinds 0 to 5 only, so the kind serves as index. A second image of the same
    // kind replaces the first in the slot, while the entries list both.
    ComponentSlot& slot = slots_[static_cast<std::size_t>(found.kind)];
    // Points into the package's bytes and keeps them alive (nothing to keep for borrowed
    // bytes, which outlive the package).
    slot.image = std::shared_ptr<const std::uint8_t>(owner_, image.data());
    slot.size = static_cast<std::uint32_t>(image.size());
    // An image that fails still occupies its slot; the failure shows in its entry and in the
    // verdict.
    if (entry.check.result == kFirmOk) {
      entry.version = PackageVersionText(entry.check.version);
      slot.packageVersion = entry.version;
    }
    entries_.push_back(std::move(entry));
    // Goes on after a failed image too, so the later ones are also listed.
    return true;
  });
  verdict_ = DecideVerdict(entries_, end, bytes_.size());
}

const ComponentSlot& Package::Slot(int kind) const {
  // Static, so the reference returned for a kind out of range, such as -1 or 256, stays valid.
  static const ComponentSlot kEmpty;
  return kind >= 0 && kind < static_cast<int>(slots_.size()) ? slots_[kind] : kEmpty;
}

// Independent of the verdict: a package cut short after its first image still gives 1.
std::int32_t Package::SplitResult() const {
  for (const ComponentSlot& slot : slots_) {
    if (slot.Filled())
      return 1;
  }
  return 0;
}

std::int32_t SplitPackage(std::span<const std::uint8_t> package, ComponentSlots& slots) {
  std::shared_ptr<const Package> parsed;
  try {
    // The slots share ownership of this copy, so their images outlive both the parsed package and
    // the caller's bytes.
    parsed = Package::FromBytes(std::vector<std::uint8_t>(package.begin(), package.end()));
  } catch (const std::bad_alloc&) {
    // Nothing has been merged yet, so the caller's slots are unchanged.
    return 0;
  }
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const ComponentSlot& from = parsed->Slots()[k];
    // Kinds the package lacks keep what the caller's slots already held.
    if (!from.Filled())
      continue;
    slots[k].image = from.image;
    slots[k].size = from.size;
    if (!from.packageVersion.empty())
      slots[k].packageVersion = from.packageVersion;
  }
  // Looks at the merged slots, so one that was filled before the call also gives 1.
  for (const ComponentSlot& slot : slots) {
    if (slot.Filled()) {
      return 1;
    }
  }
  return 0;
}

}  // namespace tbr
