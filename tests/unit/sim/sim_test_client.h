#pragma once

// A tiny host for the simulator's own tests: it frames requests, joins answers and keeps
// what else the device sends. Deliberately independent of the product's link code.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/device_ids.h"
#include "sim/in_process_backend.h"
#include "sim/sim_crc16.h"

namespace tbr::sim::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes MakeFrame(std::uint8_t kind, std::uint16_t code, std::uint8_t param,
                       const Bytes& payload = {}) {
  Bytes f = {kind,
             static_cast<std::uint8_t>(code),
             static_cast<std::uint8_t>(code >> 8),
             param,
             0,
             0,
             static_cast<std::uint8_t>(payload.size()),
             static_cast<std::uint8_t>(payload.size() >> 8)};
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

inline void AppendLe(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

// The host's framing: 0x80 first (or only), 0x81 middle, 0x82 last; 63 bytes each.
inline std::vector<Bytes> SplitRequest(const Bytes& frame) {
  std::vector<Bytes> reports;
  for (std::size_t at = 0; at < frame.size(); at += 63) {
    Bytes r(65, 0);
    const std::size_t n = std::min<std::size_t>(63, frame.size() - at);
    r[1] = at == 0 ? 0x80 : (at + n >= frame.size() ? 0x82 : 0x81);
    std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(at), n, r.begin() + 2);
    reports.push_back(r);
  }
  return reports;
}

struct Answer {
  std::uint8_t kind = 0;
  std::uint16_t code = 0;
  std::uint8_t param = 0;
  std::uint8_t status = 0;
  std::uint16_t length = 0;
  Bytes payload;
  Bytes frame;
};

inline Answer ParseAnswer(const Bytes& frame) {
  Answer a;
  a.frame = frame;
  a.kind = frame[0];
  a.code = static_cast<std::uint16_t>(frame[1] | (frame[2] << 8));
  a.param = frame[3];
  a.status = frame[4];
  a.length = static_cast<std::uint16_t>(frame[6] | (frame[7] << 8));
  a.payload.assign(frame.begin() + 8, frame.end());
  return a;
}

class TestClient {
 public:
  explicit TestClient(InProcessBackend& backend) : backend_(&backend) {}

  // Opens the interface the backend shows now; false when there is none.
  bool Open() {
    const auto found = backend_->Enumerate();
    if (found.empty()) {
      return false;
    }
    productId = found[0].productId;
    HidOpenError error = HidOpenError::kOther;
    connection_ = backend_->Open(found[0], &error);
    return connection_ != nullptr;
  }
  HidConnection& Connection() { return *connection_; }

  HidIoResult Send(const Bytes& frame) {
    for (const Bytes& report : SplitRequest(frame)) {
      const HidIoResult r = connection_->Write(report, 0);
      if (r != HidIoResult::kOk) {
        return r;
      }
    }
    return HidIoResult::kOk;
  }

  // The next answer or Notice frame the device has sent by now; other reports go to
  // `others`. Nothing when none is complete (the clock is manual: nothing more comes).
  std::optional<Answer> Receive() {
    Bytes report(65);
    while ((lastRead = connection_->Read(report, 0)) == HidIoResult::kOk) {
      const std::uint8_t marker = report[1];
      const Bytes fragment(report.begin() + 2, report.end());
      if (marker == 0x83) {
        joined_ = fragment;
        const std::size_t length = fragment[6] | (fragment[7] << 8);
        if (length <= 55) {
          joined_.resize(8 + length);
          return ParseAnswer(joined_);
        }
      } else if ((marker == 0x84 || marker == 0x85) && !joined_.empty()) {
        joined_.insert(joined_.end(), fragment.begin(), fragment.end());
        if (marker == 0x85) {
          const std::size_t length = joined_[6] | (joined_[7] << 8);
          joined_.resize(8 + length);
          Bytes frame;
          frame.swap(joined_);
          return ParseAnswer(frame);
        }
      } else if ((marker & 0xF0) == 0x90 && fragment[0] == 4) {
        return ParseAnswer(Bytes(fragment.begin(), fragment.begin() + 8));
      } else {
        others.push_back(Bytes(report.begin() + 1, report.end()));
      }
    }
    return std::nullopt;
  }

  std::optional<Answer> Exchange(const Bytes& frame) {
    if (Send(frame) != HidIoResult::kOk) {
      return std::nullopt;
    }
    return Receive();
  }

  // Shorthands for the transfer requests.
  std::optional<Answer> Start(std::uint8_t target, std::span<const std::uint8_t> image,
                              std::optional<std::uint32_t> size = {}) {
    Bytes p = {target};
    AppendLe(p, size.value_or(static_cast<std::uint32_t>(image.size())), 4);
    AppendLe(p, Crc16Genibus(image), 2);
    return Exchange(MakeFrame(0, 0x0900, 0, p));
  }
  std::optional<Answer> Block(std::span<const std::uint8_t> image, std::uint32_t offset,
                              std::size_t n, std::uint16_t code = 0x0901) {
    const auto data = image.subspan(offset, n);
    Bytes p;
    AppendLe(p, offset, 4);
    AppendLe(p, Crc16Genibus(data), 2);
    p.insert(p.end(), data.begin(), data.end());
    return Exchange(MakeFrame(0, code, 0, p));
  }
  // Sends every block of `image` (4,096 bytes at most); the answer to the last one.
  std::optional<Answer> AllBlocks(std::span<const std::uint8_t> image,
                                  std::uint16_t code = 0x0901) {
    std::optional<Answer> last;
    for (std::size_t at = 0; at < image.size(); at += 4096) {
      last = Block(image, static_cast<std::uint32_t>(at),
                   std::min<std::size_t>(4096, image.size() - at), code);
      if (!last || last->status != 0) {
        return last;
      }
    }
    return last;
  }

  std::uint16_t productId = 0;
  HidIoResult lastRead = HidIoResult::kOk;
  std::vector<Bytes> others;  // reports that were neither answers nor Notices

 private:
  InProcessBackend* backend_;
  std::unique_ptr<HidConnection> connection_;
  Bytes joined_;
};

// A device on a manual clock, its in-process backend and a client that has opened it.
struct Rig {
  explicit Rig(DeviceConfig config = {})
      : clock(std::make_shared<ManualSimClock>()),
        device(std::make_shared<SimulatedDevice>(std::move(config), clock)),
        backend(device),
        client(backend) {
    client.Open();
  }

  // Switches into update mode, lets the switch delay pass and opens the new interface.
  bool EnterUpdateMode() {
    const auto ack = client.Exchange(MakeFrame(0, 0x0001, 0));
    if (!ack || ack->status != 0) {
      return false;
    }
    clock->Advance(std::chrono::seconds(10));
    client = TestClient(backend);
    return client.Open() && client.productId == kProductIdUpdate;
  }

  std::shared_ptr<ManualSimClock> clock;
  std::shared_ptr<SimulatedDevice> device;
  InProcessBackend backend;
  TestClient client;
};

// Small images of each kind the device takes.
inline Bytes MakeOffset64Image(const std::string& magic, const std::string& version,
                               std::size_t size) {
  Bytes image(size);
  for (std::size_t i = 0; i < size; ++i) {
    image[i] = static_cast<std::uint8_t>(i * 13 + 7);
  }
  std::copy(magic.begin(), magic.end(), image.begin() + 64);
  std::copy(version.begin(), version.end(), image.begin() + 68);
  return image;
}

inline Bytes MakeAgpfImage(std::uint8_t versionByte, std::uint8_t subtype, std::size_t size) {
  Bytes image(size, 0x5A);
  const std::string magic = "AGPF";
  std::copy(magic.begin(), magic.end(), image.begin());
  image[4] = versionByte;
  image[7] = subtype;
  return image;
}

inline Bytes MakeTipaImage(const std::string& version, std::size_t size) {
  Bytes image(size, 0x11);
  const std::string tipa = "TIPA";
  std::copy(tipa.begin(), tipa.end(), image.begin());
  const std::size_t p = 100;
  const Bytes marker = {0x01, 'K', 'R', 'T', 0x00, 0x00};
  std::copy(marker.begin(), marker.end(), image.begin() + p);
  const std::size_t h = p + 4;  // within the eight positions from the marker
  const Bytes anchor = {0x00, 0x40, 0x00, 0xC0};
  std::copy(anchor.begin(), anchor.end(), image.begin() + static_cast<std::ptrdiff_t>(h));
  const std::string mon = "MON1";
  std::copy(mon.begin(), mon.end(), image.begin() + static_cast<std::ptrdiff_t>(h + 72));
  std::copy(version.begin(), version.end(), image.begin() + static_cast<std::ptrdiff_t>(h + 76));
  image[h + 80] = '2';
  return image;
}

inline std::string VersionString(const VersionText& v) {
  return std::string(reinterpret_cast<const char*>(v.data()),
                     std::find(v.begin(), v.end(), 0) - v.begin());
}

}  // namespace tbr::sim::testing
