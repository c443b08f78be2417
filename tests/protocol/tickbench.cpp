// Tick benchmark: how many 100 ms ticks a load from and a write to a ring of
// five emulated units take, against the least number the pacing allows.
// It counts ticks, not time, so its figures are the same on every machine.
//
// Both operations run as the first unit operation of a run (the device
// dialog opens and is confirmed, so the queue starts with the marker row),
// and the units answer at once: a reply to a message the drain sends in a
// tick reaches the pump in the same tick.
//
// The pacing that bounds a load (ticks numbered from 1 after loadOrgan; the
// queue releases a row in every even tick, the pump takes one message a tick):
//   ticks 2, 4, 6     marker (dropped), reboot of all units, ring tag; the
//                     tag comes back in tick 6: manual 1
//   tick 7            identity request queued (entry step)
//   tick 8            sent and answered
//   ticks 9-29        pause: the count must pass 20 before the first program
//                     request (21 ticks), queued in tick 29
//   tick 30           request sent; its four responses reach the dispatcher
//                     one per tick, ticks 30-33; the image is read in tick 33
//   next manuals      8 ticks each with no pause: identity request queued in
//                     the first tick (its reboot leaves with it), sent in the
//                     third, program request in the fourth, sent in the fifth,
//                     responses in ticks five to eight
//   last manual       ends in tick 33 + 8 x 4 = 65; its reboot leaves in tick
//                     66 and the result appears in tick 67
//   closing           the window hides on the 21st tick after: tick 88
// So the least for a 5-unit load is 67 ticks to the result, 88 to the close;
// 35 + 8 x (N - 1) to the result for N units.
//
// A write releases one row every 10th tick (ticks 10, 20, 30, ...), and the
// identity request of manual 2 and later is sent only by the 30-tick re-send,
// whose timer runs on from wait to wait:
//   ticks 10, 20, 30  marker, reboot of all, tag; the re-send timer counts
//                     only once the tag has gone out; the tag comes back in
//                     tick 30: manual 1
//   tick 31           identity request 1 queued
//   tick 40           sent and answered (timer 10): manual 1 queued (four
//                     updates and a reboot)
//   ticks 50-80       the four updates leave; tick 81: one row left, so
//                     manual 2 is announced (timer 11); the reboot leaves in
//                     tick 90; the re-send queues the identity request in tick
//                     100 (timer 30); sent and answered in tick 100
//   manual 3          updates in 110-140, announced in 141 (timer 1), re-send
//                     and answer in tick 170
//   manual 4          updates in 180-210, announced in 211 (timer 1), re-send
//                     and answer in tick 240
//   manual 5          updates in 250-280, announced in 281, answered in 310;
//                     its four updates and reboot leave in ticks 320-360
//   result            tick 361; closing 21 ticks later, tick 382
// So the least for a 5-unit write is 361 ticks to the result, 382 to the close.
#include <QStandardPaths>
#include <cstdio>
#include <string>

#include "emulator/unit_ring.h"
#include "fake_seams.h"
#include "protocol/transmitQueue.h"
#include "protocol/initApp.h"
#include "model/modMcuGlobals.h"
#include "model/trace.h"
#include "protocol/operations.h"
#include "protocol/sequencer.h"
#include "protocol/stateValues.h"
#include "support/run_state.h"
#include "standin_transport.h"

namespace {

using namespace rvq;

struct Measured {
  long toResult = 0;
  long toClose = 0;
  bool succeeded = false;
};

void freshRun(test::FakeUi& ui) {
  test::resetRunForTests({.sequencer = true, .transmitQueue = true, .model = true});
  initApp();
  ui.onMidiDialog = [] {
    MidiSetupCancelled = false;
    MIDIinDevice = 1;
    MIDIoutDevice = 1;
  };
}

Measured run(bool write) {
  test::ScopedFakeUi ui;
  freshRun(ui);
  emu::UnitRing ring(5);
  test::StandinTransport standin(ring);
  if (write) writeChanges(); else loadOrgan();
  Measured m;
  m.toResult = standin.runUntil([] { return state == STATE_SHOW_RESULT; }, 10000);
  m.toClose = m.toResult + standin.runUntil([] { return sequencerCounters().lastState == STATE_SHOW_RESULT; }, 10000);
  const std::string done = write ? "Configuration data successfully written to the RVQ!"
                                 : "Configuration data successfully loaded from RVQ!";
  m.succeeded = ui.text.ends_with(done) && !ui.visible;
  return m;
}

bool report(const char* what, const Measured& m, long leastResult, long leastClose) {
  const bool ok = m.succeeded && m.toResult == leastResult && m.toClose == leastClose;
  std::printf("%-22s result after %4ld ticks (least %4ld), closed after %4ld ticks (least %4ld)  %s\n", what,
              m.toResult, leastResult, m.toClose, leastClose,
              !m.succeeded ? "FAILED" : ok ? "no tick lost" : "TICKS DIFFER");
  return ok;
}

}  // namespace

int main() {
  QStandardPaths::setTestModeEnabled(true);
  rvq::setTraceSink([](std::string_view) {});
  std::printf("5-unit ring, first operation of a run, units answering at once\n");
  const bool loadOk = report("load (loadOrgan)", run(false), 67, 88);
  const bool writeOk = report("write (writeChanges)", run(true), 361, 382);
  rvq::setTraceSink({});
  return loadOk && writeOk ? 0 : 1;
}
