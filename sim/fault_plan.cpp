/*
 * Matches requests against the plan's entries in the order they were added; each Take uses up one
 * match of every entry it fits.
 */
#include "sim/fault_plan.h"

namespace tbr::sim {

const Fault* FaultPlan::Take(FaultKind kind, std::uint16_t code, std::uint8_t param,
                             int blockIndex) {
  const Fault* acting = nullptr;
  for (Fault& f : faults_) {
    if (f.kind != kind || (f.code && *f.code != code) || (f.param && *f.param != param) ||
        (f.block >= 0 && f.block != blockIndex)) {
      continue;
    }
    const int n = f.seen++;
    // With skip=1 and times=2, n = 0 passes, 1 and 2 act, and 3 passes again.
    const bool acts = n >= f.skip && (f.times == 0 || n < f.skip + f.times);
    if (acts && acting == nullptr) {
      acting = &f;
    }
  }
  return acting;
}

bool FaultPlan::Has(FaultKind kind) const {
  for (const Fault& f : faults_) {
    if (f.kind == kind) {
      return true;
    }
  }
  return false;
}

}  // namespace tbr::sim
