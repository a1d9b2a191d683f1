/*
 * Feeds tables of texts through ParseVersionText and NeedsUpdate, the second table parsing its
 * texts first, so a wrong parse can surface there as a wrong decision.
 */
#include "workflow/version_text.h"

#include <gtest/gtest.h>

namespace tbr {
namespace {

// A readable text packs one byte per digit, most significant first, and ends in the letter's code
// or zero: "1.05" gives 01 00 05 00 and "123z" gives 01 02 03 7A. Zero is the value for text of
// neither form.
TEST(ParseVersionText, UnderstandsBothFormsAndNothingElse) {
  const struct {
    const wchar_t* text;
    std::uint32_t value;
  } cases[] = {
      {L"1.05", 0x01000500u},
      {L"9.99", 0x09090900u},
      {L"100A", 0x01000041u},
      {L"123z", 0x0102037Au},
      {L"---", 0},
      {L"123", 0},
      {L"", 0},
      {L"1.0a", 0},
      {L"10.5", 0},
      {L"12A3", 0},
      {L"1.055", 0},
      {L"100!", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(ParseVersionText(c.text)), c.value) << c.text;
  }
}

// Dotted versions are ordered, so only an older one is replaced, while 100B is replaced by 100A as
// well.
TEST(NeedsUpdate, FollowsFormLetterCaseAndAge) {
  const struct {
    const wchar_t* installed;
    const wchar_t* package;
    bool needed;
  } cases[] = {
      {L"1.01", L"1.05", true},   // older
      {L"1.05", L"1.05", false},  // equal
      {L"1.06", L"1.05", false},  // newer
      {L"100A", L"100B", true},   // letter versions: any difference
      {L"100B", L"100A", true},  {L"100A", L"100A", false},
      {L"1.05", L"105A", true},  // the forms differ
      {L"100a", L"100A", true},  // the letter case differs
      {L"---", L"1.05", true},   // unreadable on the device
      {L"105", L"1.05", true},   // "0105" shown as 105 parses to 0
      {L"---", L"---", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NeedsUpdate(ParseVersionText(c.installed), ParseVersionText(c.package)), c.needed)
        << "installed " << c.installed << ", package " << c.package;
  }
}

}  // namespace
}  // namespace tbr
