/*
 * Writes a verdict as JSON with null for what does not apply, such as the comment of a refused
 * file or the problem of a trusted one.
 */
#include "trust/signature_json.h"

namespace tbr {

nlohmann::ordered_json SignatureVerdictJson(const SignatureVerdict& verdict) {
  using Json = nlohmann::ordered_json;
  return {{"trusted", verdict.trusted},
          {"key_id", verdict.keyId ? Json(KeyIdText(*verdict.keyId)) : Json(nullptr)},
          {"trusted_comment", verdict.trusted ? Json(verdict.trustedComment) : Json(nullptr)},
          {"problem", verdict.trusted ? Json(nullptr) : Json(verdict.detail)}};
}

}  // namespace tbr
