#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "trust/gcrypt_ed25519.h"
#include "trust/minisign_files.h"

namespace tbr::fwpack {

// A minisign secret key file without a password (minisign -G -W writes them): an
// untrusted comment line, then base64 of 158 bytes: "Ed", the key derivation algorithm
// (two zero bytes: none), "B2", 48 bytes of key derivation parameters (unused, zero), the
// key ID, the 64-byte secret key and a 32-byte checksum. The checksum is BLAKE2b-256 of
// "Ed", the key ID and the secret key; minisign leaves it zero in keys without a password,
// and both are read. Keys with a password are refused with a hint.
struct SecretKey {
  KeyId id{};
  Ed25519SecretKey secret{};

  SecretKey() = default;
  SecretKey(const SecretKey&) = default;
  SecretKey& operator=(const SecretKey&) = default;
  ~SecretKey() { Wipe(secret); }
};

std::optional<SecretKey> ParseSecretKeyFile(std::string_view text, std::string& error);
// The file as the package tool's keygen writes it (with the checksum).
std::string FormatSecretKeyFile(const SecretKey& key);

}  // namespace tbr::fwpack
