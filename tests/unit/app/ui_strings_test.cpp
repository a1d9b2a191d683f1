/*
 * Pins the string table to a fixed set of ids with text in three languages, and checks lookups
 * into it. The id lists are both the expected content and, through their total length, the
 * expected size, so a string added to the table without a change here fails the test. The other
 * cases compare some texts word for word and cover the fallback to English, unknown ids, line
 * breaks and the product caption.
 */
#include "app/ui_strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "app/string_table.h"

namespace tbr {
namespace {

// An id belongs in one list only, once: a repeat would raise the expected table size by three
// rows.
constexpr int kBaseIds[] = {
    501,  502,  503,  504,  505,  506,  507,  599,  600,  601,  602,  603,  604,  605,  606,
    607,  4000, 4001, 4002, 4003, 4004, 4005, 4006, 5000, 5001, 5002, 7000, 7001, 7002, 7003,
    7004, 7005, 7006, 7007, 7008, 7009, 7010, 7011, 7012, 7013, 7014, 7015, 7016, 7017, 7018,
    7019, 7020, 7021, 7022, 7023, 7024, 7025, 7026, 7027, 7028, 7029, 7030, 7031, 7032, 7033,
    7034, 7035, 7036, 7037, 7038, 7039, 7040, 7041, 7042, 7043, 7044, 7045, 7046, 7047, 7048,
    7049, 7050, 7051, 7052, 7053, 7054, 7055, 7056, 7057, 7058, 7059, 7060, 7061, 7062, 7063,
    7064, 7065, 7066, 7600, 7601, 7602, 7603, 7604, 7605, 7606};
// The desktop window's diagnostics.
constexpr int kWindowIds[] = {4100, 4101, 4102, 4110, 4111, 4120, 4121, 4122,
                              4123, 4130, 4131, 4132, 4150, 4151, 4152};
// The update history.
constexpr int kHistoryIds[] = {7400, 7401, 7402, 7403, 7404, 7405, 7406, 7407,
                               7408, 7409, 7410, 7411, 7412, 7413, 7414};
// The system guards: battery too low, shutdown held off, no sleep block.
constexpr int kGuardIds[] = {4140, 4141, 7430, 7431};
// Why a written update is not verified; the countdown's signal; the kept recording.
constexpr int kVerifyIds[] = {7440, 7441, 7442, 7443, 7444, 7445};
// Several units attached.
constexpr int kUnitIds[] = {4180, 7450, 7451, 7452, 7453, 7454};
// Why a package is refused beyond the walk's own verdicts.
constexpr int kPackageIds[] = {7420, 7421, 7422, 7423, 7424, 7425, 7426};
// Nothing to do: exit 6 and the two lines that name the option that writes anyway.
constexpr int kRewriteIds[] = {7470, 7471, 7472};
// Why an update failed.
constexpr int kReasonIds[] = {7200, 7201, 7202, 7203, 7204, 7205, 7206, 7207, 7208, 7209,
                              7210, 7211, 7212, 7213, 7214, 7215, 7216, 7217, 7218, 7219};

TEST(StringTable, EveryBaseIdHasAllThreeLanguagesAndNothingElse) {
  const auto table = StringTable();
  // Equal ids may follow one another, as the language copies of a string do; their order among
  // themselves is not checked.
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const auto& a, const auto& b) { return a.id < b.id; }));
  // Three rows per id: the four ids of kGuardIds stand for 12 rows. A new list has to join both
  // this sum and the loop below; in the sum alone, its texts would go unchecked.
  EXPECT_EQ(table.size(), (std::size(kBaseIds) + std::size(kWindowIds) + std::size(kHistoryIds) +
                           std::size(kGuardIds) + std::size(kUnitIds) + std::size(kPackageIds) +
                           std::size(kReasonIds) + std::size(kRewriteIds) + std::size(kVerifyIds)) *
                              3);
  for (const auto& ids : {std::span<const int>(kBaseIds), std::span<const int>(kWindowIds),
                          std::span<const int>(kHistoryIds), std::span<const int>(kGuardIds),
                          std::span<const int>(kUnitIds), std::span<const int>(kPackageIds),
                          std::span<const int>(kReasonIds), std::span<const int>(kRewriteIds),
                          std::span<const int>(kVerifyIds)}) {
    for (int id : ids) {
      for (UiLanguage lang : {kUiEnglish, kUiJapanese, kUiSimplifiedChinese}) {
        EXPECT_FALSE(LoadUiString(id, lang).empty()) << id << " in " << lang;
      }
    }
  }
}

TEST(StringTable, LanguageSelectsTheCopy) {
  EXPECT_EQ(LoadUiString(4001, kUiEnglish), "Connect TBR-5400KD to USB port.");
  EXPECT_EQ(LoadUiString(4001, kUiJapanese), "USBポートにTBR-5400KDを接続してください。");
  EXPECT_EQ(LoadUiString(4002, kUiSimplifiedChinese),
            "!!! 不要断开 TBR-5400KD 与 USB 端口的连接 !!!");
  // Any language other than 1 and 2 reads the English table.
  for (UiLanguage lang : {kUiOther, -1, 4, 10000}) {
    EXPECT_EQ(LoadUiString(600, lang), "Close") << lang;
  }
  EXPECT_EQ(LoadUiString(4000, kUiEnglish),
            "After closing all applications using TBR-5400KD, press the \"Start\" button.");
}

// The ids lie below the listed ones, in the gap after 4006, and above them all.
TEST(StringTable, UnknownIdsGiveEmptyText) {
  EXPECT_EQ(LoadUiString(0, kUiEnglish), "");
  EXPECT_EQ(LoadUiString(4007, kUiJapanese), "");
  EXPECT_EQ(LoadUiString(29999, kUiSimplifiedChinese), "");
}

// Compares the control characters themselves, so a table holding a backslash and a letter would
// fail. The space before the first break is part of the text.
TEST(StringTable, LineBreaksAreRealCrLf) {
  EXPECT_EQ(LoadUiString(4003, kUiEnglish), "No update needed. \r\n\r\nStart update?");
  EXPECT_EQ(LoadUiString(5001, kUiSimplifiedChinese), "找不到 TBR-5400KD。\r\n请检查连接并重试。");
}

// The caption equals the name that product_data_test.cpp expects, so a new product name has to
// change in both tests.
TEST(ProductCaption, IsTheSameInEveryLanguage) {
  for (UiLanguage lang : {kUiEnglish, kUiJapanese, kUiSimplifiedChinese, kUiOther}) {
    EXPECT_EQ(ProductCaption(lang), "TBR-5400KD FW-Updater") << lang;
  }
}

}  // namespace
}  // namespace tbr
