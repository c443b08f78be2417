#pragma once
// Shared set-up for the dispatcher, sequencer and operation tests: a fresh
// model and sequencer, a recording status window, captured trace lines, and
// helpers to snapshot the records of a manual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "fake_seams.h"
#include "protocol/transmitQueue.h"
#include "protocol/initApp.h"
#include "model/modMcuGlobals.h"
#include "protocol/dispatcher.h"
#include "protocol/sequencer.h"
#include "trace_capture.h"

namespace rvq::test {

// Every value the records of one manual hold, in a fixed order.
inline std::vector<long> manualSnapshot(int manual) {
  std::vector<long> v;
  const keyboardInfo& k = keyboardArray[manual];
  v.insert(v.end(), {k.channels(), k.archiveInput(), k.archiveChannel(), k.keyboardConfig(), k.analog3Function(),
                     k.velocityOff(), k.pistonsChannel()});
  for (int p = 0; p < kPistonsPerManual; ++p) {
    const pistonInfo& pi = pistonArray[pistonSlot(manual, p)];
    v.insert(v.end(), {pi.functionGroup(), pi.functionType(), pi.midiChannel(), pi.programNumber(), pi.bankSelMSB,
                       pi.bankSelLSB, pi.bankSelLSBFlag, pi.bankSelMSBFlag, pi.bankSelProgramFlag});
  }
  for (int c = 0; c < kChannelsPerDivision; ++c) {
    const int slot = channelSlot(manual, c);
    const shoeInfo& s = shoeArray[slot];
    v.insert(v.end(), {s.channel(), s.volumeControl(), s.expressionOn(), transposeArray[slot], velocityArray[slot]});
  }
  return v;
}

inline std::vector<std::vector<long>> allManualsSnapshot() {
  std::vector<std::vector<long>> all;
  for (int m = 0; m < kManuals; ++m) all.push_back(manualSnapshot(m));
  return all;
}

inline int countLines(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

class OperationsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    resetModelForTests();
    initApp();
    midiOutQueue().clear();
    resetSequencerForTests();
    startProgramImage();
    // The device dialog: the user picks input 1 and output 1 and presses OK.
    fakeUi.onMidiDialog = [] {
      MidiSetupCancelled = false;
      MIDIinDevice = 1;
      MIDIoutDevice = 1;
      MIDIinDeviceName = "1";
      MIDIoutDeviceName = "1";
    };
  }
  void TearDown() override { midiOutQueue().clear(); }

  // The devices chosen and the transmit path marked open, as after a first
  // operation of the run.
  void validSetup() {
    MIDIinDevice = 1;
    MIDIoutDevice = 1;
    midiSetup = true;
  }

  std::vector<std::string> queueRows() const {
    return {midiOutQueue().rows().begin(), midiOutQueue().rows().end()};
  }

  ScopedFakeUi fakeUi;
  TraceCapture traces;
};

}  // namespace rvq::test
