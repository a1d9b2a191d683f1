/*
 * Reads and writes minisign Ed25519 secret keys stored without a password: a comment line, then
 * one line of Base64. ParseSecretKeyFile checks the decoded length and the tags before it copies
 * the id and secret out and compares the checksum; FormatSecretKeyFile appends the same parts in
 * the same order. Both depend on the offsets below and on Checksum, so a layout change must be
 * made in all of them together.
 */
#include "fwpack/secret_key_file.h"

#include <algorithm>
#include <vector>

#include "trust/base64.h"

namespace tbr::fwpack {
namespace {

constexpr std::size_t kParametersLength = 32 + 8 + 8;  // salt, operations and memory limits
// Three two-byte tags come first, so the id starts at 6 + 48 = 54, the secret at 62 and the
// checksum at 126, for 158 bytes in all.
constexpr std::size_t kIdOffset = 2 + 2 + 2 + kParametersLength;
constexpr std::size_t kSecretOffset = kIdOffset + 8;
constexpr std::size_t kChecksumOffset = kSecretOffset + 64;
constexpr std::size_t kBlobLength = kChecksumOffset + 32;

// Hashes the "Ed" tag, the id and the secret, in that order. `covered` holds a copy of the secret,
// so it is wiped before returning.
std::array<std::uint8_t, 32> Checksum(const SecretKey& key) {
  std::vector<std::uint8_t> covered = {'E', 'd'};
  covered.insert(covered.end(), key.id.begin(), key.id.end());
  covered.insert(covered.end(), key.secret.begin(), key.secret.end());
  const auto checksum = Blake2b256(covered);
  Wipe(covered);
  return checksum;
}

// Wipes the decoded secret on every way out.
struct WipedBytes {
  std::vector<std::uint8_t> bytes;
  ~WipedBytes() { Wipe(bytes); }
};

}  // namespace

std::optional<SecretKey> ParseSecretKeyFile(std::string_view text, std::string& error) {
  const auto lines = SplitLines(text, 2, error);
  if (!lines || !CommentText((*lines)[0], kUntrustedCommentPrefix, error)) {
    return std::nullopt;
  }
  auto decoded = DecodeBase64((*lines)[1]);
  if (!decoded || decoded->size() != kBlobLength) {
    error = "not a minisign secret key";
    return std::nullopt;
  }
  // From here on each return runs the destructor that wipes the bytes. The fixed offsets below
  // rely on the length test above.
  const WipedBytes blob{std::move(*decoded)};
  const auto at = [&](std::size_t offset, std::string_view two) {
    return blob.bytes[offset] == static_cast<std::uint8_t>(two[0]) &&
           blob.bytes[offset + 1] == static_cast<std::uint8_t>(two[1]);
  };
  if (!at(0, "Ed") || !at(4, "B2")) {
    error = "not a minisign Ed25519 secret key";
    return std::nullopt;
  }
  // The explicit length is needed: a view made from the plain literal would stop at the first zero
  // and be empty.
  if (!at(2, std::string_view("\0\0", 2))) {
    error =
        "the secret key is protected by a password; the package tool reads keys without one "
        "(minisign -G -W, or tbr5400kd-fwpack keygen)";
    return std::nullopt;
  }
  SecretKey key;
  std::copy_n(blob.bytes.begin() + kIdOffset, key.id.size(), key.id.begin());
  std::copy_n(blob.bytes.begin() + kSecretOffset, key.secret.size(), key.secret.begin());
  const auto stored = blob.bytes.begin() + kChecksumOffset;
  // A checksum field of all zeros counts as not filled in and skips the comparison.
  const bool zero = std::all_of(stored, blob.bytes.end(), [](std::uint8_t b) { return b == 0; });
  const auto checksum = Checksum(key);
  if (!zero && !std::equal(checksum.begin(), checksum.end(), stored)) {
    error = "the secret key is damaged (its checksum does not hold)";
    return std::nullopt;
  }
  return key;
}

std::string FormatSecretKeyFile(const SecretKey& key) {
  WipedBytes blob;
  blob.bytes = {'E', 'd', 0, 0, 'B', '2'};
  // Zero-fills the 48 parameter bytes, so that the id appended next lands at kIdOffset.
  blob.bytes.resize(kIdOffset, 0);
  blob.bytes.insert(blob.bytes.end(), key.id.begin(), key.id.end());
  blob.bytes.insert(blob.bytes.end(), key.secret.begin(), key.secret.end());
  const auto checksum = Checksum(key);
  blob.bytes.insert(blob.bytes.end(), checksum.begin(), checksum.end());
  return std::string(kUntrustedCommentPrefix) + "tbr5400kd-fwpack secret key " + KeyIdText(key.id) +
         " (no password)\n" + EncodeBase64(blob.bytes) + "\n";
}

}  // namespace tbr::fwpack
