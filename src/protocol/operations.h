#pragma once
// The two operations the user starts on the ring of units, and the step that
// moves either of them on by one manual. None of them waits for a unit: they
// queue their first messages and return; the 100 ms sequencer and the
// dispatcher carry the operation on from the units' replies.
#include <cstdint>
#include <string>

namespace rvq {

// Reads the configuration of every unit in the ring into the records. Opens
// the MIDI device dialog first when no valid MIDI set-up exists.
void loadOrgan();

// Writes the records of every manual back to its unit.
void writeChanges();

// What a load and a write send first: the reboot of every unit, then the
// ring tag (with "Testing cabling set-up..." in the status window unless
// `quiet`).
void sendOperationOpening(bool quiet);

// The step of manual `currentKeyboard`: during a load it requests that
// manual's program block; during a write it queues the manual's block and a
// reboot and moves on to the next manual. Asks the user nothing.
void raiseQuestionBox();

// The transfer of raiseQuestionBox; only runs while `midiSetupParent` holds
// "frmMain".
void checkMidiSetup();

// `operation` (organOperation or unitOperation) is a load from or a write to
// the units that has started and not shown its result yet; state 11, while
// the last reboots are sent, counts.
bool unitTransferUnderWay(std::int32_t operation);

// A load from the units has started and not read every manual yet: the
// records of the manuals not read yet do not hold what the units hold.
bool loadFromUnitsUnfinished();

// `currentKeyboard` has gone past the last manual of the ring (or of all five).
bool pastLastManual();

}  // namespace rvq
