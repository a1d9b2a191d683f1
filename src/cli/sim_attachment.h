#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/cli_options.h"

namespace tbr {
class HidBackend;
}

namespace tbr::cli {

// The simulated device of --simulate, attached in process as the HID backend.
class SimAttachment {
 public:
  // Nothing, with `error` set, when the --sim-* options do not describe a device.
  static std::unique_ptr<SimAttachment> Create(const SimulationOptions& options, int timeDivisor,
                                               std::string& error);
  ~SimAttachment();

  HidBackend* Backend();

 private:
  struct Parts;
  explicit SimAttachment(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace tbr::cli
