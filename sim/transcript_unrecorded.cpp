// The transcript of a build without the test rig: the simulated device behind --simulate
// keeps no record of its conversation, so a long demo run does not grow.
#include "sim/transcript.h"

namespace tbr::sim {

void Transcript::Add(SimMillis, TranscriptKind, std::vector<std::uint8_t>, std::string) {}

}  // namespace tbr::sim
