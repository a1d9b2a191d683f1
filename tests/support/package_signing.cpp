/*
 * Signs packages and makes key pairs by calling the package tool's commands in-process. Their
 * output goes to string streams, and the error text reaches the caller when a command returns
 * non-zero.
 */
#include "package_signing.h"

#include <sstream>

#include "fwpack/signing_commands.h"

namespace tbr::test {

std::string TestSecretKeyPath() {
  return TBR_TEST_SECRET_KEY;
}

bool SignPackageFile(const std::string& path, std::string& error, const std::string& secretKey) {
  std::ostringstream out;
  std::ostringstream err;
  if (fwpack::RunSign({"--secret", secretKey, "--comment", "test package", path}, out, err) != 0) {
    // Written just on failure; success leaves the caller's string as it was.
    error = err.str();
    return false;
  }
  return true;
}

std::string MakeUntrustedKey(const std::string& folder, std::string& error) {
  const std::string secret = folder + "/secret.key";
  std::ostringstream out;
  std::ostringstream err;
  if (fwpack::RunKeygen({"--public", folder + "/public.pub", "--secret", secret}, out, err) != 0) {
    error = err.str();
    return "";
  }
  return secret;
}

}  // namespace tbr::test
