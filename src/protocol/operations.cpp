/*
 * Starts and steps the two unit transfers. loadOrgan and writeChanges make sure the MIDI ports are
 * usable, reboot all units and send the ring tag. raiseQuestionBox and checkMidiSetup then act for
 * manual currentKeyboard: a load requests its program image, and a write sends its update and
 * reboot and moves on. organOperation chooses the step, while unitOperation keeps its own record
 * of the running transfer.
 */
#include "protocol/operations.h"

#include "model/modMcuGlobals.h"
#include "model/trace.h"
#include "model/unitConstants.h"
#include "protocol/dispatcher.h"
#include "protocol/modSysex.h"
#include "protocol/seams.h"
#include "protocol/sequencer.h"
#include "protocol/stateValues.h"
#include "protocol/transmitQueue.h"

namespace rvq {
namespace {

constexpr int kAllUnits = 127;
const char* const kMainWindow = "frmMain";

}  // namespace

void loadOrgan() {
  trace("Opening status window from loadOrgan");
  MidiSetupCancelled = false;
  // reopenLostPorts is tried only when the setup is valid; otherwise the dialog is shown.
  if (!validMidiSetup() || !transport().reopenLostPorts()) ui().showMidiSetupDialog();
  // Left with Escape, the dialog may leave the dead ports behind.
  if (MidiSetupCancelled || !transport().reopenLostPorts()) {
    // A cancelled dialog, or ports that still cannot be reopened, ends the load before anything is
    // sent.
    ui().hideStatus();
    return;
  }
  // Each load may show one conversion-error box and the invalid-count line again.
  allowConversionBox();
  unitOperationStarted();
  ui().setStatusTitle("Loading Program Data from RVQ");
  ui().setStatusText("Requesting RVQ Configuration..");
  ui().showStatus();
  ui().hideInstructions();
  sendOperationOpening(false);
  firstRequestSent();
  organOperation = OP_LOAD_ORGAN;
  unitOperation = OP_LOAD_ORGAN;
}

void writeChanges() {
  if (!validMidiSetup() || !transport().reopenLostPorts()) {
    midiSetupParent = kMainWindow;
    ui().showMidiSetupDialog();
    // If the dialog is cancelled or the ports are still lost, the write ends before any state
    // changes.
    if (MidiSetupCancelled || !transport().reopenLostPorts()) return;
  }
  organOperation = OP_WRITE_CHANGES;
  unitOperation = OP_WRITE_CHANGES;
  unitOperationStarted();
  currentKeyboard = 1;
  sendOperationOpening(false);
  firstRequestSent();
  trace("Opening status window from writeChanges");
  ui().setStatusTitle("Writing Program Data to MCU");
  ui().setStatusText("Requesting Configuration..");
  ui().showStatus();
}

void sendOperationOpening(bool quiet) {
  sendMcuReboot(kAllUnits);
  sendStartTagging(quiet);
}

void raiseQuestionBox() {
  ui().setStatusTitle(organOperation == OP_LOAD_ORGAN ? "Loading Program Data from RVQ"
                                                      : "Writing Program Data to RVQ");
  midiSetupParent = kMainWindow;
  checkMidiSetup();
  if (organOperation == OP_LOAD_ORGAN) ui().setStatusText(ui().statusText() + " ok");
}

void checkMidiSetup() {
  // Acts only when midiSetupParent names the main window.
  if (midiSetupParent != kMainWindow) return;
  if (organOperation == OP_LOAD_ORGAN) {
    startProgramImage();
    // memoryValue counts from 1 and blocks from 0, so memoryValue 1 requests block 0 at address 0.
    sendMcuProgramRequest(currentKeyboard, memoryValue - 1);
  } else if (organOperation == OP_WRITE_CHANGES) {
    sendMcuProgramUpdate(currentKeyboard, memoryValue - 1);
    sendMcuReboot(currentKeyboard);
    // With two manuals, finishing manual 2 makes currentKeyboard 3, and pastLastManual ends the
    // write with STATE_FINISHED.
    ++currentKeyboard;
    if (pastLastManual()) {
      state = STATE_FINISHED;
    } else {
      state = STATE_START_SAVE_SEQUENCE;
      ui().setStatusTitle("Write Program Data to MCU");
    }
  }
}

bool unitTransferUnderWay(std::int32_t operation) {
  return (operation == OP_LOAD_ORGAN || operation == OP_WRITE_CHANGES) && state != STATE_IDLE &&
         state != STATE_SHOW_RESULT;
}

// A cancelled file dialog during a load changes organOperation while the
// load still waits, hence its own record of the transfer. In state 11 every
// image has been read; only the reboots are still going out.
bool loadFromUnitsUnfinished() {
  return unitOperation == OP_LOAD_ORGAN && unitTransferUnderWay(unitOperation) && state != STATE_FINISHED;
}

// The limit is the smaller of kManuals and numKeyboards: with numKeyboards 3, currentKeyboard 4 is
// past the last manual.
bool pastLastManual() { return currentKeyboard > kManuals || currentKeyboard > numKeyboards; }

}  // namespace rvq
