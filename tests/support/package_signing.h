#pragma once

#include <string>

namespace tbr::test {

// The test key pair (tests/keys): the key every test-rig build trusts.
std::string TestSecretKeyPath();

// Writes FILE.minisig for `path` with the secret key `secretKey` through the package
// tool's sign command; false (with `error` set) when that fails.
bool SignPackageFile(const std::string& path, std::string& error,
                     const std::string& secretKey = TestSecretKeyPath());

// A new key pair in `folder` (public.pub, secret.key), which no build trusts: its secret
// key's path, or "" (with `error` set) when it cannot be made.
std::string MakeUntrustedKey(const std::string& folder, std::string& error);

}  // namespace tbr::test
