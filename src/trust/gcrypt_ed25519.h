#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "trust/minisign_files.h"

namespace tbr {

// The cryptography minisign's files need, all done by libgcrypt.

// An Ed25519 secret key as minisign keeps it: the 32-byte seed, then the public key.
using Ed25519SecretKey = std::array<std::uint8_t, 64>;
using Blake2b512Hash = std::array<std::uint8_t, 64>;

// False when libgcrypt cannot be used (a library older than the one built against); the
// functions below then fail too. Initialises it on the first call, on any thread.
bool CryptoAvailable();

Blake2b512Hash Blake2b512(std::span<const std::uint8_t> bytes);
// BLAKE2b with a 32-byte digest (minisign's secret key checksum).
std::array<std::uint8_t, 32> Blake2b256(std::span<const std::uint8_t> bytes);

// Whether `signature` is `key`'s Ed25519 signature of `message`.
bool Ed25519Verify(const Ed25519Key& key, std::span<const std::uint8_t> message,
                   const Ed25519Signature& signature);

// `secret`'s Ed25519 signature of `message`; nothing when libgcrypt refuses the key.
std::optional<Ed25519Signature> Ed25519Sign(const Ed25519SecretKey& secret,
                                            std::span<const std::uint8_t> message);

// A new key pair from libgcrypt's strong random source.
std::optional<Ed25519SecretKey> Ed25519Generate();

// The public half of a secret key.
Ed25519Key PublicHalf(const Ed25519SecretKey& secret);

// Fills `bytes` from the strong random source (key IDs).
void RandomBytes(std::span<std::uint8_t> bytes);

// Overwrites secret bytes in a way the compiler does not drop.
void Wipe(std::span<std::uint8_t> bytes);

}  // namespace tbr
