// The conversation recorder in front of a backend, its file and ring, the strict reader
// of recordings, and the replay backend's order rules.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fake_hid_backend.h"
#include "recording/conversation_format.h"
#include "recording/conversation_reader.h"
#include "recording/conversation_recorder.h"
#include "recording/failed_conversation.h"
#include "recording/recording_backend.h"
#include "recording/replay_backend.h"

namespace tbr {
namespace {

using ::testing::HasSubstr;
using Report = std::vector<std::uint8_t>;

// The recordings written by hand below have to agree with this header. Vendor 0x1209 is the 4617
// that Open() spells in decimal, and both report lengths are 65: one report ID byte and 64 bytes
// of content.
ConversationHeader Header() {
  ConversationHeader header;
  header.program = "tbr5400kd-test 1.0.0";
  header.vendorId = 0x1209;
  header.productIdNormal = 1;
  header.productIdUpdate = 2;
  header.inputReportLength = 65;
  header.outputReportLength = 65;
  return header;
}

// Byte 0 stays 0 as the report ID, so the first argument lands in byte 1, where the marker sits,
// and the second in byte 2. ReportOf(0x83, 7) begins 00 83 07 and is zero from there to byte 64.
Report ReportOf(std::uint8_t first, std::uint8_t second = 0) {
  Report report(65, 0);
  report[1] = first;
  report[2] = second;
  return report;
}

// The folder is the same for every run and is not emptied here, so a file from an earlier run may
// still be there. Each test therefore uses a name of its own.
std::string TempPath(const std::string& name) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "tbr-conversation-tests";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// Only the user may read what is kept (a platform without POSIX modes has nothing to show).
void ExpectPrivate(const std::filesystem::path& path, std::filesystem::perms expected) {
#ifndef _WIN32
  // The whole mode is compared for equality, so an extra group or other bit fails just as a
  // missing owner bit does.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all, expected)
      << path;
#else
  (void)path;
  (void)expected;
#endif
}

// Binary mode keeps the bytes and line ends as they are on disk, which the newline count and the
// parser depend on. A file that can't be opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes two lowercase digits per byte, high half first, with no separators: 0xAB becomes "ab",
// and a 65-byte report becomes 130 digits.
std::string Hex(const Report& report) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : report) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

// A recording by hand: the header and one line per event.
std::string Recording(const std::vector<std::string>& events) {
  std::string text = FormatConversationHeader(Header());
  for (const std::string& line : events)
    text += line + "\n";
  return text;
}

// Builds an open event whose vendor and lengths match Header(). The product chooses the mode: 1 is
// the normal id there and 2 the update id.
std::string Open(int conn, int product = 1) {
  return "{\"t\":0,\"conn\":" + std::to_string(conn) +
         ",\"event\":\"open\",\"vendorId\":4617,\"productId\":" + std::to_string(product) +
         ",\"inputLength\":65,\"outputLength\":65,\"reportId\":0}";
}
// The data field is left out for an empty report, which is how close and gone are written. An
// event that needs data must be given a report.
std::string Line(int conn, const char* event, const Report& report = {}) {
  std::string line = "{\"t\":1,\"conn\":" + std::to_string(conn) + ",\"event\":\"" + event + "\"";
  if (!report.empty())
    line += ",\"data\":\"" + Hex(report) + "\"";
  return line + "}";
}

TEST(ConversationRecorder, RecordsWhatPassesAndReadsBackTheSame) {
  FakeHidBackend fake;
  FakeHidInterface& device = fake.Add(0x1209, 1);
  // Each write is answered at once with marker 0x83 and the request's byte 2. The request 0x81, 7
  // thus yields 0x83, 7, which ties the recorded input to the output before it.
  device.SetWriteHandler([&device](std::span<const std::uint8_t> request) {
    device.PushInputReport(ReportOf(0x83, request[2]));
  });
  ConversationRecorder recorder(Header());
  RecordingBackend backend(fake, recorder);
  const std::string path = TempPath("whole.jsonl");
  std::string error;
  ASSERT_TRUE(recorder.StartFile(path, error)) << error;

  const HidInterfaceInfo info = backend.Enumerate().at(0);
  backend.Open(info, nullptr).reset();  // a presence probe: not an event
  auto connection = backend.Open(info, nullptr);
  ASSERT_TRUE(connection);
  const Report request = ReportOf(0x81, 7);
  EXPECT_EQ(connection->Write(request, 100), HidIoResult::kOk);
  Report answer(65);
  EXPECT_EQ(connection->Read(answer, 100), HidIoResult::kOk);
  EXPECT_EQ(connection->Read(answer, 1), HidIoResult::kTimeout);  // not an event
  // Held writes make the next one run into its time limit. It is recorded as an output report
  // followed by a write failure, two events for one call.
  device.HoldWrites(true);
  EXPECT_EQ(connection->Write(request, 1), HidIoResult::kTimeout);
  device.Unplug();
  EXPECT_EQ(connection->Read(answer, 100), HidIoResult::kGone);
  // The handle is dropped before the last Enumerate so that the close is recorded ahead of the
  // departure, the order the expected list relies on.
  connection.reset();
  EXPECT_TRUE(backend.Enumerate().empty());  // the unplugged device departs
  // The nine are arrive, open, out, in, out, the write failure, gone, close and depart. The parser
  // returns eight because it merges the failure into the second out.
  EXPECT_EQ(recorder.EventCount(), 9u);

  const auto conversation = ParseConversation(Slurp(path), error);
  ASSERT_TRUE(conversation) << error;
  EXPECT_EQ(conversation->header.program, "tbr5400kd-test 1.0.0");
  using K = ConversationEventKind;
  std::vector<K> kinds;
  for (const auto& event : conversation->events) {
    kinds.push_back(event.kind);
    const bool presence = event.kind == K::kArrive || event.kind == K::kDepart;
    // Arrivals and departures concern the device and not a handle, so they carry connection 0. The
    // presence probe took no number either: the real handle is connection 1.
    EXPECT_EQ(event.connection, presence ? 0u : 1u);
  }
  // The failed write is folded into its output report.
  EXPECT_THAT(kinds, ::testing::ElementsAre(K::kArrive, K::kOpen, K::kOut, K::kIn, K::kOut,
                                            K::kGone, K::kClose, K::kDepart));
  auto events = conversation->events;
  // Dropping the arrival shifts the indexes used below: 0 is the open, 1 the first output, 2 the
  // input and 3 the output whose write timed out.
  events.erase(events.begin());
  EXPECT_EQ(events[0].interface.productId, 1);
  EXPECT_EQ(events[0].interface.inputReportByteLength, 65);
  EXPECT_EQ(Report(conversation->Report(events[1]).begin(), conversation->Report(events[1]).end()),
            request);
  EXPECT_EQ(conversation->Report(events[2])[1], 0x83);
  EXPECT_EQ(conversation->Report(events[2])[2], 7);
  EXPECT_EQ(events[1].result, HidIoResult::kOk);
  EXPECT_EQ(events[3].result, HidIoResult::kTimeout);
}

TEST(ConversationRecorder, RingKeepsTheNewestEventsAndSaysSo) {
  ConversationRecorder recorder(Header());
  // Five more events than the ring holds, so exactly the first five are pushed out and the header
  // must say so.
  const std::size_t total = ConversationRecorder::kRingEvents + 5;
  // The event number goes into byte 1 and wraps at 256. That does no harm here, since only the
  // oldest kept event is checked: number 5, whose hex starts 0005.
  for (std::size_t i = 0; i < total; ++i)
    recorder.RecordReport(1, ConversationEventKind::kOut, ReportOf(static_cast<std::uint8_t>(i)));
  const std::string path = TempPath("ring.jsonl");
  std::string error;
  ASSERT_TRUE(recorder.DumpRing(path, error)) << error;

  const std::string text = Slurp(path);
  std::istringstream lines(text);
  std::string header;
  std::getline(lines, header);
  EXPECT_THAT(header, HasSubstr("\"kept\":\"newest\",\"dropped\":5"));
  std::string first;
  std::getline(lines, first);
  EXPECT_THAT(first, HasSubstr("\"data\":\"0005"));  // events 0 to 4 gave way
  // One line for each kept event and one for the header, each ended by a newline.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
            static_cast<long>(ConversationRecorder::kRingEvents + 1));
  ExpectPrivate(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A partial conversation cannot be replayed from its start.
  EXPECT_FALSE(ParseConversation(text, error));
  // The error has to give the dropped events as the reason, so a refusal for a mere format mistake
  // would not pass.
  EXPECT_THAT(error, HasSubstr("newest events"));
}

TEST(ConversationRecorder, FailedUpdateKeepsTheRingInThePrivateRecordingsFolder) {
  const std::filesystem::path state = TempPath("state");
  // Recordings left by an earlier run would count towards the limit checked at the end, so the
  // folder starts out absent.
  std::filesystem::remove_all(state);
  ConversationRecorder recorder(Header());
  recorder.RecordReport(1, ConversationEventKind::kOut, ReportOf(1));
  std::string error;
  const auto path = KeepFailedConversation(recorder, state.string(), "20261215T140000Z-1", error);
  ASSERT_TRUE(path) << error;
  // The attempt's name becomes the file name with .jsonl added, inside a recordings folder that
  // the call creates itself.
  EXPECT_EQ(*path, (state / "recordings" / "20261215T140000Z-1.jsonl").string());
  EXPECT_THAT(Slurp(*path), HasSubstr("\"data\":\"0001"));
  ExpectPrivate(state / "recordings", std::filesystem::perms::owner_all);

  // A name that would lead elsewhere stays a file in the folder.
  for (const char* attempt : {"../../escape", "..", "a/b\\c"}) {
    // Only the parent folder is checked. How the separators and dots in the name are replaced is
    // left open.
    const auto kept = KeepFailedConversation(recorder, state.string(), attempt, error);
    ASSERT_TRUE(kept) << error;
    EXPECT_EQ(std::filesystem::path(*kept).parent_path(), state / "recordings") << attempt;
  }
  // Only the newest are kept.
  for (std::size_t i = 0; i < kKeptFailedConversations + 3; ++i)
    ASSERT_TRUE(KeepFailedConversation(recorder, state.string(), "n" + std::to_string(i), error));
  // Four recordings exist before the loop and it adds three more than the limit, so the count can
  // equal the limit only if older ones were removed along the way.
  const auto files = std::distance(std::filesystem::directory_iterator(state / "recordings"),
                                   std::filesystem::directory_iterator());
  EXPECT_EQ(files, static_cast<long>(kKeptFailedConversations));
  // An empty state folder means there is nowhere to keep the recording, and the call reports
  // failure instead of choosing a place.
  EXPECT_FALSE(KeepFailedConversation(recorder, "", "x", error));
  std::filesystem::remove_all(state);
}

// Each case breaks one rule and names a piece of the error it must produce. Columns count from 1
// within the line: in the ill-formed UTF-8 case the byte 0xFF is the 38th character, and in the
// case without a colon the stray 1 is the 6th. The NUL is appended as a one-character std::string
// because a C string literal would end at it.
TEST(ConversationReader, RefusesWhatTheRecorderNeverWrites) {
  // A valid output line, shared by several cases, so that what gets refused is its place in the
  // sequence or its cut end and not its content.
  const std::string out = Line(1, "out", ReportOf(1));
  const struct {
    std::string text;
    // Matched as a substring, so a case may name just the telling words or also pin the line and
    // event number.
    const char* why;
  } kCases[] = {
      {"", "empty"},
      {"{\"format\":\"other\"}\n", "not a recording"},
      {"[1,2]\n", "line 1 (header): not a JSON object"},
      {Recording({}).substr(0, 40), "line 1 (header): cut short"},
      {Recording({Open(1), out}).substr(0, Recording({Open(1), out}).size() - 20),
       "line 3 (event 2): cut short"},
      {"{\"format\":\"tbr5400kd-conversation\",\"version\":2}\n", "version 2 is not supported"},
      {Recording({Open(1), "{\"t\":1,\"conn\":1,\"event\":\"out\",\"data\":{}}"}),
       "event 2): a value that is neither"},
      {Recording({Open(1), "{\"t\":-1,\"conn\":1,\"event\":\"close\"}"}), "event 2)"},
      {Recording({Open(1), "{\"t\":1.5,\"conn\":1,\"event\":\"close\"}"}), "not a whole one"},
      {Recording({Open(1), "{\"t\":99999999999999999999,\"conn\":1,\"event\":\"close\"}"}),
       "too large"},
      {Recording({Open(1), "{\"t\":1,\"t\":2,\"conn\":1,\"event\":\"close\"}"}), "given twice"},
      {Recording({Open(1), "{\"t\":1,\"conn\":1,\"event\":\"close\"} x"}), "text after"},
      {Recording({Open(1), "{\"t\":1,\"conn\":1,\"event\":\"fly\"}"}), "unknown event \"fly\""},
      {Recording({out}), "line 2 (event 1): connection 1 was never opened"},
      {Recording({Open(1), Open(1)}), "opened twice"},
      {Recording({Open(1), Line(1, "close"), out}), "event 3): connection 1 was closed"},
      {Recording({Open(1), Line(1, "in", Report(64, 0))}), "input report of 64 bytes"},
      {Recording({Open(1), "{\"t\":1,\"conn\":1,\"event\":\"in\",\"data\":\"" +
                               std::string(130, 'x') + "\"}"}),
       "not hex"},
      {Recording({Open(1), "{\"t\":1,\"conn\":1,\"event\":\"write-failed\",\"result\":\"gone\"}"}),
       "without an output report"},
      {Recording({Open(1),
                  "{\"t\":0,\"conn\":1,\"event\":\"open\",\"vendorId\":4617,\"productId\":"
                  "1,\"inputLength\":300,\"outputLength\":65,\"reportId\":0}"}),
       "\"inputLength\" above 257"},
      {Recording({Open(1), std::string(5000, ' ')}), "longer than 4096 bytes"},
      {Recording({"{\"t\":0,\"conn\":1,\"event\":\"arrive\",\"vendorId\":4617,\"productId\":1,"
                  "\"inputLength\":65,\"outputLength\":65,\"reportId\":0}"}),
       "belongs to no connection"},
      {Recording({Open(1), "{\"t\":1,\"conn\":1,\"event\":\"clo\\u00e9\"}"}), "beyond ASCII"},
      // What the JSON library would let through or say in its own words.
      {Recording(
           {Open(1), "{\"t\":1,\"conn\":1,\"event\":\"close\"}" + std::string(1, '\0') + "x"}),
       "event 2): a NUL byte"},
      {Recording({Open(1), "\xEF\xBB\xBF{\"t\":1,\"conn\":1,\"event\":\"close\"}"}),
       "event 2): not a JSON object"},
      {Recording({Open(1), "{\"t\":1,\"conn\":1,\"event\":\"close\",\"x\":true}"}),
       "event 2): a value that is neither"},
      {Recording({Open(1), "{\"t\":1,\"conn\":1,\"event\":\"close\",\"x\":\"\xFF\"}"}),
       "event 2): column 38: syntax error while parsing value - invalid string: ill-formed UTF-8"},
      {Recording({Open(1), "{\"t\" 1,\"conn\":1,\"event\":\"close\"}"}),
       "event 2): column 6: syntax error while parsing object separator - unexpected number "
       "literal; expected ':'"},
  };
  for (const auto& c : kCases) {
    std::string error;
    EXPECT_FALSE(ParseConversation(c.text, error)) << c.why;
    EXPECT_THAT(error, HasSubstr(c.why));
  }
}

TEST(ConversationReader, RefusesAnOversizedFileBeforeReadingIt) {
  const std::string path = TempPath("huge.jsonl");
  { std::ofstream file(path); }
  // One byte over the limit is the smallest size that must be refused. The content is all zero
  // bytes, so an error about size, not format, shows which check came first.
  std::filesystem::resize_file(path, kMaxConversationFileBytes + 1);  // sparse: no real bytes
  std::string error;
  EXPECT_FALSE(ReadConversationFile(path, error));
  EXPECT_THAT(error, HasSubstr("larger than a recording may be"));
  std::filesystem::remove(path);
  EXPECT_FALSE(ReadConversationFile(path + ".missing", error));
  // For a file that does not exist, the error must contain its path.
  EXPECT_THAT(error, HasSubstr(".missing"));
}

// Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. Callers
// dereference the result directly, so the events passed in must form a valid conversation.
std::optional<RecordedConversation> Parse(const std::vector<std::string>& events) {
  std::string error;
  auto conversation = ParseConversation(Recording(events), error);
  EXPECT_TRUE(conversation) << error;
  return conversation;
}

// The recording holds one output with inputs on both sides of it. The 0x90 before it is due at
// once, while the 0x83 and the unplugging behind it are held back until the host has written that
// output.
TEST(ReplayBackend, DeliversDeviceEventsOnlyAfterTheOutputsRecordedBeforeThem) {
  ReplayBackend replay(
      *Parse({Open(1), Line(1, "in", ReportOf(0x90)), Line(1, "out", ReportOf(1)),
              Line(1, "in", ReportOf(0x83, 1)), Line(1, "gone"), Line(1, "close"), Open(2, 2)}));
  const auto present = replay.Enumerate();
  // Product 2 appears later in the recording, so only the first device may be listed now.
  ASSERT_EQ(present.size(), 1u);
  EXPECT_EQ(present[0].productId, 1);
  auto connection = replay.Open(present[0], nullptr);
  ASSERT_TRUE(connection);
  Report report(65);
  ASSERT_EQ(connection->Read(report, 50), HidIoResult::kOk);
  EXPECT_EQ(report, ReportOf(0x90));  // recorded before any output: due at once
  // Reading too early is no divergence. The read just times out, and the replay goes on once the
  // output is written.
  EXPECT_EQ(connection->Read(report, 1), HidIoResult::kTimeout) << "its answer waits";
  EXPECT_EQ(connection->Write(ReportOf(1), 10), HidIoResult::kOk);
  ASSERT_EQ(connection->Read(report, 50), HidIoResult::kOk);
  EXPECT_EQ(report, ReportOf(0x83, 1));
  EXPECT_EQ(connection->Read(report, 50), HidIoResult::kGone);
  // The update-mode device arrives without waiting for the host to close.
  ASSERT_EQ(replay.Enumerate().size(), 1u);
  EXPECT_EQ(replay.Enumerate()[0].productId, 2);
  connection.reset();
  // Complete does not require the second device to be opened: the host has written every recorded
  // output, and the last open event is still unused.
  EXPECT_TRUE(replay.Complete());
  EXPECT_THAT(replay.Progress(), HasSubstr("1 of 1 output reports written"));
}

// Events are counted from 1, with the open as the first, so the second output is event 4. The
// reports in the message start with the report ID, hence 00 03 ab and not 03 ab.
TEST(ReplayBackend, DivergenceFailsAtOnceWithTheEventAndBothReports) {
  ReplayBackend replay(*Parse({Open(1), Line(1, "out", ReportOf(1)), Line(1, "in", ReportOf(2)),
                               Line(1, "out", ReportOf(3, 0xAB))}));
  auto connection = replay.Open(replay.Enumerate().at(0), nullptr);
  Report report(65);
  EXPECT_EQ(connection->Write(ReportOf(1), 10), HidIoResult::kOk);
  EXPECT_EQ(connection->Read(report, 50), HidIoResult::kOk);
  // Only byte 2 differs, 0xAC against the recorded 0xAB. The whole report is compared, not just
  // its marker.
  EXPECT_EQ(connection->Write(ReportOf(3, 0xAC), 10), HidIoResult::kError);
  const auto failure = replay.Failure();
  ASSERT_TRUE(failure);
  EXPECT_THAT(*failure, HasSubstr("event 4: expected the output report 00 03 ab 00"));
  EXPECT_THAT(*failure, HasSubstr("the host wrote 00 03 ac 00"));
  // From then on nothing is there and nothing works.
  EXPECT_EQ(connection->Read(report, -1), HidIoResult::kError);
  EXPECT_TRUE(replay.Enumerate().empty());
  EXPECT_FALSE(replay.Complete());

  // The other kind of divergence: the host writes more than was recorded. There is no report to
  // compare with, so the message names the last event, number 2, instead.
  ReplayBackend shorter(*Parse({Open(1), Line(1, "out", ReportOf(1))}));
  connection = shorter.Open(shorter.Enumerate().at(0), nullptr);
  EXPECT_EQ(connection->Write(ReportOf(1), 10), HidIoResult::kOk);
  EXPECT_EQ(connection->Write(ReportOf(9), 10), HidIoResult::kError);
  EXPECT_THAT(shorter.Failure().value_or(""), HasSubstr("after event 2: the recording ends"));
}

TEST(ReplayBackend, RecordedWriteResultsAndWakingComeBack) {
  // The failure must follow an output on the same connection, because the parser refuses it
  // otherwise. It becomes the result that the replayed Write returns.
  std::string failed = "{\"t\":2,\"conn\":1,\"event\":\"write-failed\",\"result\":\"timeout\"}";
  ReplayBackend replay(*Parse({Open(1), Line(1, "out", ReportOf(1)), failed}));
  auto connection = replay.Open(replay.Enumerate().at(0), nullptr);
  EXPECT_EQ(connection->Write(ReportOf(1), 10), HidIoResult::kTimeout);
  Report report(65);
  // The wake may come before the read starts or while it blocks. Both orders must end in kWoken,
  // so the test needs no delay.
  std::thread waker([&] { connection->WakeReader(); });
  EXPECT_EQ(connection->Read(report, -1), HidIoResult::kWoken);  // never waits for luck
  // The thread uses the connection through a reference, so it has to finish before the connection
  // goes out of scope.
  waker.join();
}

TEST(ReplayBackend, InputsLeftUnreadAtTheHostsCloseAreDropped) {
  // Connection 1 is recorded with two inputs behind its output, but the host reads only the first.
  // The second, 0x91, must not turn up on connection 2.
  ReplayBackend replay(*Parse({Open(1), Line(1, "out", ReportOf(1)), Line(1, "in", ReportOf(0x83)),
                               Line(1, "in", ReportOf(0x91)), Line(1, "close"), Open(2),
                               Line(2, "out", ReportOf(5)), Line(2, "in", ReportOf(0x85))}));
  auto first = replay.Open(replay.Enumerate().at(0), nullptr);
  Report report(65);
  EXPECT_EQ(first->Write(ReportOf(1), 10), HidIoResult::kOk);
  ASSERT_EQ(first->Read(report, 50), HidIoResult::kOk);
  // Destroying the handle is the host's close. It moves the replay past the recorded close, so the
  // device can be listed and opened again as connection 2.
  first.reset();  // the notice behind the answer was not read yet
  auto second = replay.Open(replay.Enumerate().at(0), nullptr);
  EXPECT_EQ(second->Write(ReportOf(5), 10), HidIoResult::kOk);
  ASSERT_EQ(second->Read(report, 50), HidIoResult::kOk);
  // Getting 0x85 and not 0x91 shows that the leftover input was discarded with its connection.
  EXPECT_EQ(report, ReportOf(0x85));
  EXPECT_TRUE(replay.Complete());
}

}  // namespace
}  // namespace tbr
