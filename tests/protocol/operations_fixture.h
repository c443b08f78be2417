#pragma once
// Shared set-up for the dispatcher, sequencer and operation tests: a fresh
// model and sequencer, a recording status window, captured trace lines, and
// snapshots of the records of a manual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/run_state.h"
#include "support/snapshot.h"
#include "fake_seams.h"
#include "protocol/transmitQueue.h"
#include "queue_rows.h"
#include "protocol/initApp.h"
#include "model/modMcuGlobals.h"
#include "protocol/dispatcher.h"
#include "protocol/sequencer.h"
#include "trace_capture.h"

namespace rvq::test {

inline int countLines(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

class OperationsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    resetRunForTests({.sequencer = true, .transmitQueue = true, .model = true});
    initApp();
    startProgramImage();
    unitOperationStarted();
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

  std::vector<std::string> queueRows() const { return test::queueRows(); }

  ScopedFakeUi fakeUi;
  TraceCapture traces;
};

}  // namespace rvq::test
