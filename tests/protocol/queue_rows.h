#pragma once
// The messages waiting in the MIDI output queue, oldest first, as hex text.
#include <string>
#include <vector>

#include "protocol/transmitQueue.h"

namespace rvq::test {

inline std::vector<std::string> queueRows() {
  const auto& rows = midiOutQueue().rows();
  return {rows.begin(), rows.end()};
}

}  // namespace rvq::test
