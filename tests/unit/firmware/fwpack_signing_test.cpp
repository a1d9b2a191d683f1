// The package tool's keygen, sign and verify, and the signature line of info.
#include <gtest/gtest.h>

#include <filesystem>

#include "fwpack/secret_key_file.h"
#include "fwpack_run.h"
#include "trust/base64.h"

namespace tbr::fwpack {
namespace {

std::string KeyFile(const std::string& name) {
  return std::string(TBR_TEST_KEYS_DIR) + "/" + name;
}

// A fresh folder for one test's files.
std::string Folder(const std::string& name) {
  const auto dir = std::filesystem::path(testing::TempDir()) / ("fwpack_signing_" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

TEST(FwpackSigning, KeygenSignAndVerifyAgree) {
  const std::string dir = Folder("roundtrip");
  const ToolRun keygen = Fwpack({"keygen", "--public", dir + "k.pub", "--secret", dir + "k.key"});
  ASSERT_EQ(keygen.code, 0) << keygen.err;
  // A second keygen keeps the key unless told.
  const std::string secret = ReadFile(dir + "k.key");
  // Both files exist now, so keygen has to fail and leave the secret key byte for byte as it was.
  EXPECT_EQ(Fwpack({"keygen", "--public", dir + "k.pub", "--secret", dir + "k.key"}).code, 2);
  EXPECT_EQ(ReadFile(dir + "k.key"), secret);

  // These bytes form no package, so signing and verifying have to work whatever the file holds.
  WriteFile(dir + "p.bin", "package bytes");
  const ToolRun sign =
      Fwpack({"sign", "--secret", dir + "k.key", "--comment", "release 1.06", dir + "p.bin"});
  ASSERT_EQ(sign.code, 0) << sign.err;
  // No signature path is given: verify finds the one that sign wrote for p.bin.
  const ToolRun verify = Fwpack({"verify", "--public", dir + "k.pub", dir + "p.bin"});
  EXPECT_EQ(verify.code, 0) << verify.err;
  // The newlines on both sides pin the comment to a line of its own.
  EXPECT_NE(verify.out.find("\ntrusted comment: release 1.06\n"), std::string::npos);

  // The built-in keys (the test key here) do not include the new one.
  const ToolRun builtIn = Fwpack({"verify", dir + "p.bin"});
  EXPECT_EQ(builtIn.code, 1);
  EXPECT_NE(builtIn.err.find("which is not trusted"), std::string::npos) << builtIn.err;

  // Replaces the package but leaves its signature in place, so the two no longer fit. Stdout has
  // to stay empty, or the trusted comment would be shown for bytes it was not signed with.
  WriteFile(dir + "p.bin", "package bytes, changed");
  const ToolRun changed = Fwpack({"verify", "--public", dir + "k.pub", dir + "p.bin"});
  EXPECT_EQ(changed.code, 1);
  EXPECT_EQ(changed.out, "");
}

TEST(FwpackSigning, InfoReportsTheSignatureBesideThePackage) {
  const std::string dir = Folder("info");
  const std::string package = dir + "package.bin";
  ASSERT_EQ(Fwpack({"build", "-o", package, "kind=agpf3,size=40"}).code, 0);
  // An unsigned package has no signature member at all, not one set to null.
  EXPECT_EQ(Fwpack({"info", "--json", package}).out.find("signature"), std::string::npos);

  // Signed with the test key, which test builds trust.
  ASSERT_EQ(Fwpack({"sign", "--secret", KeyFile("test.key"), "--comment", "t", package}).code, 0);
  const ToolRun json = Fwpack({"info", "--json", package});
  EXPECT_EQ(json.code, 0);
  EXPECT_NE(json.out.find(", \"problem\": null, \"signature\": {\"trusted\": true, \"key_id\": "
                          "\"1795E88D674BC99A\", \"trusted_comment\": \"t\", \"problem\": "
                          "null}}\n"),
            std::string::npos)
      << json.out;
  // The signature is read from the package's path plus .minisig. Damage there is reported, but the
  // exit code stays 0 because the package itself is whole.
  WriteFile(package + ".minisig", "damaged");
  const ToolRun text = Fwpack({"info", package});
  EXPECT_EQ(text.code, 0);
  EXPECT_NE(text.out.find("\nsignature: not trusted: damaged signature: "), std::string::npos)
      << text.out;
}

TEST(FwpackSigning, SecretKeysWithAPasswordOrDamagedAreRefused) {
  const std::string text = ReadFile(KeyFile("test.key"));
  std::string error;
  ASSERT_TRUE(ParseSecretKeyFile(text, error)) << error;
  const std::size_t lineStart = text.find('\n') + 1;
  // The file is a comment line and one Base64 line. The blob's text runs from after the first
  // newline up to the last one, which the - 1 leaves out.
  auto blob = *DecodeBase64(text.substr(lineStart, text.size() - lineStart - 1));
  // Puts other key bytes under the same comment line, so that a refusal is down to the bytes.
  const auto withBlob = [&](std::vector<std::uint8_t> bytes) {
    return text.substr(0, lineStart) + EncodeBase64(bytes) + "\n";
  };

  auto encrypted = blob;
  // In minisign's format bytes 2 and 3 name the key derivation, and Sc, for scrypt, marks a key
  // encrypted with a password.
  encrypted[2] = 'S';
  encrypted[3] = 'c';
  EXPECT_FALSE(ParseSecretKeyFile(withBlob(encrypted), error));
  EXPECT_NE(error.find("password"), std::string::npos) << error;

  // minisign leaves the checksum zero; ours is checked when it is there.
  SecretKey key = *ParseSecretKeyFile(text, error);
  const std::string ours = FormatSecretKeyFile(key);
  ASSERT_TRUE(ParseSecretKeyFile(ours, error)) << error;
  key.secret[0] ^= 1;
  const std::string formatted = FormatSecretKeyFile(key);
  // The blob's 158 bytes give 212 Base64 characters (53 groups of 4). The checksum takes the last
  // 32 bytes, so flipping a bit of the last one damages the checksum and not the key.
  auto damaged = *DecodeBase64(formatted.substr(formatted.find('\n') + 1, 212));
  damaged.back() ^= 1;
  EXPECT_FALSE(ParseSecretKeyFile(withBlob(damaged), error));
  EXPECT_NE(error.find("checksum"), std::string::npos) << error;
}

}  // namespace
}  // namespace tbr::fwpack
