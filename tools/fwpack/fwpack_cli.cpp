/*
 * Runs the package tool's command line: RunFwpack picks a command from the first argument and
 * hands the rest to one function, which returns the exit status. The build, info and check
 * commands live here; key and signature commands are passed on with the same arguments and
 * streams. Results go to the output stream, while failures go through Fail with the error stream
 * and an exit code. Input is read whole into memory before it is parsed or inspected, and build
 * writes its file only after the complete package exists.
 */
#include "fwpack/fwpack_cli.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "common/device_ids.h"
#include "common/file_io.h"
#include "common/product_version.h"
#include "firmware/package_report.h"
#include "fwpack/image_builder.h"
#include "fwpack/image_description.h"
#include "fwpack/signing_commands.h"
#include "fwpack/tool_failure.h"

namespace tbr::fwpack {
namespace {

// A raw string prints its quotes and line breaks as they stand here. A closing parenthesis
// directly followed by a double quote would end it early, so the text must not contain that pair.
constexpr char kHelp[] = R"(Usage: tbr5400kd-fwpack COMMAND [OPTIONS]

Builds, inspects and checks firmware packages and component images of the TBR-5400KD.

Commands:
  build --output FILE [--from FILE] [IMAGE...]
      Writes a package: the described images back to back, in order. Each
      IMAGE description is a comma-separated list of key=value items:
        kind=K       0|tipa, 1|uamc, 2|fwup, 3|fqi, 4|agpf2, 5|agpf3, 256|siam, raw
                     (required; raw is pseudo-random bytes without any format)
        size=N       total image size in bytes, header and trailer included (required)
        version=V    kinds 1-3: the version field at offset 68, up to 12 bytes
                     (default 1.05); kind 0: four characters (default 1.05);
                     kinds 4, 5: two hex digits for the version byte (default 05);
                     siam: the number at offset 4 (default 0)
        seed=N       seed of the pseudo-random content (default 1)
        flag=N       kinds 1-3: trailer flag (default 1; 0 leaves the body plain and
                     without check value)
        word256=N    kinds 1-3: header word at offset 256 (default 2)
        word268=N    kinds 1-3: header word at offset 268 (default 1)
        key1=N       kinds 1-3: first key word (default: non-zero, from the seed)
        key2=N       kinds 1-3: second key word (default: non-zero, from the seed)
        bad-check    kinds 1-3: check bytes that do not hold
        length=N     override the length field (size at 96, AGPF payload length,
                     SIAM body length)
        subtype=N    kinds 4, 5: override the AGPF subtype byte
      Numbers are decimal or 0x-prefixed hexadecimal. --from FILE reads image
      descriptions, one per line (blank lines and lines starting with '#' are
      skipped); they come before those of the command line. The same
      descriptions always give the same bytes.
      Example:
        tbr5400kd-fwpack build --output pkg.bin kind=1,size=4096,version=1.06 \
            kind=2,size=2048,seed=7,bad-check

  info [--json] FILE
  info [--json] --builtin
      Walks a package as the updater does and lists its images: offset, size,
      magic, kind, package version text and validation result. --json prints
      {"size": N, "result": 0|1, "images": [{"offset": N, "size": N,
       "magic": "UAMC", "kind": 1, "version": "1.05", "check": 0}],
       "whole": true|false, "problem": null|"..."}
      where result is the walk's result (1 when a slot was filled), check the
      image's validation result (0, -5 or -7) and version null when the image
      did not validate. "whole" is the verdict the updaters use: every image
      validates and the images cover the file (nothing cut short, no trailing
      bytes, at most six images); "problem" says what is wrong when it is not.
      --builtin inspects the package built into this program. When FILE.minisig
      lies beside FILE, the signature's verdict against the keys built into
      this program follows ("signature": {"trusted": true|false, "key_id":
      "16 hex digits"|null, "trusted_comment": "..."|null, "problem":
      null|"..."}); it does not change the exit status.

  check [--json] FILE
      Validates one image file (a SIAM image as such, any other as a component
      image). --json prints {"result": 0|-5|-7, "kind": K,
      "version": "<the 8 version bytes as hex>", "checksum": N}.

  keygen --public FILE --secret FILE [--force]
      Makes a key pair in minisign's format: the public key file and a secret
      key file without a password (readable by the owner only). Existing files
      are kept unless --force.

  sign --secret KEY [--comment TEXT] FILE
      Writes FILE.minisig as minisign -S does: Ed25519 over the BLAKE2b-512
      hash of FILE, with TEXT as the trusted comment (default:
      "timestamp:SECONDS<TAB>file:NAME<TAB>hashed"). KEY is a secret key
      file of keygen or of minisign -G -W (minisign keys with a password are
      refused). minisign -V -p KEY.pub -m FILE checks the result.

  verify [--public KEY] FILE
      Checks FILE.minisig against the public key file KEY, or against the
      keys built into this program (those an update trusts), and prints the
      key ID and the trusted comment once both signatures hold.

  --help       this text
  --version    the program's version and the device's USB identity

Exit status: 0 success; 1 the package is not whole (info), the image does not
validate (check) or the signature is not trusted (verify); 2 bad command
line or a file that cannot be read or written. Every failure also prints one line on standard error.
)";

// Works in two passes. The first reads the options and the --from files and only collects the
// command line's descriptions; the second parses those. That keeps images from files ahead of
// images from the command line wherever --from stands: `kind=1,size=4096 --from list` still puts
// the list's images first. When --output is repeated, the last one counts.
int RunBuild(const std::vector<std::string>& args, std::ostream& err) {
  std::string output;
  std::vector<ImageDescription> descriptions;
  std::vector<std::string> descriptionTexts;
  std::string error;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--output" || arg == "-o" || arg == "--from") {
      // Checked before the index moves on, since an option at the very end has no value to read.
      if (i + 1 >= args.size()) {
        return Fail(err, kExitUsage, arg + " needs a file name");
      }
      // Stepping the index here keeps the value from being taken for an image description on the
      // next turn. The value is used as it stands, even if it starts with a dash.
      const std::string& value = args[++i];
      if (arg == "--from") {
        const auto text = ReadWholeFile(value, error);
        if (!text) {
          return Fail(err, kExitUsage, value + ": " + error);
        }
        // The view borrows the bytes held by `text`, which must stay alive while the list is
        // parsed.
        const auto list = ParseDescriptionList(
            std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), error);
        if (!list) {
          return Fail(err, kExitUsage, value + ": " + error);
        }
        // Several --from files add up, in the order they are given.
        descriptions.insert(descriptions.end(), list->begin(), list->end());
      } else {
        output = value;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return Fail(err, kExitUsage, "build: unknown option " + arg);
    } else {
      descriptionTexts.push_back(arg);
    }
  }
  // `error` is shared by each step of the build; it is read only right after a step has failed.
  for (const std::string& text : descriptionTexts) {
    const auto description = ParseImageDescription(text, error);
    if (!description) {
      return Fail(err, kExitUsage, error);
    }
    descriptions.push_back(*description);
  }
  // These two checks come after the parsing, so a malformed description is reported before a
  // missing --output.
  if (output.empty()) {
    return Fail(err, kExitUsage, "build: --output FILE is required");
  }
  if (descriptions.empty()) {
    return Fail(err, kExitUsage, "build: no image described");
  }
  // The package is built completely in memory first, so a description that cannot be built leaves
  // the output file untouched.
  const auto package = BuildPackage(descriptions, error);
  if (!package) {
    return Fail(err, kExitUsage, "build: " + error);
  }
  if (!WriteWholeFile(output, *package, error)) {
    return Fail(err, kExitUsage, error);
  }
  return kExitOk;
}

// Splits [--json] and exactly one other argument.
bool JsonAndOperand(const std::vector<std::string>& args, bool& json, std::string& operand) {
  // Both results are reset, so what the caller held before does not matter. Any argument other
  // than --json counts as the operand, including unknown options and --builtin; the callers sort
  // those out. With two operands the last one is left in `operand`, but the return value is false.
  json = false;
  operand.clear();
  int operands = 0;
  for (const std::string& arg : args) {
    if (arg == "--json") {
      json = true;
    } else {
      operand = arg;
      ++operands;
    }
  }
  return operands == 1;
}

// Prints the report before it judges the package, so one that is not whole is still listed in
// full, and only then does the error line and kExitInvalid follow.
int RunInfo(const std::vector<std::string>& args,
            std::optional<std::span<const std::uint8_t>> builtin, std::ostream& out,
            std::ostream& err) {
  bool json = false;
  std::string operand;
  if (!JsonAndOperand(args, json, operand)) {
    return Fail(err, kExitUsage, "usage: info [--json] FILE | --builtin");
  }
  std::vector<std::uint8_t> bytes;
  std::string name = operand;
  // --builtin arrives as the operand, and must be recognised before the test for a leading dash,
  // which would refuse it as an unknown option.
  if (operand == "--builtin") {
    // The caller decides whether there is a built-in package; an empty optional means none, which
    // is a usage failure and not an empty package.
    if (!builtin) {
      return Fail(err, kExitUsage, "this build of the tool carries no built-in package");
    }
    bytes.assign(builtin->begin(), builtin->end());
    // Replaces the option's text in the report and in the error line.
    name = "built-in package";
  } else if (!operand.empty() && operand[0] == '-') {
    return Fail(err, kExitUsage, "info: unknown option " + operand);
  } else {
    std::string error;
    auto read = ReadWholeFile(operand, error);
    if (!read) {
      return Fail(err, kExitUsage, operand + ": " + error);
    }
    bytes = std::move(*read);
  }
  const PackageReport report = InspectPackage(bytes);
  // A signature lies beside a file, so it is looked up by the operand's path; the built-in package
  // has no path and gets an empty description. The result is only printed: the exit status below
  // depends on the report alone.
  const SignatureInfo signature =
      operand == "--builtin" ? SignatureInfo{} : DescribeSignature(operand, bytes);
  if (json) {
    std::string text = PackageJson(report);
    if (!signature.json.empty()) {
      // One more member of the same object (the report ends with "}\n").
      text.insert(text.size() - 2, ", \"signature\": " + signature.json);
    }
    out << text;
  } else {
    out << PackageText(report, name) << signature.text;
  }
  if (!report.whole) {
    return Fail(err, kExitInvalid, name + ": not a whole package: " + report.problem);
  }
  return kExitOk;
}

int RunCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool json = false;
  std::string path;
  // The shared parser lets an unknown option through as the operand, so a leading dash is refused
  // here. A file whose name starts with a dash can be given as `./-name`.
  if (!JsonAndOperand(args, json, path) || (!path.empty() && path[0] == '-')) {
    return Fail(err, kExitUsage, "usage: check [--json] FILE");
  }
  std::string error;
  const auto bytes = ReadWholeFile(path, error);
  if (!bytes) {
    return Fail(err, kExitUsage, path + ": " + error);
  }
  const ImageCheck check = CheckImage(*bytes);
  // The result is printed even for an image that fails, so a script reading the JSON gets the code
  // as well as the exit status.
  out << (json ? CheckJson(check) : CheckText(check, path));
  if (check.result != 0) {
    return Fail(err, kExitInvalid,
                path + ": image does not validate (" + std::to_string(check.result) + ": " +
                    DescribeLoadResult(check.result) + ")");
  }
  return kExitOk;
}

void PrintVersion(std::ostream& out) {
  // With four-digit IDs the three lines take 18 + 31 + 31 = 80 characters and a terminator, which
  // fits; snprintf would cut longer text instead of overrunning the array. A longer label needs
  // this sum done again.
  char ids[128];
  std::snprintf(ids, sizeof ids,
                "vendor ID: 0x%04X\nnormal-mode product ID: 0x%04X\nupdate-mode product ID: "
                "0x%04X\n",
                kUsbVendorId, kProductIdNormal, kProductIdUpdate);
  // The build number follows the minor number without a dot: 1, 0 and 5 print as 1.05.
  out << kProgram << " (" << kProductNameBuilt << " " << kProductVersionMajor << "."
      << kProductVersionMinor << kProductVersionBuild << ")\n"
      << ids;
}

}  // namespace

// The streams and the built-in package are passed in, so the same code serves a program with a
// package and one without.
int RunFwpack(int argc, const char* const* argv,
              std::optional<std::span<const std::uint8_t>> builtin, std::ostream& out,
              std::ostream& err) {
  // Guards the reads of `argv` below: with only a command the argument list is empty, but with
  // fewer entries its range would be invalid. Help that nobody asked for goes to the error stream
  // with a usage status, unlike the requested help.
  if (argc < 2) {
    err << kHelp;
    return kExitUsage;
  }
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "--help" || command == "-h" || command == "help") {
    out << kHelp;
    return kExitOk;
  }
  if (command == "--version") {
    PrintVersion(out);
    return kExitOk;
  }
  // Runs before any command, so `build --output pkg.bin --help` prints the help and writes
  // nothing. It looks at each argument, including one meant as an option's value, and also answers
  // for an unknown command.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      out << kHelp;
      return kExitOk;
    }
  }
  // build gets no output stream because it prints nothing on success.
  if (command == "build") {
    return RunBuild(args, err);
  }
  if (command == "info") {
    return RunInfo(args, builtin, out, err);
  }
  if (command == "check") {
    return RunCheck(args, out, err);
  }
  if (command == "keygen") {
    return RunKeygen(args, out, err);
  }
  if (command == "sign") {
    return RunSign(args, out, err);
  }
  if (command == "verify") {
    return RunVerify(args, out, err);
  }
  // Only a command that matched none of the names above gets here, as each branch returns.
  return Fail(err, kExitUsage, "unknown command '" + command + "' (try --help)");
}

}  // namespace tbr::fwpack
