// libFuzzer target: minisign's signature and public key files as they come from outside,
// and the verdict on a signature file beside a package (parsing, then the key lookup and
// the checks; the test key is the only trusted one).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "trust/minisign_files.h"
#include "trust/signature_verdict.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (const auto signature = tbr::ParseSignatureFile(text, error)) {
    // What was read writes back to a file that reads the same.
    const std::string again = tbr::FormatSignatureFile(*signature, "fuzz");
    const auto reread = tbr::ParseSignatureFile(again, error);
    if (!reread || reread->signature != signature->signature ||
        reread->trustedComment != signature->trustedComment) {
      std::abort();
    }
  } else if (error.empty()) {
    std::abort();
  }
  error.clear();
  if (!tbr::ParsePublicKeyFile(text, error) && error.empty()) {
    std::abort();
  }
  static const tbr::MinisignPublicKey kKey = [] {
    std::string keyError;
    return *tbr::ParsePublicKeyLine("RWSayUtnjeiVF1hYVa4wYSTKcSU4a48KxCXI1MMW9tXOPRiUXVXP7c0Y",
                                    keyError);
  }();
  const tbr::SignatureVerdict verdict =
      tbr::VerifySignature({data, size}, text, std::span(&kKey, 1));
  if (verdict.trusted || verdict.detail.empty()) {
    std::abort();  // a file cannot carry its own signature by the test key
  }
  return 0;
}
