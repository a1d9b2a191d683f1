/*
 * Derives each unit's identity from its index, counted from 1 in the texts: unit 0 gives
 * "sim-unit-1/TBRSIM0001".
 */
#include "sim/unit_identity.h"

#include <cstdio>

namespace tbr::sim {

std::string UnitPhys(int unit) {
  return "sim-unit-" + std::to_string(unit + 1);
}

std::string UnitSerial(int unit) {
  char serial[24];
  std::snprintf(serial, sizeof serial, "TBRSIM%04d", unit + 1);
  return serial;
}

std::string UnitId(int unit) {
  return UnitPhys(unit) + "/" + UnitSerial(unit);
}

}  // namespace tbr::sim
