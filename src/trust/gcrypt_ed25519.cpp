/*
 * Hashes, signs, verifies and makes Ed25519 keys by way of libgcrypt. The operations that need the
 * library ask CryptoAvailable first, which sets it up once per process. Keys, messages and
 * signatures go in as S-expressions owned by Sexp objects, and TokenBytes copies results out into
 * fixed-size arrays before those objects release them.
 */
#include "trust/gcrypt_ed25519.h"

#include <gcrypt.h>

#include <algorithm>
#include <mutex>

namespace tbr {
namespace {

// Owns a libgcrypt S-expression.
class Sexp {
 public:
  Sexp() = default;
  explicit Sexp(gcry_sexp_t sexp) : sexp_(sexp) {}
  Sexp(const Sexp&) = delete;
  Sexp& operator=(const Sexp&) = delete;
  ~Sexp() { gcry_sexp_release(sexp_); }
  // For libgcrypt to store a new expression in. The old value is not released first, so call this
  // only on an empty Sexp.
  gcry_sexp_t* out() { return &sexp_; }
  gcry_sexp_t get() const { return sexp_; }

 private:
  gcry_sexp_t sexp_ = nullptr;
};

// The "%b" of gcry_sexp_build reads an int length and then a pointer from its variable arguments,
// so a std::size_t must not be passed there directly.
int Length(std::span<const std::uint8_t> bytes) {
  return static_cast<int>(bytes.size());
}

// The value of token `name` inside `sexp`, when it is `size` bytes long (libgcrypt keeps
// EdDSA values as their byte strings; a public key may carry the 0x40 prefix).
template <std::size_t N>
bool TokenBytes(gcry_sexp_t sexp, const char* name, std::array<std::uint8_t, N>& out) {
  // The search returns a new expression that has to be released, hence the Sexp. The data pointer
  // taken from it below points into it, so the bytes are copied out before the function returns.
  const Sexp token(gcry_sexp_find_token(sexp, name, 0));
  if (token.get() == nullptr) {
    return false;
  }
  std::size_t length = 0;
  const char* data = gcry_sexp_nth_data(token.get(), 1, &length);
  if (data == nullptr) {
    return false;
  }
  // With N = 32, a value of 33 bytes starting with 0x40 loses its first byte; what is then not
  // exactly 32 bytes long is refused.
  if (length == N + 1 && static_cast<unsigned char>(data[0]) == 0x40) {
    ++data;
    --length;
  }
  if (length != N) {
    return false;
  }
  std::copy_n(reinterpret_cast<const std::uint8_t*>(data), N, out.begin());
  return true;
}

}  // namespace

bool CryptoAvailable() {
  static std::once_flag once;
  static bool available = false;
  std::call_once(once, [] {
    // Nothing here keeps secrets in memory for long: no locked secure memory (it needs
    // privileges and prints warnings without them).
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
      return;
    }
    // The order matters: the version check above starts the library, secure memory is turned off
    // next, and only then is initialisation declared finished.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    available = true;
  });
  return available;
}

Blake2b512Hash Blake2b512(std::span<const std::uint8_t> bytes) {
  Blake2b512Hash hash{};
  if (CryptoAvailable()) {
    gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, hash.data(), bytes.data(), bytes.size());
  }
  return hash;
}

std::array<std::uint8_t, 32> Blake2b256(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> hash{};
  if (CryptoAvailable()) {
    gcry_md_hash_buffer(GCRY_MD_BLAKE2B_256, hash.data(), bytes.data(), bytes.size());
  }
  return hash;
}

bool Ed25519Verify(const Ed25519Key& key, std::span<const std::uint8_t> message,
                   const Ed25519Signature& signature) {
  if (!CryptoAvailable()) {
    return false;
  }
  Sexp publicKey;
  Sexp data;
  Sexp signatureValue;
  // The message goes in whole, as EdDSA does its own SHA-512 hashing. The signature is split into
  // r, its first 32 bytes, and s, its last 32. A build that fails ends the chain, and the Sexp
  // objects release what was already made.
  if (gcry_sexp_build(publicKey.out(), nullptr,
                      "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      static_cast<int>(key.size()), key.data()) != 0 ||
      gcry_sexp_build(data.out(), nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      Length(message), message.data()) != 0 ||
      gcry_sexp_build(signatureValue.out(), nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32,
                      signature.data(), 32, signature.data() + 32) != 0) {
    return false;
  }
  // Zero means a valid signature. Every other code, whether for a mismatch or for a key libgcrypt
  // refuses, comes back as false.
  return gcry_pk_verify(signatureValue.get(), data.get(), publicKey.get()) == 0;
}

std::optional<Ed25519Signature> Ed25519Sign(const Ed25519SecretKey& secret,
                                            std::span<const std::uint8_t> message) {
  if (!CryptoAvailable()) {
    return std::nullopt;
  }
  Sexp secretKey;
  Sexp data;
  Sexp signatureValue;
  // The secret holds the seed first and the public key second, so q is read from offset 32 and d
  // from the start.
  if (gcry_sexp_build(secretKey.out(), nullptr,
                      "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))", 32,
                      secret.data() + 32, 32, secret.data()) != 0 ||
      gcry_sexp_build(data.out(), nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      Length(message), message.data()) != 0 ||
      gcry_pk_sign(signatureValue.out(), data.get(), secretKey.get()) != 0) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 32> r{};
  std::array<std::uint8_t, 32> s{};
  if (!TokenBytes(signatureValue.get(), "r", r) || !TokenBytes(signatureValue.get(), "s", s)) {
    return std::nullopt;
  }
  Ed25519Signature signature{};
  // r then s, the same layout that Ed25519Verify takes apart.
  std::copy(r.begin(), r.end(), signature.begin());
  std::copy(s.begin(), s.end(), signature.begin() + 32);
  return signature;
}

std::optional<Ed25519SecretKey> Ed25519Generate() {
  if (!CryptoAvailable()) {
    return std::nullopt;
  }
  Sexp parameters;
  Sexp pair;
  if (gcry_sexp_build(parameters.out(), nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))") !=
          0 ||
      gcry_pk_genkey(pair.out(), parameters.get()) != 0) {
    return std::nullopt;
  }
  // The generated pair holds a public and a private part. The private one carries both d, the
  // seed, and q, the public key, so it is enough by itself.
  const Sexp secretPart(gcry_sexp_find_token(pair.get(), "private-key", 0));
  std::array<std::uint8_t, 32> seed{};
  std::array<std::uint8_t, 32> publicKey{};
  if (secretPart.get() == nullptr || !TokenBytes(secretPart.get(), "d", seed) ||
      !TokenBytes(secretPart.get(), "q", publicKey)) {
    return std::nullopt;
  }
  Ed25519SecretKey secret{};
  std::copy(seed.begin(), seed.end(), secret.begin());
  std::copy(publicKey.begin(), publicKey.end(), secret.begin() + 32);
  // Clears the local copy of the seed. The returned array still holds it, and wiping that one is
  // up to the caller.
  Wipe(seed);
  return secret;
}

Ed25519Key PublicHalf(const Ed25519SecretKey& secret) {
  Ed25519Key key{};
  std::copy(secret.begin() + 32, secret.end(), key.begin());
  return key;
}

void RandomBytes(std::span<std::uint8_t> bytes) {
  if (CryptoAvailable()) {
    gcry_randomize(bytes.data(), bytes.size(), GCRY_STRONG_RANDOM);
  }
}

void Wipe(std::span<std::uint8_t> bytes) {
  // Without volatile, the compiler could see that the bytes are not read again and leave the
  // writes out.
  volatile std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    p[i] = 0;
  }
}

}  // namespace tbr
