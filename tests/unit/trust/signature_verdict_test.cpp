/*
 * Checks the verdict on a file and its signature, from the plain verification of bytes up to a
 * package with its signature file on disk. The fixture supplies a real key, file and signature,
 * and the tests vary one of these at a time to see which problem and which text come back. Further
 * tests sign a file with a fresh key, look for the signature beside a package, and compare the
 * built-in keys with their source lines. A trusted comment may appear in a verdict only when the
 * signature over it has held.
 */
#include "trust/signature_verdict.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_key_files.h"
#include "trust/built_in_keys.h"
#include "trust/gcrypt_ed25519.h"
#include "trust/package_signature.h"

namespace tbr {
namespace {

// The test key, the file minisign signed with it and minisign's signature.
class SignatureVerdictTest : public testing::Test {
 protected:
  // Parses here and not in a member initializer, because ASSERT needs a void function to return
  // from. A fatal failure here keeps the test body from running with an empty key.
  void SetUp() override {
    std::string error;
    const auto key = ParsePublicKeyFile(KeyFileText("test.pub"), error);
    ASSERT_TRUE(key) << error;
    testKey_ = *key;
  }

  // Naming the vector type lets a test write its keys as a braced list.
  SignatureVerdict Verify(const std::vector<std::uint8_t>& file, const std::string& signature,
                          std::vector<MinisignPublicKey> keys) const {
    return VerifySignature(file, signature, keys);
  }

  // The signature file with one line replaced.
  std::string WithLine(int index, const std::string& line) const {
    // Index 0 is the untrusted comment, 1 the signature, 2 the trusted comment and 3 the global
    // signature. The index is not checked, so it must name a line that exists.
    std::vector<std::string> lines;
    std::string text = signature_;
    // Each pass takes the text up to the next "\n" and then erases it together with that line end.
    // Text after the last line end would be dropped, so the signature file has to end with one.
    for (std::size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1)) {
      lines.push_back(text.substr(0, end));
    }
    lines[static_cast<std::size_t>(index)] = line;
    std::string out;
    for (const std::string& l : lines) {
      out += l + "\n";
    }
    return out;
  }

  MinisignPublicKey testKey_;
  std::vector<std::uint8_t> file_ = KeyFileBytes("minisign-signed.txt");
  std::string signature_ = KeyFileText("minisign-signed.txt.minisig");
};

TEST_F(SignatureVerdictTest, MinisignsSignatureByATrustedKeyIsTrusted) {
  // Holds the right key under a different ID and stands first in the list, so the verifier must go
  // on to the entry whose ID matches.
  const auto otherKey = MinisignPublicKey{{1, 2, 3, 4, 5, 6, 7, 8}, testKey_.key};
  const SignatureVerdict verdict = Verify(file_, signature_, {otherKey, testKey_});
  EXPECT_TRUE(verdict.trusted) << verdict.detail;
  EXPECT_EQ(verdict.problem, SignatureProblem::kNone);
  EXPECT_EQ(verdict.keyId, testKey_.id);
  EXPECT_EQ(verdict.trustedComment, "signed by minisign 0.11 for the tests");
  EXPECT_EQ(SignatureVerdictText(verdict),
            "signed by key 1795E88D674BC99A (trusted comment: signed by minisign 0.11 for the "
            "tests)");
}

TEST_F(SignatureVerdictTest, EveryOtherCaseIsRefusedWithItsReason) {
  std::string flippedSignature = WithLine(1, "");
  {
    // A byte of the file's signature changed (the key ID before it stays).
    std::string line = signature_.substr(signature_.find('\n') + 1, 100);
    // Character 40 carries bits 240 to 245 of the decoded line, which lie in byte 30, well past
    // the 2 algorithm and 8 ID bytes. Choosing between "A" and "B" makes sure the character really
    // changes and stays valid base64.
    line[40] = line[40] == 'A' ? 'B' : 'A';
    flippedSignature = WithLine(1, line);
  }
  auto otherFile = file_;
  // One flipped bit keeps the size, so only the content can give the change away.
  otherFile.back() ^= 1;
  // The key itself would verify the signature; its ID alone makes it unknown.
  const auto unknownKey = MinisignPublicKey{{8, 7, 6, 5, 4, 3, 2, 1}, testKey_.key};
  // Another key under the test key's ID: the signatures hold for neither.
  const auto impostor = MinisignPublicKey{testKey_.id, PublicHalf(*Ed25519Generate())};

  // One set of inputs with the exact verdict expected. An empty optional in `signature` means
  // there is no signature file, which is a different case from an empty one.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    std::optional<std::string> signature;
    std::vector<MinisignPublicKey> keys;
    SignatureProblem problem;
    std::string detail;
  };
  // The global signature covers the file's signature and the trusted comment, and the expected
  // results need it to be checked before the file. With a changed file it still holds, which gives
  // kOtherFile. With a flipped signature byte, a changed comment or an impostor key it fails,
  // which gives kDamaged although the file itself is untouched.
  const Case cases[] = {
      {"no trusted key",
       file_,
       signature_,
       {},
       SignatureProblem::kNoTrustedKey,
       "no trusted key is built in"},
      {"no signature file",
       file_,
       std::nullopt,
       {testKey_},
       SignatureProblem::kNoSignatureFile,
       "no signature file"},
      {"unknown key",
       file_,
       signature_,
       {unknownKey},
       SignatureProblem::kUnknownKey,
       "signed by key 1795E88D674BC99A, which is not trusted"},
      {"another file",
       otherFile,
       signature_,
       {testKey_},
       SignatureProblem::kOtherFile,
       "the signature is of another file (this one was changed or replaced)"},
      {"damaged signature",
       file_,
       flippedSignature,
       {testKey_},
       SignatureProblem::kDamaged,
       "damaged signature: the signature over the trusted comment does not hold"},
      {"damaged trusted comment",
       file_,
       WithLine(2, "trusted comment: signed by minisign 0.12 for the tests"),
       {testKey_},
       SignatureProblem::kDamaged,
       "damaged signature: the signature over the trusted comment does not hold"},
      {"malformed",
       file_,
       WithLine(3, "not base64"),
       {testKey_},
       SignatureProblem::kDamaged,
       "damaged signature: the global signature line is not the base64 of a signature"},
      {"legacy algorithm",
       KeyFileBytes("legacy-signed.txt"),
       KeyFileText("legacy-signed.txt.minisig"),
       {testKey_},
       SignatureProblem::kDamaged,
       "damaged signature: a legacy signature of the whole file (minisign -l); sign it again "
       "without -l"},
      {"another key under the same ID",
       file_,
       signature_,
       {impostor},
       SignatureProblem::kDamaged,
       "damaged signature: the signature over the trusted comment does not hold"},
  };
  for (const Case& c : cases) {
    const SignatureVerdict verdict = c.signature ? VerifySignature(c.file, *c.signature, c.keys)
                                                 : VerifySignature(c.file, std::nullopt, c.keys);
    EXPECT_FALSE(verdict.trusted) << c.what;
    EXPECT_EQ(verdict.problem, c.problem) << c.what;
    EXPECT_EQ(verdict.detail, c.detail) << c.what;
    // The trusted comment is only ever given once it has verified.
    EXPECT_EQ(verdict.trustedComment, "") << c.what;
  }
}

TEST_F(SignatureVerdictTest, OurSignatureOfAFileVerifies) {
  const auto secret = Ed25519Generate();
  ASSERT_TRUE(secret);
  const MinisignPublicKey key{{9, 9, 9, 9, 9, 9, 9, 9}, PublicHalf(*secret)};
  MinisignSignature signature;
  signature.keyId = key.id;
  signature.trustedComment = "timestamp:1\tfile:minisign-signed.txt\thashed";
  // Signs the BLAKE2b digest of the file and not its bytes, as the prehashed form requires.
  signature.signature = *Ed25519Sign(*secret, Blake2b512(file_));
  // Must follow the lines that set the comment and the signature, since both are part of the bytes
  // signed here. The named string also keeps those bytes alive while the pointer below is in use.
  const std::string global = GlobalSignedBytes(signature);
  signature.globalSignature =
      *Ed25519Sign(*secret, {reinterpret_cast<const std::uint8_t*>(global.data()), global.size()});
  // Goes through the text form, so the writer has to produce what the verifier can read.
  const SignatureVerdict verdict =
      Verify(file_, FormatSignatureFile(signature, "ours"), {key, testKey_});
  EXPECT_TRUE(verdict.trusted) << verdict.detail;
  EXPECT_EQ(verdict.trustedComment, signature.trustedComment);
}

TEST(PackageSignature, ReadsTheSignatureBesideThePackage) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "tbr5400kd-package-signature";
  // The directory name is fixed, so a signature left by an interrupted run would break the check
  // for a missing one.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // No file is written at this path: the package's bytes are passed separately, and the path
  // serves to find the signature.
  const std::string package = (dir / "package.bin").string();
  const auto file = KeyFileBytes("minisign-signed.txt");
  std::string error;
  const auto testKey = ParsePublicKeyFile(KeyFileText("test.pub"), error);
  ASSERT_TRUE(testKey);
  const std::vector<MinisignPublicKey> keys = {*testKey};

  EXPECT_EQ(VerifyPackageSignature(package, file, keys).problem,
            SignatureProblem::kNoSignatureFile);
  // The temporary stream is closed at the end of the statement, so the signature is complete on
  // disk before the next check reads it.
  std::ofstream(SignaturePath(package), std::ios::binary)
      << KeyFileText("minisign-signed.txt.minisig");
  EXPECT_TRUE(VerifyPackageSignature(package, file, keys).trusted);
  // The test rig's builds trust the test key.
  EXPECT_TRUE(VerifyPackageSignature(package, file).trusted);

  // Opening the stream again empties the good signature file, and the new content is one byte over
  // the limit.
  std::ofstream(SignaturePath(package), std::ios::binary)
      << std::string(kMaxSignatureFileSize + 1, 'x');
  const SignatureVerdict tooLarge = VerifyPackageSignature(package, file, keys);
  EXPECT_EQ(tooLarge.problem, SignatureProblem::kDamaged);
  EXPECT_NE(tooLarge.detail.find("too large"), std::string::npos) << tooLarge.detail;
  std::filesystem::remove_all(dir);
}

TEST(BuiltInKeys, EveryKeyLineParsesAndTheTestKeyIsAmongThem) {
  // Equal counts mean that no key line was left without a parsed key.
  EXPECT_EQ(BuiltInTrustedKeys().size(), BuiltInKeyLines().size());
  std::string error;
  const auto testKey = ParsePublicKeyFile(KeyFileText("test.pub"), error);
  ASSERT_TRUE(testKey);
  bool found = false;
  for (const MinisignPublicKey& key : BuiltInTrustedKeys()) {
    // Compares the key as well as the ID, since another key can carry the same ID.
    found = found || (key.id == testKey->id && key.key == testKey->key);
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tbr
