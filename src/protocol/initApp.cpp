/*
 * Resets the model once per run: the option tables, every piston, keyboard and shoe record, the
 * transpose and velocity tables, the message catalogue through init_PWF, the transfer start
 * values, and finally the preferences file.
 */
#include "protocol/initApp.h"

#include <string>

#include "model/modMcuGlobals.h"
#include "model/optionTables.h"
#include "model/prefHandler.h"
#include "model/records.h"
#include "model/trace.h"
#include "protocol/modSysex.h"
#include "protocol/stateValues.h"

namespace rvq {

void initApp() {
  if (notFirstTime) return;
  // Set before the work, so later calls return at once until rearmInitAppForTests clears it.
  notFirstTime = true;

  trace("############### INIT APP ##################");
  state = STATE_IDLE;

  buildOptionTables();

  trace("RVQ/initApp(): Pistons x Manuals: " + std::to_string(kPistonsPerManual) + "x" + std::to_string(kManuals));

  for (auto& piston : pistonArray) {
    piston = pistonInfo{};
    piston.setFunctionGroup(0);
  }
  for (auto& keyboard : keyboardArray) keyboard = keyboardInfo{};

  transposeArray.fill(0);
  velocityArray.fill(0);
  // The whole table is zero-filled first; slots below kChannelSlots then hold kNoKeyOffset
  // instead.
  for (int slot = 0; slot < kChannelSlots; ++slot) transposeArray[slot] = kNoKeyOffset;

  for (int d = 0; d < kManuals; ++d) {
    keyboardArray[d].setChannels(0);
    for (int c = 0; c < kChannelsPerDivision; ++c) {
      shoeInfo& shoe = shoeArray[channelSlot(d, c)];
      shoe = shoeInfo{};
      shoe.setExpressionOn(false);
      shoe.setChannel(0);
    }
  }

  init_PWF();

  midiSetup = false;
  memoryValue = 1;

  loadMcuIniFile();
}

void rearmInitAppForTests() { notFirstTime = false; }

}  // namespace rvq
