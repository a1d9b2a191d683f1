/*
 * Checks the reading and writing of minisign's public key and signature files against files from
 * the test key directory. The good texts are first parsed and written back byte for byte, then
 * altered one fault at a time, and each altered text must be refused. SignatureLines holds the
 * four lines of a good signature file apart, so that a test can change one and join them again
 * with the line end it wants.
 */
#include "trust/minisign_files.h"

#include <gtest/gtest.h>

#include "test_key_files.h"

namespace tbr {
namespace {

// The lines of minisign's own signature of minisign-signed.txt.
struct SignatureLines {
  std::string untrusted = "untrusted comment: signature from minisign secret key";
  std::string signature;
  std::string trusted;
  std::string global;

  // Skips the file's first line, for which `untrusted` holds a fixed text, and cuts the next three
  // at their line ends.
  SignatureLines() {
    const std::string text = KeyFileText("minisign-signed.txt.minisig");
    std::size_t start = text.find('\n') + 1;
    // The pointers stand in the order of the lines in the file; another order would put the texts
    // in the wrong fields.
    for (std::string* line : {&signature, &trusted, &global}) {
      const std::size_t end = text.find('\n', start);
      *line = text.substr(start, end - start);
      start = end + 1;
    }
  }
  std::string Text(const std::string& end = "\n") const {
    return untrusted + end + signature + end + trusted + end + global + end;
  }
};

TEST(MinisignFiles, ReadsMinisignsPublicKeyAndSignature) {
  std::string error;
  const auto key = ParsePublicKeyFile(KeyFileText("test.pub"), error);
  ASSERT_TRUE(key) << error;
  EXPECT_EQ(KeyIdText(key->id), "1795E88D674BC99A");  // as minisign names it

  const auto signature = ParseSignatureFile(KeyFileText("minisign-signed.txt.minisig"), error);
  ASSERT_TRUE(signature) << error;
  EXPECT_EQ(signature->algorithm, SignatureAlgorithm::kPrehashed);
  EXPECT_EQ(signature->keyId, key->id);
  EXPECT_EQ(signature->trustedComment, "signed by minisign 0.11 for the tests");

  const auto legacy = ParseSignatureFile(KeyFileText("legacy-signed.txt.minisig"), error);
  ASSERT_TRUE(legacy) << error;
  EXPECT_EQ(legacy->algorithm, SignatureAlgorithm::kLegacy);
}

TEST(MinisignFiles, WritesWhatItReads) {
  std::string error;
  const std::string keyText = KeyFileText("test.pub");
  const auto key = ParsePublicKeyFile(keyText, error);
  ASSERT_TRUE(key);
  // Equality with the whole file also covers the comment line and the final line end.
  EXPECT_EQ(FormatPublicKeyFile(*key), keyText);
  const std::string signatureText = KeyFileText("minisign-signed.txt.minisig");
  const auto signature = ParseSignatureFile(signatureText, error);
  ASSERT_TRUE(signature);
  // The untrusted comment is passed in without its prefix, and must match the file's first line
  // for the texts to be equal.
  EXPECT_EQ(FormatSignatureFile(*signature, "signature from minisign secret key"), signatureText);
}

TEST(MinisignFiles, LineEndsMayBeCrLfAndTheLastMayBeMissing) {
  const SignatureLines lines;
  std::string error;
  EXPECT_TRUE(ParseSignatureFile(lines.Text("\r\n"), error)) << error;
  std::string noFinalEnd = lines.Text();
  // Takes off just the last "\n"; the global signature line itself stays complete.
  noFinalEnd.pop_back();
  EXPECT_TRUE(ParseSignatureFile(noFinalEnd, error)) << error;
}

TEST(MinisignFiles, RefusesMalformedSignatureFiles) {
  const SignatureLines good;
  // One character over the limit, the shortest comment that must be refused.
  const std::string longComment(kMaxCommentLength + 1, 'x');
  struct Case {
    const char* what;
    std::string text;
  };
  std::vector<Case> cases = {
      {"empty", ""},
      {"three lines", good.untrusted + "\n" + good.signature + "\n" + good.trusted + "\n"},
      {"a fifth line", good.Text() + "extra\n"},
      {"a blank fifth line", good.Text() + "\n"},
      {"too large", good.Text() + std::string(kMaxSignatureFileSize, 'x')},
  };
  // Starts from a fresh good copy for each case, so one change cannot hide behind another and a
  // refusal belongs to the fault named in `what`.
  const auto with = [&](const char* what, auto change) {
    SignatureLines lines;
    change(lines);
    cases.push_back({what, lines.Text()});
  };
  with("no untrusted comment prefix", [](SignatureLines& l) { l.untrusted = "comment: x"; });
  // Nine characters are "trusted " and the "c", so the line now begins with "omment: ".
  with("no trusted comment prefix", [](SignatureLines& l) { l.trusted = l.trusted.substr(9); });
  with("trusted comment too long",
       [&](SignatureLines& l) { l.trusted = "trusted comment: " + longComment; });
  with("untrusted comment too long",
       [&](SignatureLines& l) { l.untrusted = "untrusted comment: " + longComment; });
  with("control character", [](SignatureLines& l) { l.trusted += "\x1b[2J"; });
  // 0xC3 opens a two-byte sequence, but "(" is no continuation byte.
  with("not UTF-8", [](SignatureLines& l) { l.trusted += "\xC3("; });
  // These two bytes would spell "/", which UTF-8 allows only as a single byte.
  with("overlong UTF-8", [](SignatureLines& l) { l.trusted += "\xC0\xAF"; });
  with("UTF-8 cut short", [](SignatureLines& l) { l.trusted += "\xE2\x82"; });
  with("signature not base64", [](SignatureLines& l) { l.signature[5] = '*'; });
  // Dropping four characters takes away three whole bytes, so the line is still base64 and its
  // length is what is wrong. The case below adds three bytes in the same way.
  with("signature short", [](SignatureLines& l) { l.signature = l.signature.substr(4); });
  with("signature long", [](SignatureLines& l) { l.signature = "AAAA" + l.signature; });
  with("unknown algorithm", [](SignatureLines& l) { l.signature[1] = 'V'; });  // "EU"
  with("global signature short", [](SignatureLines& l) { l.global = l.global.substr(4); });
  with("global signature not base64", [](SignatureLines& l) { l.global = "!" + l.global; });
  for (const Case& c : cases) {
    // Declared inside the loop, so the text of an earlier refusal cannot pass for this one's.
    std::string error;
    EXPECT_FALSE(ParseSignatureFile(c.text, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(MinisignFiles, RefusesMalformedPublicKeys) {
  const std::string good = KeyFileText("test.pub");
  // 56 characters are the base64 of 42 bytes: 2 for the algorithm, 8 for the key ID and 32 for the
  // key.
  const std::string line = good.substr(good.find('\n') + 1, 56);
  // Three characters replace three, so the length stays right and the algorithm is what must be
  // refused.
  const std::string notEd = "RUQ" + line.substr(3);  // "ED"
  const std::vector<std::string> texts = {
      "",
      line + "\n",                                       // no comment line
      "untrusted comment: k\n" + line.substr(4) + "\n",  // short
      "untrusted comment: k\n" + notEd + "\n",           // not an Ed25519 key
      "untrusted comment: k\n" + line + "\nmore\n",      // a third line
  };
  for (const std::string& text : texts) {
    std::string error;
    EXPECT_FALSE(ParsePublicKeyFile(text, error)) << text;
  }
}

}  // namespace
}  // namespace tbr
