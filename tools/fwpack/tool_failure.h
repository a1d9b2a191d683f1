#pragma once

#include <ostream>
#include <string>

namespace tbr::fwpack {

inline constexpr char kProgram[] = "tbr5400kd-fwpack";

// Prints "tbr5400kd-fwpack: MESSAGE" on `err` and gives `code` back.
inline int Fail(std::ostream& err, int code, const std::string& message) {
  err << kProgram << ": " << message << "\n";
  return code;
}

}  // namespace tbr::fwpack
