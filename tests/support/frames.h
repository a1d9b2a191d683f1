#pragma once

// Frames and reports as a device and a test see them, written from the bytes up: a test
// that states what the wire carries does not go through the code it checks.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace tbr::test {

using Bytes = std::vector<std::uint8_t>;
// One report without its report ID: the marker byte, then a 63-byte fragment.
using Report = std::array<std::uint8_t, 64>;

inline constexpr std::size_t kFragment = 63;

// Frame kinds: requests Set (0) and Get (2); answers SetAck (1), GetReply (3), Notice (4).
inline constexpr std::uint8_t kSet = 0;
inline constexpr std::uint8_t kSetAck = 1;
inline constexpr std::uint8_t kGet = 2;
inline constexpr std::uint8_t kGetReply = 3;
inline constexpr std::uint8_t kNotice = 4;

// A frame: kind, code (little-endian), param, status, status detail, payload length
// (little-endian), payload.
Bytes Frame(std::uint8_t kind, std::uint16_t code, std::uint8_t param = 0,
            const Bytes& payload = {}, std::uint8_t status = 0, std::uint8_t statusDetail = 0);
// A frame whose header announces `length` payload bytes: `payload` zero-filled or cut to
// that length.
Bytes ResponseFrame(std::uint8_t kind, std::uint16_t code, std::uint8_t param, std::uint16_t length,
                    Bytes payload = {}, std::uint8_t status = 0);

// Little-endian fields and byte runs to build payloads with.
Bytes Le16(std::uint16_t value);
Bytes Le32(std::uint32_t value);
Bytes Join(std::initializer_list<Bytes> parts);
// n bytes counting up from `first` (wrapping).
Bytes Pattern(std::size_t n, std::uint8_t first = 1);
std::uint16_t LoadLe16(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint32_t LoadLe32(std::span<const std::uint8_t> bytes, std::size_t at);
// The command code of a frame (header bytes 1..2).
std::uint16_t CodeOf(std::span<const std::uint8_t> frame);

// One report: marker, then `fragment` (at most 63 bytes), zero-filled.
Report MakeReport(std::uint8_t marker, std::span<const std::uint8_t> fragment = {});
Report MakeReport(std::uint8_t marker, std::initializer_list<std::uint8_t> fragment);
// Cuts a frame into reports led by `first`, `first` + 1 (middle) and `first` + 2 (last),
// the way the device sends answers (0x83) and stream messages (0xA0). A frame whose
// announced length is at most `oneReportLimit` takes one report.
std::vector<Report> CutFrame(std::uint8_t first, std::span<const std::uint8_t> frame,
                             std::size_t oneReportLimit);
// An answer as the device sends it: 0x83 (alone up to 55 payload bytes), 0x84..., 0x85.
std::vector<Report> ResponseReports(std::span<const std::uint8_t> frame);
// Cuts a frame by its size alone, whatever its header says: `first` (alone up to 63 bytes;
// an empty frame too), `first` + 1..., `first` + 2.
std::vector<Report> CutBySize(std::uint8_t first, std::span<const std::uint8_t> frame);
// A request as the host must send it: 0x80 (alone up to 63 bytes), 0x81..., 0x82.
std::vector<Report> RequestReports(std::span<const std::uint8_t> frame);

// "80 01 00 ..." for failure messages; long runs are shortened in the middle.
std::string Hex(std::span<const std::uint8_t> bytes);

}  // namespace tbr::test
