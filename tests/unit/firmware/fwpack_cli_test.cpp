/*
 * Runs the package tool's build, info, check and help commands in the test process through Fwpack
 * and compares exit code, stdout and stderr. The packages come from the tool itself: a build call
 * writes a file under the test temp folder and later info or check calls read it, so the builds
 * that later steps depend on are ASSERTs. Across the cases, 0 stands for success, 1 for bytes that
 * were read but do not form a valid package or image, and 2 for a command, description or file the
 * tool could not use.
 */
#include "fwpack/fwpack_cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fwpack_run.h"
#include "res/builtin_package.h"

namespace tbr::fwpack {
namespace {

TEST(FwpackInfo, BuiltinPackageAsJson) {
  const ToolRun run = Fwpack({"info", "--json", "--builtin"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
  // The whole line is compared, so key order and spacing count too. The second offset is the first
  // image's size, and 2739684 + 290716 = 3030400 leaves no byte over.
  EXPECT_EQ(run.out,
            "{\"size\": 3030400, \"result\": 1, \"images\": ["
            "{\"offset\": 0, \"size\": 2739684, \"magic\": \"UAMC\", \"kind\": 1, "
            "\"version\": \"1.05\", \"check\": 0}, "
            "{\"offset\": 2739684, \"size\": 290716, \"magic\": \"FWUP\", \"kind\": 2, "
            "\"version\": \"1.05\", \"check\": 0}], \"whole\": true, \"problem\": null}\n");
}

TEST(FwpackBuild, WritesAPackageThatInfoAndCheckRead) {
  const std::string package = TempPath("pkg.bin");
  const std::string descriptions = TempPath("descriptions.txt");
  // The comment and the blank line describe no image, so the file yields one. It goes in front of
  // the image from the command line: FWUP at 0, AGPF at 1001, 1001 + 40 = 1041 bytes in all.
  WriteFile(descriptions, "# two images\n\nkind=fwup,size=1001,version=2.00,bad-check\n");
  ASSERT_EQ(Fwpack({"build", "--from", descriptions, "--output", package,
                    "kind=agpf3,size=40,version=12"})
                .code,
            0);
  EXPECT_EQ(ReadFile(package).size(), 1041u);
  // An image that does not validate: the package is not whole, and info says so.
  const ToolRun info = Fwpack({"info", "--json", package});
  EXPECT_EQ(info.code, 1);
  EXPECT_NE(info.err, "");
  // The failed image has a null version though its description says 2.00, and the images after it
  // are still listed.
  EXPECT_EQ(info.out,
            "{\"size\": 1041, \"result\": 1, \"images\": ["
            "{\"offset\": 0, \"size\": 1001, \"magic\": \"FWUP\", \"kind\": 2, "
            "\"version\": null, \"check\": -7}, "
            "{\"offset\": 1001, \"size\": 40, \"magic\": \"AGPF\", \"kind\": 5, "
            "\"version\": \"12\", \"check\": 0}], \"whole\": false, "
            "\"problem\": \"image 1 (kind 2, 1001 bytes at offset 0) does not validate: its "
            "check value does not hold\"}\n");
  // The same descriptions give the same bytes.
  const std::string again = TempPath("pkg2.bin");
  // -o is the same option as --output, and its place relative to --from does not matter.
  ASSERT_EQ(
      Fwpack({"build", "-o", again, "--from", descriptions, "kind=agpf3,size=40,version=12"}).code,
      0);
  EXPECT_EQ(ReadFile(again), ReadFile(package));
}

TEST(FwpackCheck, ReportsResultKindVersionAndChecksum) {
  const std::string image = TempPath("image.bin");
  ASSERT_EQ(Fwpack({"build", "-o", image, "kind=uamc,size=600,version=1.050004"}).code, 0);
  ToolRun run = Fwpack({"check", "--json", image});
  EXPECT_EQ(run.code, 0);
  // rfind with position 0 matches at the start only, so this is a prefix test that leaves the
  // checksum's value open. The hex is 31 2e 30 35, the text 1.05, then four zero bytes: the 0004
  // of the description is not reported.
  EXPECT_EQ(run.out.rfind("{\"result\": 0, \"kind\": 1, \"version\": \"312e303500000000\", "
                          "\"checksum\": ",
                          0),
            0u)
      << run.out;

  ASSERT_EQ(Fwpack({"build", "-o", image, "kind=siam,size=30,version=0x01000000"}).code, 0);
  run = Fwpack({"check", "--json", image});
  EXPECT_EQ(run.code, 0);
  // 0x01000000 is stored little-endian, so its bytes read 00 00 00 01, and four zero bytes fill
  // the version up to eight.
  EXPECT_NE(run.out.find("\"kind\": 256, \"version\": \"0000000100000000\""), std::string::npos)
      << run.out;

  ASSERT_EQ(Fwpack({"build", "-o", image, "kind=fqi,size=700,bad-check"}).code, 0);
  run = Fwpack({"check", "--json", image});
  EXPECT_EQ(run.code, 1);
  // A recognised image that fails keeps its kind, while version and checksum are zeroed; stdout
  // still gets the JSON.
  EXPECT_EQ(run.out,
            "{\"result\": -7, \"kind\": 3, \"version\": \"0000000000000000\", "
            "\"checksum\": 0}\n");
  EXPECT_NE(run.err.find("does not validate"), std::string::npos);
}

// Bad input: one line on stderr and a non-zero exit code.
TEST(FwpackErrors, OneLineOnStderrAndNonZeroExit) {
  const std::string empty = TempPath("empty.bin");
  WriteFile(empty, "");
  const std::string badList = TempPath("bad_list.txt");
  // The first line is a valid description and the second gives too few bytes for its kind, so one
  // bad line fails the whole list.
  WriteFile(badList, "kind=uamc,size=600\nkind=uamc,size=100\n");
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  // A missing file, a folder given as the package and an output in a missing folder count as 2,
  // the same as wrong usage.
  for (const Case& c : std::vector<Case>{
           {{}, 2},
           {{"frobnicate"}, 2},
           {{"info", TempPath("missing.bin")}, 2},
           {{"info", testing::TempDir()}, 2},
           {{"info"}, 2},
           {{"info", "a", "b"}, 2},
           {{"info", "--verbose"}, 2},
           {{"info", empty}, 1},
           {{"check", empty}, 1},
           {{"check", TempPath("missing.bin")}, 2},
           {{"build", "kind=uamc,size=600"}, 2},
           {{"build", "-o", TempPath("x.bin")}, 2},
           {{"build", "-o", TempPath("x.bin"), "kind=uamc"}, 2},
           {{"build", "-o", TempPath("x.bin"), "kind=uamc,size=100"}, 2},
           {{"build", "-o", TempPath("x.bin"), "kind=uamc,size=600,colour=red"}, 2},
           {{"build", "-o", TempPath("x.bin"), "kind=uamc,size=lots"}, 2},
           {{"build", "-o", TempPath("x.bin"), "--from", badList}, 2},
           {{"build", "-o", TempPath("no/such/dir/x.bin"), "kind=uamc,size=600"}, 2},
       }) {
    const ToolRun run = Fwpack(c.args);
    std::string joined;
    for (const std::string& a : c.args) {
      joined += a + " ";
    }
    EXPECT_EQ(run.code, c.code) << joined;
    // With no arguments just the exit code is checked, so that case may print more than one line.
    if (!c.args.empty()) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << joined << run.err;
    }
  }
  // Fwpack passes an empty optional here, the case of a tool with no package built in.
  const ToolRun run = Fwpack({"info", "--builtin"}, /*withBuiltin=*/false);
  EXPECT_EQ(run.code, 2);
}

TEST(FwpackHelp, DocumentsTheCommands) {
  const ToolRun run = Fwpack({"--help"});
  EXPECT_EQ(run.code, 0);
  for (const char* word : {"build", "info", "check", "--json", "--builtin", "bad-check"}) {
    EXPECT_NE(run.out.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace tbr::fwpack
