#include "protocol/sequencer.h"

#include <string>

#include "model/modMcuGlobals.h"
#include "model/reentryGuard.h"
#include "model/trace.h"
#include "protocol/dispatcher.h"
#include "protocol/modSysex.h"
#include "protocol/operations.h"
#include "protocol/seams.h"
#include "protocol/stateValues.h"
#include "protocol/transmitQueue.h"

namespace rvq {
namespace {

constexpr int kRetryInterval = 30;  // ticks between re-sends of an unanswered request
constexpr int kRetriesBeforeWarning = 20;
constexpr int kPauseTicks = 20;  // closing count and pause before a program request
constexpr int kReadPace = 2;     // queue releases a message every 2nd tick ...
constexpr int kWritePace = 10;   // ... or every 10th during a write

// Everything the sequencer keeps from tick to tick, so one assignment
// resets it.
struct SequencerState {
  SequencerCounters counters;
  bool inTick = false;
  // The result of an operation has been shown and its closing count is still
  // running. A file open or save that finishes in this time sets STATE_FINISHED
  // again while lastState still holds it; without this its result would never
  // be shown and the state would rest at STATE_FINISHED.
  bool closingUnderWay = false;
  // The result names something the user must read (lines of a file not read,
  // what a save could not give the new file).
  bool resultStaysShown = false;
  // The ring tag that starts a load or a write is still unanswered, and the
  // visible ticks it has waited since it left the transmit queue.
  bool firstWait = false;
  int firstWaitTicks = 0;
  // That wait met silence and the transport was asked to open the ports
  // again: the warning starts with what it says it did.
  bool reopenTried = false;
};
SequencerState sequencer;
SequencerCounters& counters = sequencer.counters;
bool& inTick = sequencer.inTick;
bool& closingUnderWay = sequencer.closingUnderWay;

void resultStep() {
  counters.lastState = STATE_FINISHED;
  sequencer.resultStaysShown = false;
  switch (organOperation) {
    case OP_LOAD_ORGAN: appendStatusLine("Configuration data successfully loaded from RVQ!"); break;
    case OP_WRITE_CHANGES: appendStatusLine("Configuration data successfully written to the RVQ!"); break;
    case OP_LOAD_FILE:
      if (numKeyboards > 0) {
        std::string text = "RVQ configuration data loaded from file: " + currentFileName;
        // Lines not read stay on screen until the user closes the window.
        if (!currentFileNote.empty()) text += "\n" + currentFileNote;
        sequencer.resultStaysShown = !currentFileNote.empty();
        ui().setStatusText(text);
      } else {
        ui().setStatusText("Invalid RVQ configuration data file detected. Sorry....");
        ui().showManuals();
      }
      break;
    case OP_SAVE_FILE:
      ui().setStatusText("RVQ configuration data successfully written to a file!");
      // What the new file could not be given stays on screen, as lines not read do.
      if (!saveNote.empty()) appendStatusLine("But " + saveNote + ".");
      sequencer.resultStaysShown = !saveNote.empty();
      break;
    default: break;
  }
  state = STATE_SHOW_RESULT;
  counters.wait_count = 0;
  currentFileName.clear();
  currentFileNote.clear();
  saveNote.clear();
  closingUnderWay = true;
}

void closingStep() {
  ++counters.wait_count;
  if ((counters.wait_count > kPauseTicks && !sequencer.resultStaysShown) || !ui().statusVisible()) {
    ui().activateToolbarFunctions();
    ui().hideStatus();
    counters.lastState = STATE_SHOW_RESULT;
    closingUnderWay = false;
    sequencer.resultStaysShown = false;
  }
}

void entryStep() {
  const bool newResult = state == STATE_FINISHED && closingUnderWay;
  if (state == counters.lastState && !newResult) return;
  switch (state) {
    case STATE_NEXT_KEYBOARD: sendGlobalIDRequest(currentKeyboard); break;
    case STATE_START_SAVE_SEQUENCE:
      if (queryTransmitQueue() < 2) {
        state = STATE_WAIT_GLOBAL_ID;
        trace("Opening status window from STATE_START_SAVE_SEQUENCE");
        ui().setStatusTitle("Write Program Data to RVQ");
        appendStatusLine("Writing RVQ Program Data to Manual #" + std::to_string(currentKeyboard) + "...");
        ui().showStatus();
      }
      break;
    case STATE_FINISHED:
      if (queryTransmitQueue() == 0) resultStep();
      break;
    case STATE_SHOW_RESULT: closingStep(); break;
    default:
      counters.lastState = state;
      closingUnderWay = false;
      break;
  }
}

bool waitsForReply() { return state == STATE_WAIT_GLOBAL_ID || state == STATE_WAIT_TAG || waitsForProgram(); }

// A program request gets its own timer, counted from the request: the shared
// one runs on from earlier waits and could ask again while the answer is
// still arriving.
bool programResendDue() {
  if (++counters.program_timer < kRetryInterval) return false;
  counters.program_timer = 0;
  trace("PC: sendMcuProgramRequest for keyboard #" + std::to_string(currentKeyboard) +
        ", state=" + std::to_string(state));
  programRequestRepeated();
  sendMcuProgramRequest(currentKeyboard, memoryValue - 1, true);
  return true;
}

// The ring tag has not left the transmit queue yet (a write's queue sends a
// row a second, the reboot first): its wait has not begun.
bool tagStillQueued() { return state == STATE_WAIT_TAG && queryTransmitQueue() > 0; }

// The operation's ring tag has waited a whole interval unanswered since it
// went out: the transport gets its one chance to open the ports again (a JACK
// port can die without a word as it opens). True when it did; the operation
// then starts again as it began, as nothing it sent may have arrived.
bool reopenedOnSilence() {
  if (!sequencer.firstWait || ++sequencer.firstWaitTicks < kRetryInterval) return false;
  sequencer.firstWait = false;
  sequencer.reopenTried = true;
  if (!transport().reopenSilentPorts()) return false;
  sendOperationOpening(true);
  return true;
}

// The warning's first line, when the tool tried something before it.
std::string triedLine() {
  const std::string note = sequencer.reopenTried ? transport().silenceNote() : std::string();
  return note.empty() ? note : note + "\n";
}

void resendStep() {
  if (!waitsForReply() || !ui().statusVisible()) return;
  if (waitsForProgram()) {
    if (programResendDue()) ++counters.retry_count;
  } else if (tagStillQueued()) {
    // Silence counts once the tag has gone out.
  } else if (reopenedOnSilence()) {
    counters.retry_timer = 0;
    counters.retry_count = 0;
  } else if (++counters.retry_timer >= kRetryInterval) {
    counters.retry_timer = 0;
    if (state == STATE_WAIT_GLOBAL_ID) {
      trace("PC: sendGlobalIDRequest for keyboard #" + std::to_string(currentKeyboard) +
            ", state=" + std::to_string(state));
      sendGlobalIDRequest(currentKeyboard);
    } else {
      trace("sendStartTagging(True)");
      sendStartTagging(true);
    }
    ++counters.retry_count;
  }
  if (counters.retry_count > kRetriesBeforeWarning) {
    // A unit that answers with responses that cannot be used is not a cabling fault.
    const std::string unusable = waitsForProgram() ? takeProgramWarning() : std::string();
    if (state == STATE_WAIT_TAG)
      ui().setStatusText(triedLine() +
                         "Check your MIDI connections, make sure your RVQ is on and the output of your MIDI device "
                         "chain is connected to the MIDI-IN of your PC.\nRetrying...");
    else if (!unusable.empty()) ui().setStatusText(unusable + "\nRetrying...");
    else
      ui().setStatusText(triedLine() +
                         "Check your MIDI connections and make sure that your RVQ is turned on!\nRetrying...");
    counters.retry_count = 0;
  }
}

void pauseStep() {
  if (state == STATE_GLOBAL_ID_RECEIVED) state = STATE_RAISE_QUESTION;
  if (state == STATE_RAISE_QUESTION) {
    ++counters.wait_count;
    if (counters.wait_count > kPauseTicks) raiseQuestionBox();
  }
}

void transmitPace() {
  counters.n = (counters.n + 1) % (organOperation == OP_WRITE_CHANGES ? kWritePace : kReadPace);
  if (counters.n == 0) transport().handleTransmitQueue();
}

}  // namespace

void Timer1_Action() {
  const ReentryGuard tick(inTick);
  if (!tick.entered()) return;

  if (!waitsForReply()) counters.retry_count = 0;
  if (state != STATE_WAIT_TAG) sequencer.firstWait = false;
  if (!waitsForProgram()) counters.program_timer = 0;
  entryStep();
  resendStep();
  pauseStep();
  transmitPace();
  if (validMidiSetup()) transport().receiveData();
}

void firstRequestSent() {
  sequencer.firstWait = true;
  sequencer.firstWaitTicks = 0;
  sequencer.reopenTried = false;
  // The tag's re-sends count from its own departure, not from an earlier wait.
  counters.retry_timer = 0;
}

void tagAnswered() { sequencer.firstWait = false; }

const SequencerCounters& sequencerCounters() { return counters; }

bool resultOnShow() {
  return state == STATE_FINISHED || (state == STATE_SHOW_RESULT && counters.lastState != STATE_SHOW_RESULT);
}

void resetSequencerForTests() { sequencer = SequencerState{}; }

}  // namespace rvq
