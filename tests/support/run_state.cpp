/*
 * Each flag in RunParts guards one reset call, run in a fixed sequence; a flag left false leaves
 * that part as the previous test left it, and a part is never reset twice.
 */
#include "support/run_state.h"

#include "midi/CoreMIDImodule_3_21.h"
#include "midi/midiTransport.h"
#include "midi/receiveRing.h"
#include "model/modMcuGlobals.h"
#include "protocol/initApp.h"
#include "protocol/seams.h"
#include "protocol/sequencer.h"
#include "protocol/transmitQueue.h"

namespace rvq::test {

void resetRunForTests(const RunParts& parts) {
  // Passing null puts the do-nothing seam back, so sends during the later resets reach no device.
  if (parts.transport) setTransport(nullptr);
  if (parts.midi) {
    resetMidiDevicesForTests();
    resetCoreMIDIForTests();
  }
  if (parts.receiveRings) resetReceiveRingsForTests();
  if (parts.sequencer) resetSequencerForTests();
  if (parts.transmitQueue) midiOutQueue().clear();
  if (parts.model) resetModelForTests();
  if (parts.initApp) rearmInitAppForTests();
}

}  // namespace rvq::test
