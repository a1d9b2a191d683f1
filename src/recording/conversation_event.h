#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "hid/hid_backend.h"

namespace tbr {

// The longest report a HidDevice opens (256 payload bytes and the report ID): every
// report fits one fixed record.
inline constexpr std::size_t kMaxConversationReport = 257;

// What happened on one connection to the device, as a recording keeps it.
enum class ConversationEventKind : std::uint8_t {
  kOpen,       // the device arrived: a connection began to read or write (IDs, lengths)
  kOut,        // an output report, recorded before it is handed to the device
  kWriteFail,  // the output report before it on the connection did not go out (`result`)
  kIn,         // an input report read
  kGone,       // a read found the device gone (a departure)
  kReadError,  // a read failed otherwise
  kClose,      // the host closed the connection
  kArrive,     // an enumeration found the device (connection 0; IDs, lengths)
  kDepart,     // an enumeration no longer found it (connection 0; IDs)
};

// One event as a fixed record: the ring holds these, so recording allocates nothing.
struct ConversationEvent {
  std::uint64_t micros = 0;      // since the recorder started
  std::uint32_t connection = 0;  // 1, 2, ... in the order connections were first used
  ConversationEventKind kind = ConversationEventKind::kOpen;
  HidIoResult result = HidIoResult::kOk;  // kWriteFail: what the write gave
  // kOpen, kArrive, kDepart: the interface.
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t inputReportLength = 0;
  std::uint16_t outputReportLength = 0;
  std::uint8_t reportId = 0;
  // kIn, kOut: the whole report, report ID first.
  std::uint16_t length = 0;
  std::array<std::uint8_t, kMaxConversationReport> bytes{};
};

// The first line of a recording: what recorded it and for which device.
struct ConversationHeader {
  int version = 1;
  std::string program;  // "tbr5400kd-cli 1.0.0"
  std::uint16_t vendorId = 0;
  std::uint16_t productIdNormal = 0;
  std::uint16_t productIdUpdate = 0;
  int inputReportLength = 0;
  int outputReportLength = 0;
  // Only the newest events were kept (the ring of a failed update), so the conversation
  // does not start at its beginning.
  bool partial = false;
  std::uint64_t dropped = 0;  // events that no longer fit the ring
};

// The format's name in the header and its version; a reader refuses other versions.
inline constexpr char kConversationFormatName[] = "tbr5400kd-conversation";
inline constexpr int kConversationFormatVersion = 1;

}  // namespace tbr
