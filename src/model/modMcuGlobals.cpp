#include "model/modMcuGlobals.h"

namespace rvq {

std::int32_t state = 0;
std::int32_t organOperation = 0;
std::int32_t currentKeyboard = 1;
std::int32_t numKeyboards = 0;
std::int32_t currentDivision = 0;
std::int32_t memoryValue = 0;

bool midiSetup = false;
std::int32_t MIDIinDevice = 0;
std::int32_t MIDIoutDevice = 0;
std::string MIDIinDeviceName;
std::string MIDIoutDeviceName;
std::string midiSetupParent;
bool MidiSetupCancelled = false;

std::string version;
std::uint8_t mcuGuardWord = 0;

std::string currentFileName;
std::string partialProgramMessage;
double ProgramMessageSize = 0;
double ExpectedMessageSize = 0;

std::array<keyboardInfo, kManuals> keyboardArray{};
std::array<pistonInfo, kPistonCount> pistonArray{};
std::array<shoeInfo, kChannelSlots> shoeArray{};
std::array<std::uint8_t, kByteTableSize> transposeArray{};
std::array<std::uint8_t, kByteTableSize> velocityArray{};

bool notFirstTime = false;

void resetGlobals() {
  state = 0;
  midiSetup = false;
  MIDIinDevice = 0;
  MIDIoutDevice = 0;
}

void initMain() { midiSetup = false; }

void resetModelForTests() {
  state = 0;
  organOperation = 0;
  currentKeyboard = 1;
  numKeyboards = 0;
  currentDivision = 0;
  memoryValue = 0;
  midiSetup = false;
  MIDIinDevice = 0;
  MIDIoutDevice = 0;
  MIDIinDeviceName.clear();
  MIDIoutDeviceName.clear();
  midiSetupParent.clear();
  MidiSetupCancelled = false;
  version.clear();
  mcuGuardWord = 0;
  currentFileName.clear();
  partialProgramMessage.clear();
  ProgramMessageSize = 0;
  ExpectedMessageSize = 0;
  keyboardArray.fill(keyboardInfo{});
  pistonArray.fill(pistonInfo{});
  shoeArray.fill(shoeInfo{});
  transposeArray.fill(0);
  velocityArray.fill(0);
  notFirstTime = false;
  clearOptionTables();
}

}  // namespace rvq
