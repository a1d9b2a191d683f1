#pragma once

#include <nlohmann/json.hpp>

#include "trust/signature_verdict.h"

namespace tbr {

// The verdict as the "signature" member of a package report: {"trusted", "key_id",
// "trusted_comment", "problem"}, the same in every program that prints one.
nlohmann::ordered_json SignatureVerdictJson(const SignatureVerdict& verdict);

}  // namespace tbr
