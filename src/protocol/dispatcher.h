#pragma once
// The dispatcher: the one entry point for every SysEx message that arrives at
// the tool's MIDI input. It recognises the kind of message, returns a one-line
// description for the trace, and, when asked to act, moves the running load
// or write on from returned ring tags, identity replies and program
// responses. UI thread only; called by the receive pump inside a tick.
#include <string>
#include <string_view>

namespace rvq {

// Describes `message` (F0 first, F7 last when it comes from the pump) and,
// with `act`, advances `state`. Any byte string is accepted: a reply shorter
// than its layout is described and otherwise ignored.
std::string ProcessMessage(std::string_view message, bool act);

// Reads firmware version text and guard word of an identity reply into
// `version` and `mcuGuardWord`. Needs the whole 22-byte layout; a shorter
// reply changes neither (it still counts as the answer of the manual).
void handleGlobalIdResponse(std::string_view message);

// `state` waits for the current manual's program responses (the first or
// the rest): the dispatcher uses them only then, and the sequencer re-sends
// the request meanwhile.
bool waitsForProgram();

// The first program request of a manual is on its way: nothing gathered for
// an earlier one is used.
void startProgramImage();
// The program request of the same manual was sent again. A partial image
// joined in arrival order is dropped; slices already put at the places their
// unit named stay.
void programRequestRepeated();

// When the current manual's unit has answered, since its first program
// request or the last call, with responses that did not make its image: the
// warning that says so and why. Empty when nothing came from that unit.
// Each call starts the record afresh.
std::string takeProgramWarning();

// A load or a write has started: the invalid-count line may be shown again.
void unitOperationStarted();

}  // namespace rvq
