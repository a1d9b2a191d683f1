#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "trust/signature_verdict.h"

namespace tbr {

// Where a package's detached signature lies: beside it, as minisign writes it.
std::string SignaturePath(const std::string& packagePath);

// The verdict on an outside package file: `bytes` are the package as read from
// `packagePath` (UTF-8), whose signature file is SignaturePath(packagePath); the keys are
// the built-in ones. The updaters call this before they parse what a user chose; the
// built-in package needs no signature.
SignatureVerdict VerifyPackageSignature(const std::string& packagePath,
                                        std::span<const std::uint8_t> bytes);

// The same against other keys (the package tool's verify --public, tests).
SignatureVerdict VerifyPackageSignature(const std::string& packagePath,
                                        std::span<const std::uint8_t> bytes,
                                        std::span<const MinisignPublicKey> trustedKeys);

}  // namespace tbr
