/*
 * Finds the signature file beside a package, reads it under a size limit and leaves the decision
 * to VerifySignature. The package is not read here: the verdict is on the bytes the caller holds,
 * whatever the path contains by then.
 */
#include "trust/package_signature.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/file_io.h"
#include "trust/built_in_keys.h"

namespace tbr {
namespace {

bool Exists(const std::string& utf8Path) {
  // A char8_t string makes the path UTF-8 on every platform; plain chars would be taken in the
  // native encoding.
  const std::u8string u8(utf8Path.begin(), utf8Path.end());
  std::error_code error;
  // The error_code overload does not throw: a failed lookup gives false and counts as no signature
  // file.
  return std::filesystem::exists(std::filesystem::path(u8), error);
}

}  // namespace

std::string SignaturePath(const std::string& packagePath) {
  return packagePath + ".minisig";
}

SignatureVerdict VerifyPackageSignature(const std::string& packagePath,
                                        std::span<const std::uint8_t> bytes) {
  return VerifyPackageSignature(packagePath, bytes, BuiltInTrustedKeys());
}

SignatureVerdict VerifyPackageSignature(const std::string& packagePath,
                                        std::span<const std::uint8_t> bytes,
                                        std::span<const MinisignPublicKey> trustedKeys) {
  const std::string signaturePath = SignaturePath(packagePath);
  // With no keys the disk is not touched. VerifySignature tests the keys first, so nullopt serves
  // both cases.
  if (trustedKeys.empty() || !Exists(signaturePath)) {
    return VerifySignature(bytes, std::nullopt, trustedKeys);
  }
  std::string error;
  const auto text = ReadWholeFile(signaturePath, error, kMaxSignatureFileSize);
  if (!text) {
    SignatureVerdict verdict;
    verdict.problem = SignatureProblem::kDamaged;
    verdict.detail = "damaged signature: " + signaturePath + ": " + error;
    return verdict;
  }
  return VerifySignature(
      bytes, std::string_view(reinterpret_cast<const char*>(text->data()), text->size()),
      trustedKeys);
}

}  // namespace tbr
