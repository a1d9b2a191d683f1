/*
 * Runs the package tool in-process with string streams for its output, and gives the tests small
 * helpers for temp files.
 */
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fwpack/fwpack_cli.h"
#include "res/builtin_package.h"

namespace tbr::fwpack {

// The package tool run in the test's process.
struct ToolRun {
  int code;
  std::string out;
  std::string err;
};

inline ToolRun Fwpack(std::vector<std::string> args, bool withBuiltin = true) {
  args.insert(args.begin(), "tbr5400kd-fwpack");
  // Filled after the insert above, which can move the strings; the pointers hold as long as args
  // is left unchanged.
  std::vector<const char*> argv;
  for (const std::string& a : args) {
    argv.push_back(a.c_str());
  }
  std::ostringstream out;
  std::ostringstream err;
  std::optional<std::span<const std::uint8_t>> builtin;
  if (withBuiltin) {
    builtin = BuiltinPackage();
  }
  const int code = RunFwpack(static_cast<int>(argv.size()), argv.data(), builtin, out, err);
  return {code, out.str(), err.str()};
}

inline std::string TempPath(const std::string& name) {
  return testing::TempDir() + "fwpack_" + name;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is destroyed at the end of the statement, so the file is closed before
  // the caller goes on.
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tbr::fwpack
