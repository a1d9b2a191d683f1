/*
 * Runs the key generation, signing and verification commands of the package tool, and describes a
 * package's signature for its info output. Each command parses its arguments first, then loads its
 * keys and files, and reports every failure through Fail, whose return value becomes the exit
 * code. Signing builds the whole signature text in memory and checks it with the public half of
 * the same key before anything reaches the disk. Verification and the info output both take their
 * verdict from VerifyPackageSignature. No state is kept between calls.
 */
#include "fwpack/signing_commands.h"

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>

#include "app/private_file.h"
#include "common/file_io.h"
#include "common/json_line.h"
#include "fwpack/fwpack_cli.h"
#include "fwpack/secret_key_file.h"
#include "fwpack/tool_failure.h"
#include "trust/gcrypt_ed25519.h"
#include "trust/minisign_files.h"
#include "trust/package_signature.h"
#include "trust/signature_json.h"

namespace tbr::fwpack {
namespace {

// A command's options (each with a value, or a flag) and its operands.
struct CommandLine {
  // Keyed by the option as typed, dashes included, so lookups use "--public" and not "public".
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  std::vector<std::string> operands;
};

// Sorts the arguments in one pass, using the two sets of names the command accepts. On a bad
// argument it has already printed the message when it returns nullopt, so callers just return
// kExitUsage. Whether required options and operands are present is left to the caller.
std::optional<CommandLine> ParseCommandLine(const std::string& command,
                                            const std::vector<std::string>& args,
                                            const std::set<std::string>& withValue,
                                            const std::set<std::string>& flags, std::ostream& err) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (withValue.count(arg) != 0) {
      if (i + 1 >= args.size()) {
        Fail(err, kExitUsage, command + ": " + arg + " needs a value");
        return std::nullopt;
      }
      // Takes the next argument whatever it looks like and steps over it: "--comment --x f" gives
      // the comment "--x" and the operand "f". A repeated option keeps its last value.
      line.values[arg] = args[++i];
    } else if (flags.count(arg) != 0) {
      line.flags.insert(arg);
    } else if (!arg.empty() && arg[0] == '-') {
      // A lone "-" lands here too, while an empty argument counts as an operand.
      Fail(err, kExitUsage, command + ": unknown option " + arg);
      return std::nullopt;
    } else {
      line.operands.push_back(arg);
    }
  }
  return line;
}

// A view without a copy: the bytes must outlive it.
std::string_view AsText(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Also a view. Passing a temporary string is fine inside a single call expression, since the
// temporary lives until that call returns; storing the span would leave it dangling.
std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Going through u8string makes the path decode as UTF-8 on every platform. With the error_code
// overload, a failed lookup yields false instead of throwing.
bool Exists(const std::string& utf8Path) {
  std::error_code error;
  return std::filesystem::exists(
      std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end())), error);
}

// Cuts at the last slash of either kind, so "fw/a.bin" and "fw\a.bin" both give "a.bin".
std::string FileName(const std::string& utf8Path) {
  const std::size_t slash = utf8Path.find_last_of("/\\");
  return slash == std::string::npos ? utf8Path : utf8Path.substr(slash + 1);
}

// minisign's default trusted comment.
std::string DefaultTrustedComment(const std::string& path) {
  // For "fw/a.bin" at time 1700000000 this gives "timestamp:1700000000", "file:a.bin" and
  // "hashed", separated by tabs.
  return "timestamp:" + std::to_string(static_cast<long long>(std::time(nullptr))) +
         "\tfile:" + FileName(path) + "\thashed";
}

}  // namespace

int RunKeygen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto line = ParseCommandLine("keygen", args, {"--public", "--secret"}, {"--force"}, err);
  if (!line) {
    return kExitUsage;
  }
  if (!line->operands.empty() || line->values.count("--public") == 0 ||
      line->values.count("--secret") == 0) {
    return Fail(err, kExitUsage, "usage: keygen --public FILE --secret FILE [--force]");
  }
  const std::string publicPath = line->values.at("--public");
  const std::string secretPath = line->values.at("--secret");
  // Both paths are checked before a key is made, so one existing file stops the command with
  // neither written.
  if (line->flags.count("--force") == 0) {
    for (const std::string& path : {publicPath, secretPath}) {
      if (Exists(path)) {
        return Fail(err, kExitUsage, path + ": exists already (--force replaces it)");
      }
    }
  }
  const auto secret = Ed25519Generate();
  if (!secret) {
    return Fail(err, kExitUsage, "keygen: libgcrypt made no key");
  }
  SecretKey key;
  key.secret = *secret;
  // The ID is random, not derived from the key; the same value goes into both files, which is what
  // pairs them.
  RandomBytes(key.id);
  MinisignPublicKey publicKey{key.id, PublicHalf(key.secret)};
  std::string error;
  PrivateReplacement secretFile(secretPath);
  // Commit runs only after a successful Write, and the public key is written only after both, so a
  // public key file never appears for a secret key that could not be stored.
  if (!secretFile.Write(FormatSecretKeyFile(key), error) || !secretFile.Commit(error)) {
    return Fail(err, kExitUsage, error);
  }
  if (!WriteWholeFile(publicPath, AsBytes(FormatPublicKeyFile(publicKey)), error)) {
    return Fail(err, kExitUsage, error);
  }
  out << "key ID " << KeyIdText(key.id) << ": secret key in " << secretPath
      << " (keep it secret), public key in " << publicPath << "\n";
  return kExitOk;
}

int RunSign(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto line = ParseCommandLine("sign", args, {"--secret", "--comment"}, {}, err);
  if (!line) {
    return kExitUsage;
  }
  if (line->operands.size() != 1 || line->values.count("--secret") == 0) {
    return Fail(err, kExitUsage, "usage: sign --secret KEY [--comment TEXT] FILE");
  }
  const std::string secretPath = line->values.at("--secret");
  const std::string path = line->operands[0];
  std::string error;
  const auto keyText = ReadWholeFile(secretPath, error, kMaxSignatureFileSize);
  if (!keyText) {
    return Fail(err, kExitUsage, secretPath + ": " + error);
  }
  const auto key = ParseSecretKeyFile(AsText(*keyText), error);
  if (!key) {
    return Fail(err, kExitUsage, secretPath + ": " + error);
  }
  const auto file = ReadWholeFile(path, error);
  if (!file) {
    return Fail(err, kExitUsage, path + ": " + error);
  }
  MinisignSignature signature;
  signature.keyId = key->id;
  signature.trustedComment = line->values.count("--comment") != 0 ? line->values.at("--comment")
                                                                  : DefaultTrustedComment(path);
  // The check covers the whole line, prefix included, and runs before any signing, so a refused
  // comment leaves no output.
  if (!CommentText(std::string(kTrustedCommentPrefix) + signature.trustedComment,
                   kTrustedCommentPrefix, error)) {
    return Fail(err, kExitUsage, "sign: the trusted comment: " + error);
  }
  // What gets signed is the 64-byte BLAKE2b-512 digest, not the file's own bytes.
  const auto fileSignature = Ed25519Sign(key->secret, Blake2b512(*file));
  if (!fileSignature) {
    return Fail(err, kExitUsage, secretPath + ": libgcrypt cannot sign with this key");
  }
  signature.signature = *fileSignature;
  // The global signature covers the first signature and the trusted comment, so both fields must
  // be set before this call; changing the comment afterwards would invalidate it.
  const auto globalSignature = Ed25519Sign(key->secret, AsBytes(GlobalSignedBytes(signature)));
  if (!globalSignature) {
    return Fail(err, kExitUsage, secretPath + ": libgcrypt cannot sign with this key");
  }
  signature.globalSignature = *globalSignature;
  // A key whose two halves do not belong together signs nothing anyone can verify.
  const MinisignPublicKey publicKey{key->id, PublicHalf(key->secret)};
  const std::string text =
      FormatSignatureFile(signature, "signature from tbr5400kd-fwpack secret key");
  // Checks exactly the text that is about to be written, against this one key only.
  if (!VerifySignature(*file, text, std::span(&publicKey, 1)).trusted) {
    return Fail(err, kExitUsage,
                secretPath +
                    ": the secret key is damaged (its signature does "
                    "not verify)");
  }
  const std::string signaturePath = SignaturePath(path);
  if (!WriteWholeFile(signaturePath, AsBytes(text), error)) {
    return Fail(err, kExitUsage, error);
  }
  out << signaturePath << ": signed by key " << KeyIdText(key->id) << "\n";
  return kExitOk;
}

int RunVerify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto line = ParseCommandLine("verify", args, {"--public"}, {}, err);
  if (!line) {
    return kExitUsage;
  }
  if (line->operands.size() != 1) {
    return Fail(err, kExitUsage, "usage: verify [--public KEY] FILE");
  }
  const std::string path = line->operands[0];
  std::string error;
  std::vector<MinisignPublicKey> keys;
  // Without --public the list stays empty, which selects the built-in keys below.
  if (line->values.count("--public") != 0) {
    const std::string keyPath = line->values.at("--public");
    const auto keyText = ReadWholeFile(keyPath, error, kMaxSignatureFileSize);
    if (!keyText) {
      return Fail(err, kExitUsage, keyPath + ": " + error);
    }
    const auto key = ParsePublicKeyFile(AsText(*keyText), error);
    if (!key) {
      return Fail(err, kExitUsage, keyPath + ": " + error);
    }
    keys.push_back(*key);
  }
  const auto file = ReadWholeFile(path, error);
  if (!file) {
    return Fail(err, kExitUsage, path + ": " + error);
  }
  const SignatureVerdict verdict = keys.empty() ? VerifyPackageSignature(path, *file)
                                                : VerifyPackageSignature(path, *file, keys);
  if (!verdict.trusted) {
    // The only use of kExitInvalid here: a refused signature can be told apart from bad arguments
    // or unreadable files, which give kExitUsage.
    return Fail(err, kExitInvalid, path + ": not trusted: " + verdict.detail);
  }
  // The key ID is dereferenced only past the trusted check above.
  out << path << ": signed by key " << KeyIdText(*verdict.keyId) << "\n"
      << "trusted comment: " << verdict.trustedComment << "\n";
  return kExitOk;
}

// An untrusted signature is still described; only a missing signature file gives empty strings.
// The verdict always uses the built-in keys, as verify does without --public.
SignatureInfo DescribeSignature(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (!Exists(SignaturePath(path))) {
    return {};
  }
  const SignatureVerdict verdict = VerifyPackageSignature(path, bytes);
  SignatureInfo info;
  info.text = "signature: " + SignatureVerdictText(verdict) + "\n";
  info.json = DumpJsonLine(SignatureVerdictJson(verdict));
  return info;
}

}  // namespace tbr::fwpack
