#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "trust/minisign_files.h"

namespace tbr {

// Whether a file carries a good minisign signature by a trusted key, and if not, why.
enum class SignatureProblem {
  kNone,             // signed by `keyId` with `trustedComment`
  kNoTrustedKey,     // this build trusts no key: every outside file is refused
  kNoSignatureFile,  // FILE.minisig is not there
  kUnknownKey,       // signed by `keyId`, which this build does not trust
  kOtherFile,        // the signature is not one of this file (a changed or another file)
  kDamaged,          // the signature file is malformed, or its global signature fails
  kNoVerification,   // the cryptography library cannot be used
};

struct SignatureVerdict {
  bool trusted = false;
  SignatureProblem problem = SignatureProblem::kNone;
  // kNone, kUnknownKey, kOtherFile: the key ID the signature names.
  std::optional<KeyId> keyId;
  // kNone only: the trusted comment, once the global signature over it has verified.
  std::string trustedComment;
  // In English for the package tool and the JSON outputs: what is wrong ("" when trusted).
  std::string detail;
};

// Verifies the text of a signature file (nothing: there is none) for `file` against
// `trustedKeys`. The global signature is checked before the file's, so that a signature
// damaged in transit is told apart from a signature of another file. Legacy signatures
// ("Ed", made with minisign -l over the whole file) are refused as damaged: every
// minisign since 0.10 hashes the file, and one algorithm is one path to check.
SignatureVerdict VerifySignature(std::span<const std::uint8_t> file,
                                 std::optional<std::string_view> signatureText,
                                 std::span<const MinisignPublicKey> trustedKeys);

// One line saying the verdict: "signed by key 991A12F5507A9F47 (trusted comment: ...)" or
// "not trusted: DETAIL".
std::string SignatureVerdictText(const SignatureVerdict& verdict);

}  // namespace tbr
