#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace tbr::fwpack {

// The package tool's signature commands, in minisign's formats (a signature made here
// passes minisign -V, and minisign's keys without a password sign here).

// keygen --public FILE --secret FILE [--force]: a new key pair; the secret key file is
// private (0600 on Linux). Existing files are kept unless --force.
int RunKeygen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// sign --secret KEY [--comment TEXT] FILE: writes FILE.minisig, prehashed (BLAKE2b-512)
// with TEXT as the trusted comment (default: the time and the file's name, as minisign).
int RunSign(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// verify [--public KEY] FILE: checks FILE.minisig against KEY, or against the keys built
// into this program; prints the trusted comment only once it has verified.
int RunVerify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// For info: the verdict on FILE.minisig when one lies beside `path`, as a text line and
// as the value of a JSON "signature" member; both empty when there is no signature file.
struct SignatureInfo {
  std::string text;
  std::string json;
};
SignatureInfo DescribeSignature(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace tbr::fwpack
