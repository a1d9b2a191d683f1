/*
 * Turns an update's failure detail into a reason, a sentence for the user, a JSON value and
 * labelled text lines. ClassifyDetail picks the reason, and both DetailValue and DetailReason go
 * through it, so the short name and the sentence agree. DetailJson and DetailLines are built from
 * DetailValue, the first as one JSON line, the second by walking the object in its insertion
 * order, so a field added there shows up in both. No state is kept between calls.
 */
#include "workflow/update_detail.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "app/platform_texts.h"
#include "app/text_fill.h"
#include "app/ui_strings.h"
#include "common/json_line.h"
#include "link/result_code.h"
#include "workflow/update_verification.h"

namespace tbr {

namespace {

using Json = nlohmann::ordered_json;

// Upper case, padded with zeros to at least `digits`. A larger value is not cut: 0x1A2 with two
// digits gives "1A2". A 32-bit value needs at most eight digits, so the buffer suffices as long as
// `digits` stays below 16.
std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

std::string Number(std::int64_t value) {
  return std::to_string(value);
}

// The error's symbolic name, or its number when it has none.
std::string CodeNameOf(const HidIoError& io) {
  if (!io.CodeName().empty())
    return std::string(io.CodeName());
  if (io.code != 0)
    return Number(io.code);
  // Neither a name nor a number is known, so the kind's name is all that is left.
  return std::string(HidErrorKindName(io.kind));
}

// Without a text the kind's name fills the place. When the error has no code name and no number
// either, CodeNameOf and this function give the same word.
std::string TextOf(const HidIoError& io) {
  if (!io.Text().empty())
    return std::string(io.Text());
  return std::string(HidErrorKindName(io.kind));
}

// These names are the values of "step" in the JSON, so renaming one changes the output for whoever
// reads it. The switch has no default, which lets a compiler warn about a new enumerator; the last
// return covers values outside the enum.
std::string_view StepName(UpdateStep step) {
  switch (step) {
    case UpdateStep::kNone:
      return "none";
    case UpdateStep::kStart:
      return "start";
    case UpdateStep::kOpen:
      return "open";
    case UpdateStep::kSwitchToUpdate:
      return "switch-to-update";
    case UpdateStep::kWaitUpdateMode:
      return "wait-update-mode";
    case UpdateStep::kWrite:
      return "write";
    case UpdateStep::kSwitchBack:
      return "switch-back";
    case UpdateStep::kVerify:
      return "verify";
  }
  return "none";
}

std::string_view PhaseName(TransferPhase phase) {
  switch (phase) {
    case TransferPhase::kNone:
      return "none";
    case TransferPhase::kStart:
      return "start";
    case TransferPhase::kBlock:
      return "block";
    case TransferPhase::kLastBlockResult:
      return "last-block-result";
    case TransferPhase::kClose:
      return "close";
    case TransferPhase::kStep:
      return "step";
  }
  return "none";
}

std::string_view FailureName(RequestFailureKind kind) {
  switch (kind) {
    case RequestFailureKind::kNone:
      return "none";
    case RequestFailureKind::kWriteError:
      return "write-error";
    case RequestFailureKind::kNoAnswer:
      return "no-answer";
    case RequestFailureKind::kLinkStopped:
      return "link-stopped";
    case RequestFailureKind::kDeviceStatus:
      return "device-status";
    case RequestFailureKind::kBadAnswer:
      return "bad-answer";
  }
  return "none";
}

std::string_view CheckName(AnswerCheck check) {
  switch (check) {
    case AnswerCheck::kNone:
      return "none";
    case AnswerCheck::kHeader:
      return "header";
    case AnswerCheck::kKind:
      return "kind";
    case AnswerCheck::kCode:
      return "code";
    case AnswerCheck::kLength:
      return "length";
    case AnswerCheck::kNotice:
      return "notice";
  }
  return "none";
}

// Losing the device while a block is being written has a reason of its own, because its sentence
// carries the block and offset. DetailReasonName gives both reasons the same name.
DetailReasonKind GoneReason(const UpdateDetail& d) {
  return d.step == UpdateStep::kWrite && d.transfer.phase == TransferPhase::kBlock
             ? DetailReasonKind::kDeviceGoneInBlock
             : DetailReasonKind::kDeviceGone;
}

// Chooses the block variants of "no answer" and "device status" in ClassifyDetail, under the same
// condition that GoneReason uses.
bool InBlock(const UpdateDetail& d) {
  return d.step == UpdateStep::kWrite && d.transfer.phase == TransferPhase::kBlock;
}

// "code" is written even when it is 0, but "name" and "text" only when they are not empty, so a
// reader must treat those two as optional.
Json IoJson(const HidIoError& io, std::string_view operation) {
  Json o = {{"op", operation}, {"kind", HidErrorKindName(io.kind)}, {"code", io.code}};
  if (!io.CodeName().empty())
    o["name"] = io.CodeName();
  if (!io.Text().empty())
    o["text"] = io.Text();
  return o;
}

}  // namespace

// Decides in stages, and the first match wins: the step, the result code, the last block's phase,
// the request's failure, and at the end the result code once more. The order matters: when the
// result is kResultChecksum and the request also holds a device status, the reason is
// kImageRejected. Only kSwitchToUpdate, kWrite and kSwitchBack get past the first switch.
DetailReasonKind ClassifyDetail(const UpdateDetail& d) {
  using R = DetailReasonKind;
  switch (d.step) {
    case UpdateStep::kNone:
      return R::kNone;
    case UpdateStep::kStart:
      return R::kNotStarted;
    case UpdateStep::kOpen:
      switch (d.openError) {
        // An open step with no recorded error is reported as an absent device.
        case HidOpenError::kNone:
        case HidOpenError::kAbsent:
          return R::kOpenAbsent;
        case HidOpenError::kPermissionDenied:
          return R::kOpenPermission;
        case HidOpenError::kBusy:
          return R::kOpenBusy;
        case HidOpenError::kDescriptorMismatch:
          return R::kOpenChanged;
        case HidOpenError::kOther:
          return R::kOpenOther;
      }
      return R::kOpenOther;
    case UpdateStep::kWaitUpdateMode:
      return R::kNoUpdateMode;
    case UpdateStep::kVerify:
      switch (d.verify.problem) {
        case VerifyProblem::kMismatch:
          return R::kVersionMismatch;
        case VerifyProblem::kNotBack:
          return R::kNotBack;
        // A verify step with no recorded problem is reported like a closed one, as not verified.
        case VerifyProblem::kNone:
        case VerifyProblem::kClosed:
          break;
      }
      return R::kNotVerified;
    default:
      break;
  }
  if (d.result == kResultImageRejected || d.result == kResultChecksum)
    return R::kImageRejected;
  if (d.result == kResultNoLink)
    return R::kNoLink;
  // Tested before the request, so a request failure recorded in this phase does not decide the
  // reason. DetailValue still writes it under "failure".
  if (d.transfer.phase == TransferPhase::kLastBlockResult)
    return R::kLastBlockResult;
  const RequestFailure& r = d.request;
  switch (r.kind) {
    case RequestFailureKind::kWriteError:
      switch (r.io.kind) {
        case HidErrorKind::kGone:
          return GoneReason(d);
        case HidErrorKind::kTimeout:
          return R::kWriteTimeout;
        case HidErrorKind::kPermission:
          return R::kWritePermission;
        case HidErrorKind::kBusy:
          return R::kWriteBusy;
        default:
          return R::kWriteError;
      }
    case RequestFailureKind::kLinkStopped:
      // A link that stopped without an I/O error counts as a device that is gone, just as kGone
      // does. Any other error kind is a read error, which matches the "read" operation that
      // DetailValue gives it.
      return r.io.kind == HidErrorKind::kNone || r.io.kind == HidErrorKind::kGone ? GoneReason(d)
                                                                                  : R::kReadError;
    case RequestFailureKind::kNoAnswer:
      return InBlock(d) ? R::kNoAnswerToBlock : R::kNoAnswer;
    case RequestFailureKind::kDeviceStatus:
      return InBlock(d) ? R::kBlockRefused : R::kDeviceStatus;
    case RequestFailureKind::kBadAnswer:
      switch (r.check) {
        case AnswerCheck::kCode:
          return R::kBadCode;
        case AnswerCheck::kLength:
          return R::kBadLength;
        case AnswerCheck::kNotice:
          return R::kStepNotConfirmed;
        // kNone, kHeader and kKind end up here.
        default:
          return R::kBadFrame;
      }
    case RequestFailureKind::kNone:
      break;
  }
  // With no request failure on record only the result code is left. A stopped link still reads as
  // a gone device; the rest become kUnknown, whose sentence shows the number.
  return d.result == kResultLinkStopped ? GoneReason(d) : R::kUnknown;
}

// The names are not unique: the block variants of "device-gone" and "no-answer" share the name of
// the plain reason and differ only in their sentence. A reader of the JSON tells them apart by
// "step" and "phase". A refused block does have its own name.
std::string_view DetailReasonName(DetailReasonKind reason) {
  using R = DetailReasonKind;
  switch (reason) {
    case R::kNone:
      return "none";
    case R::kNotStarted:
      return "not-started";
    case R::kDeviceGone:
    case R::kDeviceGoneInBlock:
      return "device-gone";
    case R::kWriteTimeout:
      return "write-time-out";
    case R::kWriteError:
      return "write-error";
    case R::kWritePermission:
      return "write-permission";
    case R::kWriteBusy:
      return "write-busy";
    case R::kReadError:
      return "read-error";
    case R::kNoAnswer:
    case R::kNoAnswerToBlock:
      return "no-answer";
    case R::kDeviceStatus:
      return "device-status";
    case R::kBlockRefused:
      return "block-refused";
    case R::kLastBlockResult:
      return "last-block-result";
    case R::kBadFrame:
      return "bad-frame";
    case R::kBadCode:
      return "bad-code";
    case R::kBadLength:
      return "bad-length";
    case R::kStepNotConfirmed:
      return "step-not-confirmed";
    case R::kNoUpdateMode:
      return "no-update-mode";
    case R::kImageRejected:
      return "image-rejected";
    case R::kNoLink:
      return "no-link";
    case R::kOpenAbsent:
      return "absent";
    case R::kOpenPermission:
      return "permission-denied";
    case R::kOpenBusy:
      return "busy";
    case R::kOpenChanged:
      return "changed";
    case R::kOpenOther:
      return "cannot-open";
    case R::kVersionMismatch:
      return "version-mismatch";
    case R::kNotBack:
      return "not-back";
    case R::kNotVerified:
      return "not-verified";
    case R::kUnknown:
      return "unknown";
  }
  return "unknown";
}

// Fields that do not apply are left out, not written as null or -1, so the presence of a key
// carries meaning. The order of the assignments is the order of the output, because ordered_json
// keeps insertion order.
nlohmann::ordered_json DetailValue(const UpdateDetail& d) {
  Json o = Json::object();
  // An empty detail gives {} and not null, which AppendLines turns into no lines at all.
  if (d.IsEmpty())
    return o;
  o["reason"] = DetailReasonName(ClassifyDetail(d));
  // English whatever language the program shows, so the JSON does not vary with the user's
  // setting.
  o["message"] = DetailReason(d, kUiEnglish);
  if (d.step != UpdateStep::kStart)  // an update that did not start has no ResultCode
    o["result"] = d.result;
  o["step"] = StepName(d.step);
  if (d.step == UpdateStep::kOpen)
    o["access"] = HidOpenErrorName(d.openError);
  if (d.step == UpdateStep::kWaitUpdateMode)
    o["waitedMs"] = d.waitedMs;
  if (d.step == UpdateStep::kVerify) {
    if (d.verify.problem == VerifyProblem::kMismatch) {
      o["kind"] = d.verify.kind;
      o["installed"] = d.verify.installed;
      o["package"] = d.verify.package;
    }
    if (d.verify.problem == VerifyProblem::kNotBack)
      o["waitedMs"] = d.verify.waitedMs;
  }
  // A negative component means that none is set; 0 is the first one and is written.
  if (d.component >= 0) {
    o["component"] = d.component;
    o["components"] = d.components;
  }
  const TransferDetail& t = d.transfer;
  if (t.imageKind >= 0) {
    o["imageKind"] = t.imageKind;
    o["imageSize"] = t.imageSize;
  }
  if (t.phase != TransferPhase::kNone) {
    o["phase"] = PhaseName(t.phase);
    // Block 0 is a block like any other, hence the test for >= 0; the number of tries, by
    // contrast, is left out when it is 0.
    if (t.block >= 0) {
      o["block"] = t.block;
      o["offset"] = t.offset;
    }
    if (t.tries > 0)
      o["tries"] = t.tries;
    if (t.lastBlockResult >= 0)
      o["lastBlockResult"] = t.lastBlockResult;
  }
  const RequestFailure& r = d.request;
  if (r.IsSet()) {
    o["failure"] = FailureName(r.kind);
    if (r.command != 0)
      o["command"] = r.command;
    if (r.kind == RequestFailureKind::kNoAnswer)
      o["timeoutMs"] = r.timeoutMs;
    // The two status values go together: only `status` is tested, and it decides for both.
    if (r.status >= 0) {
      o["status"] = r.status;
      o["statusDetail"] = r.statusDetail;
    }
    if (r.kind == RequestFailureKind::kBadAnswer) {
      o["check"] = CheckName(r.check);
      o["expected"] = r.expected;
      o["actual"] = r.actual;
    }
    // Only a stopped link has its error labelled as a read; for the other kinds of failure it is
    // labelled as a write.
    if (r.io.IsSet())
      o["io"] = IoJson(r.io, r.kind == RequestFailureKind::kLinkStopped ? "read" : "write");
  }
  return o;
}

std::string DetailJson(const UpdateDetail& d) {
  return DumpJsonLine(DetailValue(d));
}

// Switches on the same classification that names the reason in the JSON. The result can be empty:
// for kNone, and for kNotStarted when no startText is given.
std::string DetailReason(const UpdateDetail& d, UiLanguage language) {
  using R = DetailReasonKind;
  const R reason = ClassifyDetail(d);
  const TransferDetail& t = d.transfer;
  const RequestFailure& r = d.request;
  // Ids pass through PlatformTextId before loading, so a new case should use this helper and not
  // call LoadUiString itself.
  const auto text = [language](int id) { return LoadUiString(PlatformTextId(id), language); };
  // Formatted once for the several cases below. A case that shows the block relies on it being
  // set, as an unset one would appear as a negative number.
  const std::string block = Number(t.block);
  const std::string offset = Number(t.offset);
  const std::string command = Hex(r.command, 4);
  switch (reason) {
    case R::kNone:
      return {};
    case R::kNotStarted:
      return d.startText != 0 ? text(d.startText) : std::string();
    case R::kDeviceGone:
      return text(kTextReasonDeviceGone);
    case R::kDeviceGoneInBlock:
      return FillText(text(kTextReasonDeviceGoneInBlock), {block, offset});
    case R::kWriteTimeout:
      return FillText(text(kTextReasonWriteTimeout), {Number(r.timeoutMs)});
    case R::kWriteError:
      return FillText(text(kTextReasonWriteError), {CodeNameOf(r.io), TextOf(r.io)});
    case R::kWritePermission:
      return FillText(text(kTextReasonWritePermission), {CodeNameOf(r.io), TextOf(r.io)});
    case R::kWriteBusy:
      return FillText(text(kTextReasonWriteBusy), {CodeNameOf(r.io), TextOf(r.io)});
    case R::kReadError:
      return FillText(text(kTextReasonReadError), {CodeNameOf(r.io), TextOf(r.io)});
    case R::kNoAnswer:
      return FillText(text(kTextReasonNoAnswer), {command, Number(r.timeoutMs)});
    case R::kNoAnswerToBlock:
      return FillText(text(kTextReasonNoAnswerToBlock),
                      {block, offset, Number(r.timeoutMs), Number(t.tries)});
    case R::kDeviceStatus:
      // A status of 5 shows as "05". The cast relies on the status being set: -1 would print as
      // FFFFFFFF.
      return FillText(text(kTextReasonDeviceStatus),
                      {command, Hex(static_cast<std::uint32_t>(r.status), 2),
                       Hex(static_cast<std::uint32_t>(r.statusDetail), 2)});
    case R::kBlockRefused:
      return FillText(
          text(kTextReasonBlockRefused),
          {block, offset, Hex(static_cast<std::uint32_t>(r.status), 2), Number(t.tries)});
    case R::kLastBlockResult:
      return FillText(text(kTextReasonLastBlockResult),
                      {Hex(static_cast<std::uint32_t>(t.lastBlockResult), 2), block});
    case R::kBadFrame:
      // `actual` is written according to what was checked: two hex digits here, four for a code,
      // decimal for a length.
      return FillText(text(kTextReasonBadFrame), {command, Hex(r.actual, 2)});
    case R::kBadCode:
      return FillText(text(kTextReasonBadCode), {command, Hex(r.actual, 4)});
    case R::kBadLength:
      return FillText(text(kTextReasonBadLength), {command, Number(r.actual), Number(r.expected)});
    case R::kStepNotConfirmed:
      return FillText(text(kTextReasonStepNotConfirmed), {block, Hex(r.actual, 2)});
    case R::kNoUpdateMode:
      // Rounds up to whole seconds: 5000 ms gives 5 and 5001 ms gives 6. Plain division would show
      // a wait of 400 ms as 0, where (400 + 999) / 1000 gives 1.
      return FillText(text(kTextReasonNoUpdateMode), {Number((d.waitedMs + 999) / 1000)});
    case R::kImageRejected:
      // Components count from 0 in the detail and from 1 in the sentence, so "component": 0 in the
      // JSON is component 1 here.
      return FillText(text(kTextReasonImageRejected),
                      {Number(d.component + 1), Number(t.imageSize)});
    case R::kNoLink:
      return text(kTextReasonNoLink);
    case R::kOpenAbsent:
      return text(kTextCliAccessAbsent);
    case R::kOpenPermission:
      return text(kTextCliAccessPermission);
    case R::kOpenBusy:
      return text(kTextCliAccessBusy);
    case R::kOpenChanged:
      return text(kTextCliAccessChanged);
    case R::kOpenOther:
      return text(kTextCliAccessOther);
    case R::kVersionMismatch:
      // An empty installed version shows as "-" here, while DetailValue writes it as an empty
      // string.
      return FillText(text(kTextVerifyMismatch),
                      {Number(d.verify.kind), ComponentName(d.verify.kind),
                       d.verify.installed.empty() ? "-" : d.verify.installed, d.verify.package});
    case R::kNotBack:
      return FillText(text(kTextVerifyNotBack), {Number((d.verify.waitedMs + 999) / 1000)});
    case R::kNotVerified:
      return text(kTextVerifyClosed);
    case R::kUnknown:
      return FillText(text(kTextReasonUnknown), {Number(d.result)});
  }
  return {};
}

namespace {

// "imageKind" -> "Image kind": the detail's field names as words; the parts of a nested
// value ("I/O, operation") in lower case.
std::string LabelOf(std::string_view key, bool nested) {
  // Keys listed here take the given label; the others get one derived from their capitals by the
  // loop below.
  static const std::pair<std::string_view, std::string_view> kLabels[] = {
      {"result", "Result code"},      {"io", "I/O"},
      {"timeoutMs", "Time-out (ms)"}, {"waitedMs", "Waited (ms)"},
      {"kind", "Component kind"},     {"installed", "On the device"},
      {"package", "In the package"}};
  // Returns before the table is read, since keys can mean something else inside a nested object:
  // the "kind" of an I/O error must not become "Component kind".
  if (nested)
    return key == "op" ? std::string("operation") : std::string(key);
  for (const auto& [name, label] : kLabels) {
    if (key == name)
      return std::string(label);
  }
  std::string label;
  // Each capital starts a new word: "lastBlockResult" becomes "last block result", and the step
  // after the loop makes that "Last block result".
  for (const char c : key) {
    if (c >= 'A' && c <= 'Z') {
      label += ' ';
      label += static_cast<char>(c - 'A' + 'a');
    } else {
      label += c;
    }
  }
  if (!label.empty() && label[0] >= 'a' && label[0] <= 'z')
    label[0] = static_cast<char>(label[0] - 'a' + 'A');
  return label;
}

std::string ValueText(std::string_view key, const Json& value) {
  // Taken out directly, because dump would add quotes and escapes.
  if (value.is_string())
    return value.get<std::string>();
  // Command codes and status bytes read as the protocol writes them.
  if (value.is_number_unsigned() || value.is_number_integer()) {
    const std::int64_t number = value.get<std::int64_t>();
    // A command of 18 reads "0x0012". A negative number falls through to plain decimal.
    if (key == "command" && number >= 0)
      return "0x" + Hex(static_cast<std::uint32_t>(number), 4);
    if ((key == "status" || key == "statusDetail") && number >= 0)
      return "0x" + Hex(static_cast<std::uint32_t>(number), 2);
    return Number(number);
  }
  return value.dump();
}

// Flattens the object by recursion, handing the label down as the prefix: "code" inside "io" comes
// out as "I/O, code: 5". An empty prefix marks the top level, so a "message" inside a nested
// object would be kept.
void AppendLines(const Json& object, const std::string& prefix, std::string& lines) {
  for (const auto& [key, value] : object.items()) {
    if (prefix.empty() && key == "message")
      continue;  // the sentence the box shows above its particulars
    const std::string label =
        prefix.empty() ? LabelOf(key, false) : prefix + ", " + LabelOf(key, true);
    if (value.is_object()) {
      AppendLines(value, label, lines);
      continue;
    }
    lines += label + ": " + ValueText(key, value) + "\n";
  }
}

}  // namespace

// The recording's line comes last and appears even when the detail itself is empty.
std::string DetailLines(const UpdateDetail& d, const std::string& recording) {
  std::string lines;
  AppendLines(DetailValue(d), {}, lines);
  if (!recording.empty())
    lines += "Recording: " + recording + "\n";
  // Each line was added with a newline, and the last one is dropped here. The test is needed
  // because an empty detail without a recording leaves nothing, and pop_back on an empty string is
  // undefined.
  if (!lines.empty())
    lines.pop_back();
  return lines;
}

}  // namespace tbr
