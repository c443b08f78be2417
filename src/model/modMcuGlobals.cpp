/*
 * Holds the one ModelState instance and resets all of it or part of it.
 */
#include "model/modMcuGlobals.h"

namespace rvq {

ModelState modelState;

void resetGlobals() {
  state = 0;
  midiSetup = false;
  MIDIinDevice = 0;
  MIDIoutDevice = 0;
}

void initMain() { midiSetup = false; }

void resetModelForTests() {
  modelState = ModelState{};
  clearOptionTables();
}

}  // namespace rvq
