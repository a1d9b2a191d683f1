// Every command of the table against the simulated device's register model: the device
// model is written apart from the command rows, so agreement on kinds, codes, selectors,
// lengths and positions is a real check of both.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "commands/command_args_views.h"
#include "commands/command_rows.h"
#include "commands/device_command_table.h"
#include "link/channel_lock.h"
#include "link/device_comm_app.h"
#include "link/result_code.h"
#include "sim/in_process_backend.h"
#include "sim/simulated_device.h"

namespace tbr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The stream switch counts as ordinary because its frames follow the common form; block and raw
// rows have tests of their own below.
bool IsOrdinary(const CommandRow& row) {
  return row.handling == RowHandling::kCommon || row.handling == RowHandling::kStreamSwitch;
}

// Rows whose `kind` and `code` reach the device through the common procedure.
bool HasCode(const CommandRow& row) {
  return IsOrdinary(row) || row.handling == RowHandling::kBlockWrite ||
         row.handling == RowHandling::kBlockRead;
}

// Block positions the request of `row` carries: they must survive a scramble.
std::set<std::size_t> RequestPositions(const CommandRow& row) {
  // The bounds of a payload part are inclusive. The param position counts only for rows that take
  // their param from the block.
  std::set<std::size_t> positions;
  if (row.param == ParamFrom::kA0) {
    positions.insert(args::kParam);
  }
  for (std::size_t i = 0; i < row.payload.partCount; ++i) {
    for (std::size_t p = row.payload.parts[i].first; p <= row.payload.parts[i].last; ++p) {
      positions.insert(p);
    }
  }
  return positions;
}

// Block positions the reply of `row` writes (text terminators included).
std::set<std::size_t> ResultPositions(const CommandRow& row) {
  std::set<std::size_t> positions;
  for (std::size_t i = 0; i < row.results.count; ++i) {
    const ResultCopy& c = row.results.copies[i];
    // This copy lands in the caller's memory and touches no block position.
    if (c.into == Into::kBuffer) {
      continue;
    }
    const std::size_t width = c.into == Into::kText ? c.count + 1u : c.count;
    for (std::size_t p = c.to; p < c.to + width; ++p) {
      positions.insert(p);
    }
  }
  return positions;
}

class AgainstTheSimulator : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(channel_.Open(CDeviceCommApp::kModeNormal)); }

  CommandArgs& Args() { return ChannelLock(channel_).Args(); }
  int Dispatch(std::uint32_t number) { return ChannelLock(channel_).Dispatch(number); }

  // A block full of distinct non-zero bytes, `status` 0 and no stream callback.
  void FillBlock(int seed) {
    CommandArgs& a = Args();
    for (std::size_t i = 0; i < a.bytes.size(); ++i) {
      // 37 has no common factor with 250, so the values run through 1 to 250 before one repeats:
      // with seed 0, a[0] = 1, a[1] = 38 and a[7] = 259 % 250 + 1 = 10. No zero occurs, so a
      // written terminator is visible, and the seed shifts the run from one command to another.
      a[i] = static_cast<std::uint8_t>(1 + (i * 37 + static_cast<std::size_t>(seed) * 11) % 250);
    }
    // The status goes out in the request header, so its pattern byte is replaced by 0.
    a[args::kHeaderStatus] = 0;
  }

  // Every position outside `written` holds what `before` held.
  void ExpectUnchangedOutside(const CommandArgs& before, const std::set<std::size_t>& written) {
    for (std::size_t i = 0; i < kCommandArgsSize; ++i) {
      if (written.count(i) == 0) {
        EXPECT_EQ(Args()[i], before[i]) << "a[" << i << "]";
      }
    }
  }

  // Built in order of use: the clock goes into the device, the device into the backend, the
  // backend into the channel. Destruction runs the other way, so the channel goes first.
  std::shared_ptr<sim::ManualSimClock> clock_ = std::make_shared<sim::ManualSimClock>();
  std::shared_ptr<sim::SimulatedDevice> device_ =
      std::make_shared<sim::SimulatedDevice>(sim::DeviceConfig{}, clock_);
  sim::InProcessBackend backend_{device_};
  CDeviceCommApp channel_{DeviceCommandTable(), Timing::Production(), &backend_};
};

TEST_F(AgainstTheSimulator, EverySetIsReadBackByItsGet) {
  // Both maps are keyed by code, so a Set and a Get meet by the code they share and not by their
  // command numbers.
  std::map<CommandCode, const CommandRow*> sets;
  std::map<CommandCode, const CommandRow*> gets;
  for (const CommandRow& row : CommandRows()) {
    if (IsOrdinary(row) && row.code != 0x0001) {  // the mode switch has its own test
      (row.kind == FrameKind::kSet ? sets : gets)[row.code] = &row;
    }
  }
  int pairs = 0;
  for (const auto& [code, get] : gets) {
    if (sets.count(code) == 0) {
      continue;
    }
    const CommandRow& set = *sets[code];
    SCOPED_TRACE(::testing::Message()
                 << "set 0x" << std::hex << int{set.number} << ", get 0x" << int{get->number});
    ++pairs;
    FillBlock(code);
    // FillBlock leaves pattern bytes where the callback pointer is kept; null replaces them, so
    // the stream switch cannot install a junk address.
    StorePointer(Args(), StreamSwitchView::kCallback, DeviceLink::StreamCallback{nullptr});
    ASSERT_EQ(Dispatch(set.number), kResultOk);
    const CommandArgs sent = Args();

    // Overwrite what the Get will write, except what its own request carries.
    const std::set<std::size_t> keep = RequestPositions(*get);
    const std::set<std::size_t> results = ResultPositions(*get);
    for (std::size_t p : results) {
      if (keep.count(p) == 0) {
        // Inverting changes every bit, so a Get that fails to write a position cannot pass.
        // Positions that its request carries are spared, since other bytes there could ask for
        // another record.
        Args()[p] = static_cast<std::uint8_t>(~Args()[p]);
      }
    }
    const CommandArgs before = Args();
    ASSERT_EQ(Dispatch(get->number), kResultOk);

    for (std::size_t i = 0; i < get->results.count; ++i) {
      const ResultCopy& c = get->results.copies[i];
      if (c.into == Into::kHeaderParam) {
        // The param may come back at another position than the one it was sent from, so c.to is
        // compared with the param position and not with itself.
        EXPECT_EQ(Args()[c.to], sent[args::kParam]);  // the value the Set carried
        continue;
      }
      for (std::size_t p = c.to; p < c.to + c.count; ++p) {
        // A Set and its Get use the same block position for a value, so p serves for both.
        EXPECT_EQ(Args()[p], sent[p]) << "a[" << p << "]";
      }
      if (c.into == Into::kText) {
        EXPECT_EQ(Args()[c.to + c.count], 0) << "terminator";
      }
    }
    ExpectUnchangedOutside(before, results);
  }
  EXPECT_EQ(pairs, 58);  // 61 codes with both, less the mode switch and the two block codes
}

TEST_F(AgainstTheSimulator, EveryGetOnlyCommandReturnsTheDevicesValue) {
  std::set<CommandCode> settable;
  for (const CommandRow& row : CommandRows()) {
    if (HasCode(row) && row.kind == FrameKind::kSet) {
      settable.insert(row.code);
    }
  }
  int tested = 0;
  for (const CommandRow& row : CommandRows()) {
    if (!IsOrdinary(row) || row.kind != FrameKind::kGet || settable.count(row.code) != 0) {
      continue;
    }
    SCOPED_TRACE(::testing::Message() << "get 0x" << std::hex << int{row.number});
    ++tested;
    FillBlock(row.number);
    // The 1024-byte reply of 0x68 still leaves one byte of filler to show an overrun.
    Bytes buffer(1025, 0xEE);
    // Stored after FillBlock, which would overwrite the pointer, and before the selector and key
    // are read, so that they match the block that is sent.
    StorePointer(Args(), ReplyBufferView::kBuffer, buffer.data());
    const std::uint8_t selector = row.param == ParamFrom::kA0 ? Args()[args::kParam] : 0;

    // The device's own record: bytes that differ from everything in the block.
    Bytes key;
    // The key is the request payload in frame order; with code and selector it tells the device
    // which record to return.
    for (std::size_t i = 0; i < row.payload.partCount; ++i) {
      for (std::size_t p = row.payload.parts[i].first; p <= row.payload.parts[i].last; ++p) {
        key.push_back(Args()[p]);
      }
    }
    Bytes record(row.replyLength);
    for (std::size_t i = 0; i < record.size(); ++i) {
      // Values run from 0x80 to 0xFA and repeat after 123 bytes, so a copy from an offset wrong by
      // fewer than 123 shows.
      record[i] = static_cast<std::uint8_t>(0x80 | (i % 0x7B));
    }
    // Version texts come from the device itself, so nothing is planted: the param becomes one the
    // device knows, and its text is what the reply must hold.
    if (row.code == 0x0006) {
      Args()[args::kParam] = 0x21;
      const auto version = device_->Version(0x21);
      ASSERT_TRUE(version.has_value());
      record.assign(version->begin(), version->end());
    } else if (row.replyLength > 0) {
      device_->SetRecord(row.code, selector, key, record);
    }

    const CommandArgs before = Args();
    ASSERT_EQ(Dispatch(row.number), kResultOk);
    for (std::size_t i = 0; i < row.results.count; ++i) {
      const ResultCopy& c = row.results.copies[i];
      switch (c.into) {
        case Into::kHeaderParam:
          // Header values nobody has set read 0; 0x73's reply echoes the request's 0.
          EXPECT_EQ(Args()[c.to], 0);
          break;
        case Into::kBuffer:
          for (std::size_t k = 0; k < c.count; ++k) {
            // For 0x73 the buffer starts with reply byte 1, so the indexes into buffer and record
            // can differ.
            EXPECT_EQ(buffer[c.to + k], record[c.from + k]) << "buffer[" << k << "]";
          }
          EXPECT_EQ(buffer[c.to + c.count], 0xEE) << "past the reply's part";
          break;
        case Into::kBlock:
        case Into::kText:
          for (std::size_t k = 0; k < c.count; ++k) {
            EXPECT_EQ(Args()[c.to + k], record[c.from + k]) << "a[" << c.to + k << "]";
          }
          if (c.into == Into::kText) {
            EXPECT_EQ(Args()[c.to + c.count], 0) << "terminator";
          }
          break;
      }
    }
    ExpectUnchangedOutside(before, ResultPositions(row));
  }
  EXPECT_EQ(tested, 21);
}

TEST_F(AgainstTheSimulator, EverySetOnlyCommandIsAccepted) {
  // A Set without a Get offers no way to read the value back through commands, so acceptance and
  // an otherwise unchanged block are what is checked.
  std::set<CommandCode> readable;
  for (const CommandRow& row : CommandRows()) {
    if (HasCode(row) && row.kind == FrameKind::kGet) {
      readable.insert(row.code);
    }
  }
  int tested = 0;
  for (const CommandRow& row : CommandRows()) {
    if (!IsOrdinary(row) || row.kind != FrameKind::kSet || readable.count(row.code) != 0) {
      continue;
    }
    SCOPED_TRACE(::testing::Message() << "set 0x" << std::hex << int{row.number});
    ++tested;
    FillBlock(row.number);
    const CommandArgs before = Args();
    ASSERT_EQ(Dispatch(row.number), kResultOk);
    ExpectUnchangedOutside(before, ResultPositions(row));  // 0x98/0x99 write a[1]
  }
  EXPECT_EQ(tested, 18);
}

TEST_F(AgainstTheSimulator, BlocksAreWrittenAndReadBack) {
  for (const auto& [write, read] : {std::pair{0x76u, 0x77u}, std::pair{0x7Au, 0x7Bu}}) {
    SCOPED_TRACE(write);
    Bytes data(300);
    for (std::size_t i = 0; i < data.size(); ++i) {
      // Adding the command number gives the second pair different data, so leftovers of the first
      // pair cannot pass for it.
      data[i] = static_cast<std::uint8_t>(i * 7 + write);
    }
    BlockView::Fill(Args(), 1, 0x40, 300, data.data());
    ASSERT_EQ(Dispatch(write), kResultOk);
    // Reading the device's memory directly checks the write on its own; if write and read shared
    // the same mistake, the round trip below would still succeed.
    EXPECT_EQ(device_->ReadMemory(FindCommandRow(static_cast<int>(write))->code, 1, 0x40, 300),
              data);

    Bytes back(300, 0);
    BlockView::Fill(Args(), 1, 0x40, 300, back.data());
    ASSERT_EQ(Dispatch(read), kResultOk);
    EXPECT_EQ(back, data);
  }
}

TEST_F(AgainstTheSimulator, RawRequestHandsBackTheWholeAnswer) {
  Bytes frame = {0x02, 0x06, 0x00, 0x21, 0x00, 0x00, 0x00, 0x00};
  // The header announces length 0, so 8 bytes are sent; the rest of the 64 is room for the answer
  // of 8 + 16 = 24 bytes, and frame[24] keeps its filler.
  frame.resize(64, 0xEE);
  RawView::Fill(Args(), frame.data(), 64);
  ASSERT_EQ(Dispatch(0xA4), kResultOk);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 3), (Bytes{0x03, 0x06, 0x00}));
  EXPECT_EQ(frame[6], 16);
  const auto version = device_->Version(0x21);
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(Bytes(frame.begin() + 8, frame.begin() + 24), Bytes(version->begin(), version->end()));
  EXPECT_EQ(frame[24], 0xEE);
}

// The mode switch in the mode the device is already in: acknowledged, read back by 0x02.
TEST_F(AgainstTheSimulator, TheModeSwitchValueIsReadBack) {
  Args()[0] = 1;
  ASSERT_EQ(Dispatch(0x01), kResultOk);
  // A wrong value is planted first, so the 1 read below must come from the device and not from the
  // Set's own argument.
  Args()[0] = 0x55;
  ASSERT_EQ(Dispatch(0x02), kResultOk);
  EXPECT_EQ(Args()[0], 1);
  EXPECT_EQ(device_->Mode(), sim::DeviceMode::kNormal);
}

}  // namespace
}  // namespace tbr
