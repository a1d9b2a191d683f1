#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tbr {

// minisign's public key and signature files, parsed strictly. Both come from outside (a
// signature file lies beside a package anyone can hand over), so every length is checked
// and a malformed file gives a reason, never a read outside the text.

using KeyId = std::array<std::uint8_t, 8>;
using Ed25519Key = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// A comment line's text is at most this long, as minisign allows.
inline constexpr std::size_t kMaxCommentLength = 1024;
// A signature file is a few lines: anything longer is not one.
inline constexpr std::size_t kMaxSignatureFileSize = 4096;

inline constexpr std::string_view kUntrustedCommentPrefix = "untrusted comment: ";
inline constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

// Line 2 of a public key file: base64 of "Ed", the key ID, the key.
struct MinisignPublicKey {
  KeyId id{};
  Ed25519Key key{};
};

enum class SignatureAlgorithm {
  kPrehashed,  // "ED": Ed25519 over the file's BLAKE2b-512 hash (minisign's default)
  kLegacy,     // "Ed": Ed25519 over the whole file (minisign -l); refused by the verdict
};

// The four lines of FILE.minisig: untrusted comment; base64 of the algorithm, the key ID
// and the file's signature; the trusted comment; base64 of the global signature, made over
// the file's signature followed by the trusted comment's text.
struct MinisignSignature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::kPrehashed;
  KeyId keyId{};
  Ed25519Signature signature{};
  std::string trustedComment;  // the text after "trusted comment: "
  Ed25519Signature globalSignature{};
};

// The key ID as minisign shows it: the eight bytes as a little-endian number, 16
// upper-case hex digits.
std::string KeyIdText(const KeyId& id);

// The base64 line of a public key (as `minisign -P` takes it).
std::optional<MinisignPublicKey> ParsePublicKeyLine(std::string_view line, std::string& error);
// A whole public key file: an untrusted comment line, then the key line.
std::optional<MinisignPublicKey> ParsePublicKeyFile(std::string_view text, std::string& error);
std::string FormatPublicKeyFile(const MinisignPublicKey& key);

// A whole signature file. Lines end with "\n" or "\r\n"; the last one's end may be
// missing; nothing may follow the fourth line. The comments are UTF-8 text without control
// characters other than tabs, so that they can be shown as they are.
std::optional<MinisignSignature> ParseSignatureFile(std::string_view text, std::string& error);
std::string FormatSignatureFile(const MinisignSignature& signature,
                                std::string_view untrustedComment);

// What the global signature covers: the file's signature, then the trusted comment.
std::string GlobalSignedBytes(const MinisignSignature& signature);

// Splits text into exactly `expected` lines, each without its "\r\n" or "\n"; the last
// line's end may be missing. Nothing for another number of lines (also used for the
// secret key file).
std::optional<std::vector<std::string_view>> SplitLines(std::string_view text, std::size_t expected,
                                                        std::string& error);

// A comment line: the prefix, then at most kMaxCommentLength bytes of UTF-8 text without
// control characters other than tabs.
std::optional<std::string_view> CommentText(std::string_view line, std::string_view prefix,
                                            std::string& error);

}  // namespace tbr
