/*
 * Reads a named test key file whole, as text or bytes; a file that cannot be opened gives an empty
 * result, not an error.
 */
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tbr {

// A file of tests/keys, as text.
inline std::string KeyFileText(const std::string& name) {
  // Binary mode keeps line ends as stored.
  std::ifstream in(std::string(TBR_TEST_KEYS_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::uint8_t> KeyFileBytes(const std::string& name) {
  const std::string text = KeyFileText(name);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace tbr
