#pragma once
// The operation sequencer: the action of the main window's repeating 100 ms
// timer. Each tick advances `state` where a step is due and writes progress
// and results into the status window, re-sends an unanswered identity
// request, ring tag or program request, pauses before a manual's program
// request, lets the transmit queue send at most one message and runs the
// receive pump once.
#include <cstdint>

namespace rvq {

// One tick. A tick that starts while an earlier tick has not returned (a
// modal box opened from inside it runs a nested event loop) does nothing.
void Timer1_Action();

// The sequencer's counters, kept from tick to tick for the whole run.
struct SequencerCounters {
  std::int32_t lastState = 0;
  std::int32_t wait_count = 0;
  std::int32_t retry_timer = 0;
  std::int32_t retry_count = 0;
  std::int32_t program_timer = 0;  // visible ticks since the manual's program request was (re-)sent
  std::int32_t n = 0;
};
const SequencerCounters& sequencerCounters();

// A load or a write has queued its ring tag: a silence to it, counted once
// the tag has left the transmit queue, gets the transport's one chance to
// open the ports again (TransportSeam::reopenSilentPorts).
void firstRequestSent();
// The ring answered the tag, whatever its count: the ports carry messages, so
// no silence of this operation opens them again.
void tagAnswered();

// An operation's result is on show (or about to be): from STATE_FINISHED
// until its closing count ends.
bool resultOnShow();

// Tests only: puts the counters back to their start-up values.
void resetSequencerForTests();

}  // namespace rvq
