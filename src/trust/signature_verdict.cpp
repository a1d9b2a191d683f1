/*
 * Decides whether a file is signed by a trusted key through a chain of checks that ends at the
 * first failure. The checks that need no cryptography come first; then two Ed25519 checks are made
 * with the one key found. Refusals are built by Refused, and trusted becomes true at a single
 * place after the last check, so no early return can yield a trusted verdict.
 */
#include "trust/signature_verdict.h"

#include <algorithm>

#include "trust/gcrypt_ed25519.h"

namespace tbr {
namespace {

// Leaves trusted at its default, false. Callers pass a key ID once the signature file has been
// parsed; earlier refusals have none.
SignatureVerdict Refused(SignatureProblem problem, std::string detail,
                         std::optional<KeyId> keyId = std::nullopt) {
  SignatureVerdict verdict;
  verdict.problem = problem;
  verdict.keyId = keyId;
  verdict.detail = std::move(detail);
  return verdict;
}

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

SignatureVerdict VerifySignature(std::span<const std::uint8_t> file,
                                 std::optional<std::string_view> signatureText,
                                 std::span<const MinisignPublicKey> trustedKeys) {
  if (trustedKeys.empty()) {
    return Refused(SignatureProblem::kNoTrustedKey, "no trusted key is built in");
  }
  if (!signatureText) {
    return Refused(SignatureProblem::kNoSignatureFile, "no signature file");
  }
  std::string error;
  const auto signature = ParseSignatureFile(*signatureText, error);
  if (!signature) {
    return Refused(SignatureProblem::kDamaged, "damaged signature: " + error);
  }
  if (signature->algorithm == SignatureAlgorithm::kLegacy) {
    return Refused(SignatureProblem::kDamaged,
                   "damaged signature: a legacy signature of the whole file (minisign -l); "
                   "sign it again without -l",
                   signature->keyId);
  }
  // The ID only selects a key and proves nothing by itself. If two keys share an ID, the first is
  // used and the second is not tried.
  const auto key =
      std::find_if(trustedKeys.begin(), trustedKeys.end(),
                   [&](const MinisignPublicKey& k) { return k.id == signature->keyId; });
  if (key == trustedKeys.end()) {
    return Refused(SignatureProblem::kUnknownKey,
                   "signed by key " + KeyIdText(signature->keyId) + ", which is not trusted",
                   signature->keyId);
  }
  if (!CryptoAvailable()) {
    return Refused(SignatureProblem::kNoVerification,
                   "the cryptography library (libgcrypt) cannot be used", signature->keyId);
  }
  // This ties the comment to the file's signature: a comment copied from another signature file
  // fails here.
  const std::string global = GlobalSignedBytes(*signature);
  if (!Ed25519Verify(key->key, AsBytes(global), signature->globalSignature)) {
    return Refused(SignatureProblem::kDamaged,
                   "damaged signature: the signature over the trusted comment does not hold",
                   signature->keyId);
  }
  // The signature covers the 64-byte hash, not the file's own bytes, which is why legacy
  // signatures had to leave above.
  const Blake2b512Hash hash = Blake2b512(file);
  if (!Ed25519Verify(key->key, hash, signature->signature)) {
    return Refused(SignatureProblem::kOtherFile,
                   "the signature is of another file (this one was changed or replaced)",
                   signature->keyId);
  }
  SignatureVerdict verdict;
  verdict.trusted = true;
  verdict.keyId = signature->keyId;
  verdict.trustedComment = signature->trustedComment;
  return verdict;
}

std::string SignatureVerdictText(const SignatureVerdict& verdict) {
  if (verdict.trusted) {
    // keyId is dereferenced untested: a trusted verdict must carry one, as VerifySignature sets
    // both together.
    return "signed by key " + KeyIdText(*verdict.keyId) +
           " (trusted comment: " + verdict.trustedComment + ")";
  }
  return "not trusted: " + verdict.detail;
}

}  // namespace tbr
