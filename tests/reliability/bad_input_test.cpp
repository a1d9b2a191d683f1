// Malformed package files through the controller's LoadPackage (the drop path's shared
// code) and through the package tool: each gives the clear error, keeps the package
// loaded before, writes nothing to the device and crashes or hangs nothing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/ui_strings.h"
#include "fwpack/fwpack_cli.h"
#include "fwpack/image_builder.h"
#include "fwpack/image_description.h"
#include "link/result_code.h"
#include "package_signing.h"
#include "program_runner.h"
#include "test_images.h"
#include "update_bench.h"

namespace tbr::reliability {
namespace {

using ::testing::ElementsAre;

Bytes Build(const std::string& line) {
  std::string error;
  auto description = fwpack::ParseImageDescription(line, error);
  EXPECT_TRUE(description.has_value()) << error;
  if (!description)
    return {};
  const std::vector<fwpack::ImageDescription> one = {*description};
  return fwpack::BuildPackage(one, error).value_or(Bytes{});
}

void PutLe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

struct BadPackage {
  std::string name;
  Bytes bytes;
};

// Every malformed package: truncated at each byte of the headers and just before the
// end, wrong magics, wrong and huge length fields, images that are recognised but fail
// validation, and nothing at all.
std::vector<BadPackage> BadPackages() {
  std::vector<BadPackage> list;
  const auto add = [&](std::string name, Bytes bytes) {
    list.push_back({std::move(name), std::move(bytes)});
  };
  const Bytes fwup = Build("kind=2,size=9000,seed=4,version=1.09");
  const Bytes agpf = Build("kind=4,size=600,seed=5,version=19");
  const Bytes tipa = Build("kind=0,size=2000,seed=6,version=0109");
  add("empty", {});
  for (std::size_t n = 1; n <= 100; ++n)
    add("FWUP cut to " + std::to_string(n), Bytes(fwup.begin(), fwup.begin() + n));
  for (std::size_t n : {511u, 512u, 544u, 8999u})
    add("FWUP cut to " + std::to_string(n), Bytes(fwup.begin(), fwup.begin() + n));
  for (std::size_t n = 1; n <= 12; ++n)
    add("AGPF cut to " + std::to_string(n), Bytes(agpf.begin(), agpf.begin() + n));
  add("AGPF cut by one", Bytes(agpf.begin(), agpf.end() - 1));
  // (A "TIPA" image has no length of its own and no check over its tail: cut short
  // after its header marks it still validates, so it is no bad input.)
  for (std::size_t n : {4u, 100u})
    add("TIPA cut to " + std::to_string(n), Bytes(tipa.begin(), tipa.begin() + n));

  Bytes b = fwup;
  b[64] = 'X';
  add("FWUP with a wrong magic", b);
  b = agpf;
  b[0] = 'X';
  add("AGPF with a wrong magic", b);
  b = agpf;
  b[7] = 9;
  add("AGPF with an unknown subtype", b);
  for (std::uint32_t size : {0u, 1u, 8999u, 9001u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    b = fwup;
    PutLe32(b, 96, size);
    add("FWUP with length field " + std::to_string(size), b);
  }
  // (An "AGPF" length that names a shorter image leaves a shorter image that validates,
  // and bytes after it that belong to no image.)
  for (std::uint32_t length : {589u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
    b = agpf;
    PutLe32(b, 8, length);
    add("AGPF with length field " + std::to_string(length), b);
  }
  // A package of whole images cut inside a later one is damaged, not a shorter package:
  // its first images validate, but they are not what the file was meant to write.
  const Bytes three = SmallPackage("1.08");
  for (std::size_t n : {9001u, 9011u, 9012u, 11000u, 13999u})
    add("package cut to " + std::to_string(n), Bytes(three.begin(), three.begin() + n));
  Bytes two(three.begin(), three.begin() + 14000);
  two.push_back(0);
  add("two whole images and one byte more", two);
  two.resize(14000 + 100, 0);
  add("two whole images and 100 zeros", two);
  add("FWUP whose check value does not hold", Build("kind=2,size=9000,seed=4,bad-check"));
  add("UAMC whose check value does not hold", Build("kind=1,size=1000,seed=4,bad-check"));
  add("nothing but zeros", Bytes(4096, 0));
  return list;
}

TEST(BadInput, DroppedPackagesAreRefusedAndTheLoadedOneIsWritten) {
  const Bytes package = SmallPackage("1.07");
  UpdateBench bench;
  std::vector<std::string> accepted;
  BenchHooks hooks;
  hooks.beforeStart = [&](UpdaterController& controller, test::FakeView& view) {
    const std::string before = controller.PackageVersion(2);
    for (const BadPackage& bad : BadPackages()) {
      view.errorBoxes.clear();
      if (controller.LoadPackage(test::Parsed(bad.bytes))) {
        accepted.push_back(bad.name);
        continue;
      }
      EXPECT_THAT(view.errorBoxes, ElementsAre(kTextPackageFailed)) << bad.name;
      EXPECT_EQ(controller.PackageVersion(2), before) << bad.name;
      EXPECT_EQ(controller.State(), DialogState::kReady) << bad.name;
    }
    view.errorBoxes.clear();
  };
  const RunOutcome run = bench.Run(package, hooks);
  EXPECT_THAT(accepted, ElementsAre()) << "malformed packages that were taken";
  EXPECT_EQ(run.failure, "");
  EXPECT_TRUE(run.updated);
  EXPECT_EQ(run.result, kResultOk);
  // The package loaded before the drops is the one that went out.
  EXPECT_TRUE(bench.DeviceHasPackageVersions(package));
}

// --- the package tool ------------------------------------------------------------------

struct ToolRun {
  int code;
  std::string err;
};

ToolRun Fwpack(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"tbr5400kd-fwpack"};
  for (const std::string& a : args)
    argv.push_back(a.c_str());
  std::ostringstream out;
  std::ostringstream err;
  const int code =
      fwpack::RunFwpack(static_cast<int>(argv.size()), argv.data(), std::nullopt, out, err);
  return {code, err.str()};
}

class ToolFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tbr-bad-input-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const std::string& path : created_)
      std::remove(path.c_str());
    rmdir(dir_.c_str());
  }
  std::string Path(const std::string& name) {
    created_.push_back(dir_ + "/" + name);
    return created_.back();
  }
  std::string dir_;
  std::vector<std::string> created_;
};

TEST_F(ToolFiles, EveryMalformedFileGivesTheToolsMessageAndExitCode) {
  int n = 0;
  for (const BadPackage& bad : BadPackages()) {
    const std::string path = Path("bad" + std::to_string(n++));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bad.bytes.data()),
               static_cast<std::streamsize>(bad.bytes.size()));
    // `info` reports what the walk finds (an image that fails validation is listed with
    // its check result) and `check` validates one image by the image rules alone, which
    // do not look at every length field; neither may crash, and a refusal says why.
    for (const char* command : {"info", "check"}) {
      const ToolRun run = Fwpack({command, path});
      EXPECT_TRUE(run.code == fwpack::kExitOk || run.code == fwpack::kExitInvalid)
          << command << " " << bad.name << ": " << run.code;
      if (run.code != fwpack::kExitOk) {
        EXPECT_NE(run.err, "") << command << " " << bad.name;
      }
    }
  }
  // Where nothing is recognised at all, both refuse.
  const std::string zeros = Path("zeros");
  std::ofstream(zeros, std::ios::binary) << std::string(4096, '\0');
  EXPECT_EQ(Fwpack({"info", zeros}).code, fwpack::kExitInvalid);
  EXPECT_EQ(Fwpack({"check", zeros}).code, fwpack::kExitInvalid);
}

TEST_F(ToolFiles, AFifoADirectoryAndAnOversizedFileAreRefusedAtOnce) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Nobody writes to the FIFO: reading it would wait for ever.
  const std::string huge = Path("huge");
  { std::ofstream(huge, std::ios::binary).put('A'); }
  ASSERT_EQ(truncate(huge.c_str(), 256ll * 1024 * 1024 + 1), 0);  // sparse
  for (const std::string& path : {fifo, dir_, huge, dir_ + "/missing"}) {
    for (const char* command : {"info", "check"}) {
      const ToolRun run = Fwpack({command, path});
      EXPECT_EQ(run.code, fwpack::kExitUsage) << command << " " << path;
      EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    }
  }
}

// The command-line updater with each of them as --package, against its simulated device:
// refused with its exit code 2 and a message before anything reaches the device.
TEST_F(ToolFiles, TheCommandLineUpdaterRefusesEveryMalformedPackage) {
  std::vector<std::string> paths;
  int n = 0;
  for (const BadPackage& bad : BadPackages()) {
    paths.push_back(Path("cli" + std::to_string(n++)));
    std::ofstream(paths.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bad.bytes.data()),
               static_cast<std::streamsize>(bad.bytes.size()));
    // Signed, so that the parser, not the signature check, is what refuses it.
    std::string error;
    ASSERT_TRUE(test::SignPackageFile(paths.back(), error)) << error;
  }
  const std::string fifo = Path("cli-fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  paths.push_back(fifo);
  paths.push_back(dir_);
  for (const std::string& path : paths) {
    const test::ProgramRun run =
        test::RunProgram({TBR_CLI_PATH, "update", "--simulate", "--package", path},
                         {"TBR5400KD_CLI_TEST_TIME_DIVISOR=20"});
    EXPECT_EQ(run.exitCode, 2) << path << "\n" << run.out << run.err;
    EXPECT_NE(run.err, "") << path;
  }
}

}  // namespace
}  // namespace tbr::reliability
