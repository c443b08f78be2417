#pragma once
// Every value the records of a manual hold, in a fixed order: tests compare
// the records before and after an operation, or against a reference run.
#include <vector>

#include "model/modMcuGlobals.h"

namespace rvq::test {

using ManualSnapshot = std::vector<long long>;

inline ManualSnapshot manualSnapshot(int manual) {
  ManualSnapshot v;
  const keyboardInfo& k = keyboardArray[static_cast<std::size_t>(manual)];
  v.insert(v.end(), {k.channels(), k.archiveInput(), k.archiveChannel(), k.keyboardConfig(), k.analog3Function(),
                     k.velocityOff(), k.pistonsChannel()});
  for (int p = 0; p < kPistonsPerManual; ++p) {
    const pistonInfo& pi = pistonArray[static_cast<std::size_t>(pistonSlot(manual, p))];
    v.insert(v.end(), {pi.functionGroup(), pi.functionType(), pi.midiChannel(), pi.programNumber(), pi.bankSelMSB,
                       pi.bankSelLSB, pi.bankSelLSBFlag, pi.bankSelMSBFlag, pi.bankSelProgramFlag});
  }
  for (int c = 0; c < kChannelsPerDivision; ++c) {
    const auto slot = static_cast<std::size_t>(channelSlot(manual, c));
    const shoeInfo& s = shoeArray[slot];
    v.insert(v.end(), {s.channel(), s.volumeControl(), s.expressionOn(), transposeArray[slot], velocityArray[slot]});
  }
  return v;
}

inline std::vector<ManualSnapshot> allManualsSnapshot() {
  std::vector<ManualSnapshot> all;
  for (int m = 0; m < kManuals; ++m) all.push_back(manualSnapshot(m));
  return all;
}

}  // namespace rvq::test
