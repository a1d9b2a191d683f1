/*
 * Checks the command table as data, without building a frame or sending anything. The tests walk
 * the rows, and several gather one property into a set or map and compare it with a list written
 * out here, so a row added, lost or changed by mistake shows up. A deliberate change to a row may
 * therefore need its list here changed too.
 */
#include "commands/command_rows.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "commands/command_args_views.h"

namespace tbr {
namespace {

TEST(CommandRows, HoldEveryNumberFrom0x00To0xA4ExactlyOnce) {
  const auto rows = CommandRows();
  ASSERT_EQ(rows.size(), 165u);
  std::set<int> numbers;
  for (const CommandRow& row : rows) {
    numbers.insert(row.number);
  }
  EXPECT_EQ(numbers.size(), 165u);
  EXPECT_EQ(*numbers.begin(), 0x00);
  EXPECT_EQ(*numbers.rbegin(), 0xA4);
  // Numbers outside the table give null, so a caller that cannot vouch for its number must check
  // before using the row.
  EXPECT_EQ(FindCommandRow(0xA5), nullptr);
  EXPECT_EQ(FindCommandRow(-1), nullptr);
  EXPECT_EQ(FindCommandRow(0x0B)->code, 0x0006);
}

// Cross-checks of the table against facts stated apart from the rows themselves.
TEST(CommandRows, SixtyOneCodesHaveBothASetAndAGet) {
  std::map<CommandCode, std::set<FrameKind>> kindsByCode;
  for (const CommandRow& row : CommandRows()) {
    if (row.handling == RowHandling::kCommon || row.handling == RowHandling::kStreamSwitch ||
        row.handling == RowHandling::kBlockWrite || row.handling == RowHandling::kBlockRead) {
      // A set counts repeated rows of one kind once, so a size of 2 means that two different kinds
      // use the code.
      kindsByCode[row.code].insert(row.kind);
    }
  }
  int both = 0;
  std::set<int> groups;
  for (const auto& [code, kinds] : kindsByCode) {
    both += kinds.size() == 2 ? 1 : 0;
    // The high byte is the group: 0x0B04 falls in 0x0B.
    groups.insert(code >> 8);
  }
  EXPECT_EQ(both, 61);
  EXPECT_EQ(groups,
            (std::set<int>{0x00, 0x01, 0x02, 0x03, 0x04, 0x07, 0x08, 0x0A, 0x0B, 0x0D, 0x0E}));
}

TEST(CommandRows, SendStatusZeroOnlyWhereTheVocabularySaysSo) {
  std::set<int> zero;
  for (const CommandRow& row : CommandRows()) {
    if (row.statusZero) {
      zero.insert(row.number);
    }
  }
  EXPECT_EQ(zero, (std::set<int>{0x56, 0x58, 0x5A, 0x5C, 0x5E, 0x6B}));
}

TEST(CommandRows, KeepEveryFieldInsideTheBlockAndTheReply) {
  for (const CommandRow& row : CommandRows()) {
    SCOPED_TRACE(row.number);
    for (std::size_t i = 0; i < row.payload.partCount; ++i) {
      EXPECT_LE(row.payload.parts[i].first, row.payload.parts[i].last);
      EXPECT_LT(row.payload.parts[i].last, args::kHeaderStatus);
    }
    for (std::size_t i = 0; i < row.results.count; ++i) {
      const ResultCopy& c = row.results.copies[i];
      // This copy takes its value from the header, so there is no payload range to check.
      if (c.into == Into::kHeaderParam) {
        continue;
      }
      EXPECT_LE(c.from + c.count, row.replyLength);
      if (c.into != Into::kBuffer) {
        // A text needs one position more for its terminator: 16 bytes at a[4] end with a zero at
        // a[20]. Copies to kBuffer go to the caller's memory, so block limits do not apply to
        // them.
        EXPECT_LE(c.to + c.count + (c.into == Into::kText ? 1 : 0), args::kHeaderStatus);
      }
    }
  }
}

TEST(CommandRows, LongTimeOutsStandOnTheirRows) {
  std::map<int, std::uint32_t> longOnes;
  for (const CommandRow& row : CommandRows()) {
    if (row.timeoutMs != kDefaultCommandTimeoutMs && row.handling != RowHandling::kUnsupported &&
        row.handling != RowHandling::kFirmwareImage && row.handling != RowHandling::kSiamImage &&
        row.handling != RowHandling::kRawRequest) {
      longOnes[row.number] = row.timeoutMs;
    }
  }
  // Comparing the full map catches both a lost long time-out and a new one.
  EXPECT_EQ(longOnes, (std::map<int, std::uint32_t>{{0x09, 60000},
                                                    {0x70, 60000},
                                                    {0x75, 60000},
                                                    {0x76, 120000},
                                                    {0x77, 30000},
                                                    {0x7A, 120000},
                                                    {0x7B, 30000},
                                                    {0x98, 20000},
                                                    {0x99, 20000}}));
}

}  // namespace
}  // namespace tbr
