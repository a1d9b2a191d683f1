#include "trust/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tbr {
namespace {

std::optional<std::string> Decoded(std::string_view text) {
  const auto bytes = DecodeBase64(text);
  if (!bytes) {
    return std::nullopt;
  }
  return std::string(bytes->begin(), bytes->end());
}

TEST(Base64, DecodesOnlyCanonicalPaddedText) {
  struct Case {
    std::string_view text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmE=", "fooba"},
      {"+/+/", "\xFB\xFF\xBF"},
      {"Zg", std::nullopt},        // unpadded
      {"Zg=", std::nullopt},       // length not a multiple of 4
      {"Zh==", std::nullopt},      // bits after the last byte are not zero
      {"Zm9=", std::nullopt},      // the same with one "="
      {"Z===", std::nullopt},      // too much padding
      {"====", std::nullopt},      // padding only
      {"Zg==Zg==", std::nullopt},  // padding inside
      {"Zm9 ", std::nullopt},      // whitespace
      {"Zm9v\n", std::nullopt},    // a line end
      {"Zm-v", std::nullopt},      // the URL alphabet
      {std::string_view("Zm\0v", 4), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decoded(c.text), c.bytes) << "\"" << c.text << "\"";
  }
}

TEST(Base64, EncodingRoundTripsEveryLength) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 70; ++i) {
    EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes) << bytes.size() << " bytes";
    bytes.push_back(static_cast<std::uint8_t>(i * 37 + 200));
  }
  EXPECT_EQ(EncodeBase64(std::vector<std::uint8_t>{'f', 'o', 'o', 'b'}), "Zm9vYg==");
}

}  // namespace
}  // namespace tbr
