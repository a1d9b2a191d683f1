/*
 * Reads and writes the text of minisign public key and signature files. A parser splits the text
 * into an exact number of lines, checks the comment lines, decodes the base64 lines and cuts the
 * fields out at fixed offsets; the first step that fails sets the error and ends the parse. The
 * format functions build the same layout in reverse. Only structure is checked here: whether a
 * signature matches a key is not decided in this code.
 */
#include "trust/minisign_files.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "trust/base64.h"

namespace tbr {
namespace {

constexpr std::size_t kAlgorithmLength = 2;
// Both blobs start with two algorithm letters and the 8-byte key ID. A 32-byte key then makes 42
// bytes in all, a 64-byte signature 74.
constexpr std::size_t kPublicKeyBlobLength = kAlgorithmLength + 8 + 32;
constexpr std::size_t kSignatureBlobLength = kAlgorithmLength + 8 + 64;

// Does no bounds check: the caller must already know that `from` holds N bytes from `offset` on.
template <std::size_t N>
void CopyOut(const std::vector<std::uint8_t>& from, std::size_t offset,
             std::array<std::uint8_t, N>& to) {
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), N, to.begin());
}

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF), so that a comment can be shown and put into JSON as it is.
bool WellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t value = 0;
    // The lowest value that needs a sequence of this length. Anything below it is an overlong
    // form: C0 80 decodes to 0, under 0x80, and is refused.
    char32_t smallest = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      value = lead & 0x1F;
      smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      value = lead & 0x0F;
      smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      value = lead & 0x07;
      smallest = 0x10000;
    } else {
      return false;
    }
    // `i` is below the size here, so the subtraction cannot wrap. A sequence cut off by the end of
    // the text is refused before its missing bytes are read.
    if (length > text.size() - i) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      value = (value << 6) | (next & 0x3F);
    }
    // ED A0 80 decodes to 0xD800, a surrogate, and F4 90 80 80 to 0x110000, past the last code
    // point; both are refused.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

std::string KeyIdText(const KeyId& id) {
  std::string text;
  // Goes from the last byte to the first, so the ID reads as a little-endian number: bytes 01 02
  // 03 04 05 06 07 08 give "0807060504030201".
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", *byte);
    text += digits;
  }
  return text;
}

// The lines are views into `text`, which must outlive them.
std::optional<std::vector<std::string_view>> SplitLines(std::string_view text, std::size_t expected,
                                                        std::string& error) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A final newline leaves nothing over and so adds no line: "a\nb" and "a\nb\n" both have two.
    // An extra blank line does count, so "a\nb\n\n" is refused where two are expected.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    // Checked before the line is added, so a long text is given up at its first surplus line.
    if (lines.size() == expected) {
      error = "more than " + std::to_string(expected) + " lines";
      return std::nullopt;
    }
    lines.push_back(line);
  }
  if (lines.size() != expected) {
    error = std::to_string(lines.size()) + " lines where " + std::to_string(expected) + " belong";
    return std::nullopt;
  }
  return lines;
}

std::optional<std::string_view> CommentText(std::string_view line, std::string_view prefix,
                                            std::string& error) {
  // substr stops at the end of a short line, which then simply compares unequal to the prefix.
  if (line.substr(0, prefix.size()) != prefix) {
    error = "a line does not start with \"" + std::string(prefix) + "\"";
    return std::nullopt;
  }
  const std::string_view comment = line.substr(prefix.size());
  if (comment.size() > kMaxCommentLength) {
    error = "a comment is longer than " + std::to_string(kMaxCommentLength) + " bytes";
    return std::nullopt;
  }
  for (const char c : comment) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters.
    // As unsigned values they get through to the UTF-8 check below.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      error = "a comment holds a control character";
      return std::nullopt;
    }
  }
  if (!WellFormedUtf8(comment)) {
    error = "a comment is not UTF-8 text";
    return std::nullopt;
  }
  return comment;
}

std::optional<MinisignPublicKey> ParsePublicKeyLine(std::string_view line, std::string& error) {
  const auto blob = DecodeBase64(line);
  // The exact length is settled first, so the indexing and the CopyOut calls below stay within the
  // blob.
  if (!blob || blob->size() != kPublicKeyBlobLength) {
    error = "the key line is not the base64 of a minisign public key";
    return std::nullopt;
  }
  if ((*blob)[0] != 'E' || (*blob)[1] != 'd') {
    error = "the key is not an Ed25519 key";
    return std::nullopt;
  }
  MinisignPublicKey key;
  CopyOut(*blob, kAlgorithmLength, key.id);
  CopyOut(*blob, kAlgorithmLength + key.id.size(), key.key);
  return key;
}

std::optional<MinisignPublicKey> ParsePublicKeyFile(std::string_view text, std::string& error) {
  const auto lines = SplitLines(text, 2, error);
  // The untrusted comment is checked but not kept. When the split fails, the second test is
  // skipped and the error from SplitLines stands.
  if (!lines || !CommentText((*lines)[0], kUntrustedCommentPrefix, error)) {
    return std::nullopt;
  }
  return ParsePublicKeyLine((*lines)[1], error);
}

std::string FormatPublicKeyFile(const MinisignPublicKey& key) {
  std::vector<std::uint8_t> blob = {'E', 'd'};
  blob.insert(blob.end(), key.id.begin(), key.id.end());
  blob.insert(blob.end(), key.key.begin(), key.key.end());
  return std::string(kUntrustedCommentPrefix) + "minisign public key " + KeyIdText(key.id) + "\n" +
         EncodeBase64(blob) + "\n";
}

std::optional<MinisignSignature> ParseSignatureFile(std::string_view text, std::string& error) {
  if (text.size() > kMaxSignatureFileSize) {
    error = "longer than a signature file can be";
    return std::nullopt;
  }
  const auto lines = SplitLines(text, 4, error);
  if (!lines || !CommentText((*lines)[0], kUntrustedCommentPrefix, error)) {
    return std::nullopt;
  }
  const auto blob = DecodeBase64((*lines)[1]);
  if (!blob || blob->size() != kSignatureBlobLength) {
    error = "the signature line is not the base64 of a minisign signature";
    return std::nullopt;
  }
  MinisignSignature signature;
  // The two algorithms differ only in the case of the second letter: "ED" is prehashed, "Ed"
  // legacy.
  if ((*blob)[0] == 'E' && (*blob)[1] == 'D') {
    signature.algorithm = SignatureAlgorithm::kPrehashed;
  } else if ((*blob)[0] == 'E' && (*blob)[1] == 'd') {
    signature.algorithm = SignatureAlgorithm::kLegacy;
  } else {
    error = "the signature is of an unknown algorithm";
    return std::nullopt;
  }
  CopyOut(*blob, kAlgorithmLength, signature.keyId);
  CopyOut(*blob, kAlgorithmLength + signature.keyId.size(), signature.signature);
  const auto trusted = CommentText((*lines)[2], kTrustedCommentPrefix, error);
  if (!trusted) {
    return std::nullopt;
  }
  // Copied into a string of its own, because the view points into `text` and the result may
  // outlive that.
  signature.trustedComment = std::string(*trusted);
  // This line is a bare signature with no algorithm letters or key ID before it, hence the copy
  // from offset 0.
  const auto global = DecodeBase64((*lines)[3]);
  if (!global || global->size() != signature.globalSignature.size()) {
    error = "the global signature line is not the base64 of a signature";
    return std::nullopt;
  }
  CopyOut(*global, 0, signature.globalSignature);
  return signature;
}

// Both comments are written as given, so they must meet the rules of CommentText for the file to
// parse again.
std::string FormatSignatureFile(const MinisignSignature& signature,
                                std::string_view untrustedComment) {
  std::vector<std::uint8_t> blob = {'E', signature.algorithm == SignatureAlgorithm::kPrehashed
                                             ? std::uint8_t{'D'}
                                             : std::uint8_t{'d'}};
  blob.insert(blob.end(), signature.keyId.begin(), signature.keyId.end());
  blob.insert(blob.end(), signature.signature.begin(), signature.signature.end());
  return std::string(kUntrustedCommentPrefix) + std::string(untrustedComment) + "\n" +
         EncodeBase64(blob) + "\n" + std::string(kTrustedCommentPrefix) + signature.trustedComment +
         "\n" + EncodeBase64(signature.globalSignature) + "\n";
}

// The raw signature bytes followed directly by the trusted comment, without its prefix, a
// separator or the line end. The algorithm letters and the key ID are not part of it.
std::string GlobalSignedBytes(const MinisignSignature& signature) {
  std::string bytes(signature.signature.begin(), signature.signature.end());
  return bytes + signature.trustedComment;
}

}  // namespace tbr
