/*
 * Takes the verdict from a temporary Package that borrows the bytes.
 */
#include "firmware/package_verdict.h"

#include "firmware/package.h"

namespace tbr {

PackageVerdict JudgePackage(std::span<const std::uint8_t> package) {
  return Package::FromBorrowed(package)->Verdict();
}

}  // namespace tbr
