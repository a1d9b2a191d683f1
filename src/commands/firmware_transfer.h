#pragma once

#include <cstddef>
#include <cstdint>

#include "commands/command_args_views.h"
#include "common/wire_format.h"
#include "link/command_args.h"

namespace tbr {

class DeviceLink;

// Called with a percentage on the thread that dispatches the transfer.
using ProgressCallback = void (*)(std::int32_t value, void* userData);

// Number 0x88, as the caller lays it into CommandArgs: image a[0..7], size a[8..11]
// (little-endian), callback a[16..23], user data a[24..31]. Pointer fields follow the
// rule of command_args_views.h.
struct FirmwareImageArgs {
  const std::uint8_t* image = nullptr;
  std::uint32_t size = 0;
  ProgressCallback callback = nullptr;
  void* userData = nullptr;

  static constexpr std::size_t kImage = 0;
  static constexpr std::size_t kSize = 8;
  static constexpr std::size_t kCallback = 16;
  static constexpr std::size_t kUserData = 24;

  void StoreInto(CommandArgs& a) const;
  static FirmwareImageArgs LoadFrom(const CommandArgs& a);
};

// Number 0x9F: image a[0..7], size a[8..11], parameter bytes a[12..19], count a[20..23]
// (little-endian, signed), callback a[24..31], user data a[32..39].
struct SiamImageArgs {
  static constexpr int kMaxParameters = 8;

  const std::uint8_t* image = nullptr;
  std::uint32_t size = 0;
  std::uint8_t parameters[kMaxParameters] = {};
  std::int32_t count = 0;
  ProgressCallback callback = nullptr;
  void* userData = nullptr;

  static constexpr std::size_t kImage = 0;
  static constexpr std::size_t kSize = 8;
  static constexpr std::size_t kParameters = 12;
  static constexpr std::size_t kCount = 20;
  static constexpr std::size_t kCallback = 24;
  static constexpr std::size_t kUserData = 32;

  void StoreInto(CommandArgs& a) const;
  static SiamImageArgs LoadFrom(const CommandArgs& a);
};

static_assert(FirmwareImageArgs::kSize + 4 <= FirmwareImageArgs::kCallback &&
              FirmwareImageArgs::kCallback + kPointerFieldSize == FirmwareImageArgs::kUserData &&
              FirmwareImageArgs::kUserData + kPointerFieldSize <= kCommandArgsSize);
static_assert(SiamImageArgs::kSize + 4 == SiamImageArgs::kParameters &&
              SiamImageArgs::kParameters + SiamImageArgs::kMaxParameters == SiamImageArgs::kCount &&
              SiamImageArgs::kCount + 4 == SiamImageArgs::kCallback &&
              SiamImageArgs::kCallback + kPointerFieldSize == SiamImageArgs::kUserData &&
              SiamImageArgs::kUserData + kPointerFieldSize <= kCommandArgsSize);

// Command handlers of numbers 0x88 and 0x9F: validate the image, then send it as a start
// request, blocks of at most 4,096 bytes and a closing phase. ResultCodes: 0, -7 (0x9F
// only), -9, -10, -11, -14, -15, -16.
int WriteFirmwareImage(DeviceLink& link, CommandArgs* args);
int WriteSiamImage(DeviceLink& link, CommandArgs* args);

// The sending phases, after validation; `kind` is the image's ComponentKind 0 to 5.
int SendFirmwareImage(DeviceLink& link, const std::uint8_t* image, std::uint32_t size, int kind,
                      ProgressCallback callback, void* userData);
int SendSiamImage(DeviceLink& link, const std::uint8_t* body, std::uint32_t size,
                  const std::uint8_t* parameters, std::int32_t count, ProgressCallback callback,
                  void* userData);

// True for every code of the firmware transfer's requests (start, blocks, closing, steps),
// also those it does not send itself: all of group 0x09, and group 0x0D beyond its item
// 0x00 (which numbers 0x9D and 0x9E use).
bool IsFirmwareTransferCode(CommandCode code);

// After an accepted step of number 0x9F: waits for the device's Notice. 0 when it
// confirms the step (also when the device has left right behind it), -7 when no frame
// comes in time, -16 for anything but a confirming Notice.
int AwaitStepNotice(DeviceLink& link);

}  // namespace tbr
