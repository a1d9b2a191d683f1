/*
 * Decides whether a firmware package from outside may be written, and says why when it may not.
 * The file is read, its signature checked over the bytes in memory, and the same bytes are then
 * parsed. A read error or a refused signature ends up in the refusal text.
 */
#include "workflow/outside_package.h"

#include <utility>

#include "app/text_fill.h"
#include "app/ui_strings.h"
#include "trust/package_signature.h"

namespace tbr {

std::string SignatureRefusalText(const SignatureVerdict& verdict, const std::string& path,
                                 UiLanguage language) {
  if (verdict.trusted)
    return "";
  // Text IDs must follow the order of SignatureProblem from kNoTrustedKey on; a problem two places
  // after it takes the third text.
  const int id = kTextSignatureProblemFirst + static_cast<int>(verdict.problem) -
                 static_cast<int>(SignatureProblem::kNoTrustedKey);
  const std::string pattern = LoadUiString(id, language);
  if (pattern.empty())
    return verdict.detail;  // a problem without a text of its own
  switch (verdict.problem) {
    case SignatureProblem::kNoSignatureFile:
      return FillText(pattern, {SignaturePath(path)});
    case SignatureProblem::kUnknownKey:
      return FillText(pattern, {verdict.keyId ? KeyIdText(*verdict.keyId) : std::string("?")});
    default:
      return pattern;
  }
}

OutsidePackage AcceptOutsidePackage(const std::string& path, std::vector<std::uint8_t> bytes,
                                    UiLanguage language) {
  OutsidePackage outside;
  // Has to precede FromBytes, which takes the bytes over by move.
  outside.signature = VerifyPackageSignature(path, bytes);
  outside.refusal = SignatureRefusalText(*outside.signature, path, language);
  outside.package = Package::FromBytes(std::move(bytes));
  return outside;
}

OutsidePackage ReadOutsidePackage(const std::string& path, UiLanguage language,
                                  std::uint64_t maxBytes) {
  std::string error;
  auto bytes = ReadWholeFile(path, error, maxBytes);
  if (!bytes) {
    OutsidePackage unread;
    unread.refusal = std::move(error);
    return unread;
  }
  return AcceptOutsidePackage(path, std::move(*bytes), language);
}

}  // namespace tbr
