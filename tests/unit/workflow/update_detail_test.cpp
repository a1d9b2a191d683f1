/*
 * Fills in failed-update details by hand and checks what is made of them: the JSON record, the
 * one-sentence reason in three languages and the labelled lines for a window. Most details start
 * from InBlock, and a table of them runs through one loop that also holds the JSON and the
 * sentence against each other. Separate tests cover the nested I/O error, the line layout, a
 * version mismatch and the empty detail. The comparison of versions read back with those in the
 * package is tested here too, on plain arrays.
 */
#include "workflow/update_detail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/platform_texts.h"
#include "app/ui_strings.h"
#include "link/result_code.h"
#include "workflow/update_verification.h"

namespace tbr {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

// The common start of the block cases: a write of component 0 of 1 that stopped in the given
// block. The kind of request failure is left unset, so a case has to fill in the cause itself. The
// offsets passed in are the block number times 4096, as in block 4 at 16384.
UpdateDetail InBlock(int block, std::uint32_t offset, int tries) {
  UpdateDetail d;
  d.result = kResultNotAccepted;
  d.step = UpdateStep::kWrite;
  d.component = 0;
  d.components = 1;
  d.transfer.imageKind = 2;
  d.transfer.imageSize = 20000;
  d.transfer.phase = TransferPhase::kBlock;
  d.transfer.block = block;
  d.transfer.offset = offset;
  d.transfer.tries = tries;
  d.request.command = 0x0901;
  return d;
}

// What a refused user is told to do: install the udev rule on Linux; Windows has none.
std::string PermissionAdvice() {
  // An id that comes back unchanged means the platform has no wording of its own, and the general
  // text is the one that names the udev rule. A different id means the replaced text, where the
  // word to look for is the administrator.
  return PlatformTextId(kTextCliAccessPermission) == kTextCliAccessPermission ? "udev rule"
                                                                              : "administrator";
}

// The reason is compared whole, since programs may read it, while the mentions are only looked for
// inside the sentence, so its wording can change around them.
struct Case {
  const char* name;
  UpdateDetail detail;
  const char* reason;                 // DetailJson's "reason"
  std::vector<std::string> mentions;  // in the English sentence
};

// Each case sits in a scope of its own with a fresh detail, so a value set for one cannot leak
// into the next.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  {
    UpdateDetail d = InBlock(4, 16384, 5);
    d.request.kind = RequestFailureKind::kDeviceStatus;
    // The status is a number here but has to show in the sentence as two hex digits, 0x05.
    d.request.status = 0x05;
    d.request.statusDetail = 0x01;
    cases.push_back({"refused block", d, "block-refused", {"block 4", "16384", "0x05", "5 tries"}});
  }
  {
    UpdateDetail d = InBlock(2, 8192, 1);
    d.result = kResultTimeout;
    d.request.kind = RequestFailureKind::kWriteError;
    d.request.io = HidIoError::Make(HidErrorKind::kOther, 71, "EPROTO", "Protocol error");
    cases.push_back({"write error", d, "write-error", {"EPROTO", "Protocol error", "Reconnect"}});
  }
  {
    UpdateDetail d = InBlock(2, 8192, 1);
    // The same failure kind as the case before. Only the kind of the I/O error differs, and it
    // alone turns write-error into write-permission here and write-busy in the next case.
    d.request.kind = RequestFailureKind::kWriteError;
    d.request.io = HidIoError::Make(HidErrorKind::kPermission, 13, "EACCES", "Permission denied");
    cases.push_back({"write refused", d, "write-permission", {"EACCES", PermissionAdvice()}});
  }
  {
    UpdateDetail d = InBlock(2, 8192, 1);
    d.request.kind = RequestFailureKind::kWriteError;
    d.request.io = HidIoError::Make(HidErrorKind::kBusy, 16, "EBUSY", "Device or resource busy");
    cases.push_back({"write busy", d, "write-busy", {"EBUSY", "close that program"}});
  }
  {
    UpdateDetail d = InBlock(7, 28672, 5);
    d.result = kResultNotAccepted;
    d.request.kind = RequestFailureKind::kNoAnswer;
    d.request.timeoutMs = 5000;
    cases.push_back({"block unanswered", d, "no-answer", {"block 7", "28672", "5000 ms"}});
  }
  {
    UpdateDetail d = InBlock(3, 12288, 1);
    d.result = kResultLinkStopped;
    d.request.kind = RequestFailureKind::kLinkStopped;
    // The reason becomes device-gone although the request kind says only that the link stopped.
    d.request.io = HidIoError::Make(HidErrorKind::kGone, 5, "EIO", "Input/output error");
    cases.push_back({"unplugged in a block", d, "device-gone", {"block 3", "Reconnect", "again"}});
  }
  {
    UpdateDetail d = InBlock(0, 0, 1);
    // Moves the failure from a block to the start request, whose command is 0x0900. The sentence
    // has to give both the expected and the received code.
    d.transfer.phase = TransferPhase::kStart;
    d.request.command = 0x0900;
    d.request.kind = RequestFailureKind::kBadAnswer;
    d.request.check = AnswerCheck::kCode;
    d.request.expected = 0x0900;
    d.request.actual = 0x0901;
    cases.push_back({"answer for another code", d, "bad-code", {"0x0900", "0x0901"}});
  }
  {
    UpdateDetail d = InBlock(9, 36864, 1);
    // No request failure is set: the request itself went through, and the reason has to come from
    // the phase and the result byte 0x3C.
    d.transfer.phase = TransferPhase::kLastBlockResult;
    d.transfer.lastBlockResult = 0x3C;
    cases.push_back({"last block result", d, "last-block-result", {"0x3C", "block 9"}});
  }
  {
    UpdateDetail d;
    d.result = kResultNoUpdateMode;
    d.step = UpdateStep::kWaitUpdateMode;
    // Long waits are told in seconds, 120000 ms as 120 s, whereas the request timeout above stays
    // in milliseconds.
    d.waitedMs = 120000;
    cases.push_back({"not back in update mode", d, "no-update-mode", {"120 s"}});
  }
  {
    UpdateDetail d;
    d.result = kResultNoLink;
    d.step = UpdateStep::kOpen;
    // Fails before any transfer, so the detail carries no block or request and the open error
    // alone decides the reason.
    d.openError = HidOpenError::kPermissionDenied;
    cases.push_back({"cannot open", d, "permission-denied", {PermissionAdvice()}});
  }
  return cases;
}

TEST(UpdateDetailTest, EachFailureGivesItsReasonWithItsValues) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The parser throws on malformed text, so every case also proves that the record is valid
    // JSON.
    const Json json = Json::parse(DetailJson(c.detail));
    EXPECT_EQ(json.at("reason"), c.reason);
    EXPECT_EQ(json.at("result"), c.detail.result);
    const std::string sentence = DetailReason(c.detail, kUiEnglish);
    // The message in the record is always the English sentence, whatever language a window shows.
    EXPECT_EQ(json.at("message"), sentence);
    for (const std::string& mention : c.mentions)
      EXPECT_THAT(sentence, HasSubstr(mention));
    // Every placeholder was filled, in every language.
    for (const UiLanguage language : {kUiEnglish, kUiJapanese, kUiSimplifiedChinese}) {
      const std::string text = DetailReason(c.detail, language);
      EXPECT_FALSE(text.empty());
      EXPECT_THAT(text, Not(HasSubstr("{")));
    }
  }
}

TEST(UpdateDetailTest, JsonCarriesTheWhereAndTheIoError) {
  UpdateDetail d = InBlock(4, 16384, 5);
  d.request.kind = RequestFailureKind::kWriteError;
  // The quotes inside the text must be escaped in the record. Without that the parse on the next
  // line would throw.
  d.request.io = HidIoError::Make(HidErrorKind::kGone, 19, "ENODEV", "No such \"device\"");
  const Json json = Json::parse(DetailJson(d));
  EXPECT_EQ(json.at("step"), "write");
  EXPECT_EQ(json.at("component"), 0);
  EXPECT_EQ(json.at("imageKind"), 2);
  EXPECT_EQ(json.at("imageSize"), 20000);
  EXPECT_EQ(json.at("phase"), "block");
  EXPECT_EQ(json.at("block"), 4);
  EXPECT_EQ(json.at("offset"), 16384);
  EXPECT_EQ(json.at("tries"), 5);
  EXPECT_EQ(json.at("failure"), "write-error");
  // The record holds the command as a number, while the labelled lines show it as hex text.
  EXPECT_EQ(json.at("command"), 0x0901);
  // The object is compared whole, so an added or missing key fails as surely as a wrong value.
  EXPECT_EQ(json.at("io"), (Json{{"op", "write"},
                                 {"kind", "gone"},
                                 {"code", 19},
                                 {"name", "ENODEV"},
                                 {"text", "No such \"device\""}}));
  // A status that the device never gave is left out and not written as zero.
  EXPECT_FALSE(json.contains("status"));
}

// A window shows the particulars as labelled lines, with the kept recording's path; the
// sentence above them is not repeated.
TEST(UpdateDetailTest, ParticularsReadAsLabelledLines) {
  UpdateDetail d = InBlock(4, 16384, 5);
  d.request.kind = RequestFailureKind::kWriteError;
  d.request.io = HidIoError::Make(HidErrorKind::kGone, 19, "ENODEV", "No such device");
  const std::string lines = DetailLines(d, "/state/attempt-1.jsonl");
  EXPECT_THAT(lines, HasSubstr("Reason: device-gone\n"));
  EXPECT_THAT(lines, HasSubstr("Block: 4\nOffset: 16384\n"));
  EXPECT_THAT(lines, HasSubstr("Command: 0x0901\n"));
  EXPECT_THAT(lines, HasSubstr("I/O, operation: write\n"));
  EXPECT_THAT(lines, HasSubstr("I/O, name: ENODEV\n"));
  // The path is the last thing in the text, with no line break after it.
  EXPECT_THAT(lines, ::testing::EndsWith("\nRecording: /state/attempt-1.jsonl"));
  EXPECT_THAT(lines, Not(HasSubstr("{")));
  EXPECT_THAT(lines, Not(HasSubstr(DetailReason(d, kUiEnglish))));
  EXPECT_EQ(DetailLines(UpdateDetail{}), "");

  UpdateDetail mismatch;
  mismatch.step = UpdateStep::kVerify;
  // The result code stays 0, because the writing succeeded and only the check afterwards failed.
  // The first version is the one on the device, the second the one in the package.
  mismatch.verify = {VerifyProblem::kMismatch, 1, "1.07", "1.05", 0};
  EXPECT_THAT(DetailLines(mismatch),
              HasSubstr("Result code: 0\nStep: verify\nComponent kind: 1\nOn the device: "
                        "1.07\nIn the package: 1.05"));
  EXPECT_EQ(DetailReason(mismatch, kUiEnglish),
            "After the update the TBR-5400KD reports version 1.07 for component 1 (UAMC), but the "
            "package holds 1.05: the update did not take.");
}

// Every written component must read back the package's version value: older, newer (a
// downgrade the device did not take) and unread versions all count; unwritten ones never.
TEST(UpdateVerificationTest, EveryWrittenComponentMustReadBackThePackagesValue) {
  // The index is the component kind. Kind 0 differs but was not written, 1 and 5 are equal (105A
  // is no plain number, yet matches itself), 2 is newer, 3 is older and 4 could not be read. That
  // leaves 2, 3 and 4, in this order.
  const std::array<bool, 6> written = {false, true, true, true, true, true};
  const std::array<std::string, 6> installed = {"0.01", "1.05", "1.06", "1.04", "---", "105A"};
  const std::array<std::string, 6> package = {"9.99", "1.05", "1.05", "1.05", "1.00", "105A"};
  const std::vector<VersionMismatch> found = FindMismatches(written, installed, package);
  std::vector<int> kinds;
  for (const VersionMismatch& m : found)
    kinds.push_back(m.kind);
  EXPECT_THAT(kinds, ::testing::ElementsAre(2, 3, 4));
  EXPECT_EQ(found[0].installed, "1.06");
  EXPECT_EQ(found[0].package, "1.05");
  EXPECT_TRUE(AnyUnread(found));
  // Without the third entry, whose installed version is the unread mark, both remaining mismatches
  // are real versions and nothing counts as unread.
  EXPECT_FALSE(AnyUnread({found[0], found[1]}));
}

TEST(UpdateDetailTest, EmptyDetailHasNoReason) {
  EXPECT_EQ(DetailJson(UpdateDetail{}), "{}");
  EXPECT_EQ(DetailReason(UpdateDetail{}, kUiJapanese), "");
}

TEST(UpdateDetailTest, AnErrorWithoutNameOrTextShowsItsNumberAndKind) {
  UpdateDetail d = InBlock(1, 4096, 1);
  d.request.kind = RequestFailureKind::kWriteError;
  // With no name or text to show, the sentence falls back on the number and the kind, so the user
  // still has something to report.
  d.request.io = HidIoError::Make(HidErrorKind::kOther, 1167, "", "");
  EXPECT_THAT(DetailReason(d, kUiEnglish), HasSubstr("1167 (other)"));
}

}  // namespace
}  // namespace tbr
