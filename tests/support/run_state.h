#pragma once
// One reset of the run's state between tests. Each part a fixture names goes
// back to its start, in the order the layers need: the transport seam first,
// so that nothing reaches the devices while they close; the devices before
// the MIDI layer whose clients they use; the receive rings once no MIDI
// thread writes into them; then the sequencer, the transmit queue and the
// model. A fixture names only what it uses: one that resets less keeps the
// rest as the test before it left it.
namespace rvq::test {

struct RunParts {
  bool transport = false;      // no transport seam
  bool midi = false;           // the devices closed and forgotten, the MIDI layer's clients disposed, default backends
  bool receiveRings = false;   // one empty ring of 2048 positions, no input counted as dropped
  bool sequencer = false;      // the sequencer's counters at their start-up values
  bool transmitQueue = false;  // an empty transmit queue (its observer stays)
  bool model = false;          // every global, record and table as before start-up
  bool initApp = false;        // the next initApp() runs its body again
};

void resetRunForTests(const RunParts& parts);

}  // namespace rvq::test
