#pragma once
// Global state of the model for the whole run: the running operation, the
// manual being transferred or edited, the MIDI device choice, the last
// identity reply, the configuration records and the per-channel byte tables.
// Read and written only on the user-interface thread.
#include <array>
#include <cstdint>
#include <string>

#include "model/optionTables.h"
#include "model/records.h"

namespace rvq {

// Per-channel byte tables, indexed by channel slot; entry 80 exists but is never used.
inline constexpr int kByteTableSize = kChannelSlots + 1;  // 81
inline constexpr std::uint8_t kNoKeyOffset = 36;

// All of it in one place, each with its value before start-up, so that a
// reset is one assignment and no field can be forgotten. The names below
// are references into the one instance.
struct ModelState {
  // Operation state.
  std::int32_t state = 0;            // step of the running operation; 0 = idle
  std::int32_t organOperation = 0;   // last operation started (never set back to 0)
  std::int32_t unitOperation = 0;    // last transfer with the units started; file commands leave it
  std::int32_t currentKeyboard = 1;  // 1-based manual being transferred; line counter of a file
  std::int32_t numKeyboards = 0;     // manuals found in the ring or read from a file
  std::int32_t currentDivision = 0;  // 0-based manual being edited
  std::int32_t memoryValue = 0;      // 1-based memory block of transfers; 1 from initApp on

  // MIDI device choice.
  bool midiSetup = false;           // the transmit queue's marker row has been queued
  std::int32_t MIDIinDevice = 0;    // chosen row of the device dialog's input list; 0 = none
  std::int32_t MIDIoutDevice = 0;   // chosen row of the output list; 0 = none
  std::string MIDIinDeviceName;     // remembered input row as decimal text (preferences file)
  std::string MIDIoutDeviceName;    // remembered output row as decimal text
  std::string midiSetupParent;      // window that asked for the MIDI set-up ("frmMain")
  bool MidiSetupCancelled = false;  // the last device dialog ended with Cancel

  // Last identity reply.
  std::string version;            // firmware version text
  std::uint8_t mcuGuardWord = 0;  // guard value the unit reported

  // Transfer scratch.
  std::string currentFileName;        // configuration file last opened
  std::string currentFileNote;        // what its result text adds: lines of it not read
  std::string saveNote;               // what a save could not give the new file, shown with its result
  std::string partialProgramMessage;  // unpacked program data received so far (one char per byte)
  double ProgramMessageSize = 0;      // length of partialProgramMessage after the last append
  double ExpectedMessageSize = 0;     // 256 once a program request was sent

  // Records. Sizes are the slots in use; at() rejects the unused last slot
  // of the original layout (keyboard 5, piston 100, shoe 80).
  std::array<keyboardInfo, kManuals> keyboardArray{};  // division 0..4
  std::array<pistonInfo, kPistonCount> pistonArray{};  // manual*20 + piston, 0..99
  std::array<shoeInfo, kChannelSlots> shoeArray{};     // division*16 + channel, 0..79

  std::array<std::uint8_t, kByteTableSize> transposeArray{};  // key offset + 36
  std::array<std::uint8_t, kByteTableSize> velocityArray{};   // bit 7 velocity sensing, low 7 bits velocity

  // initApp's once-only flag: here so that one reset re-arms it too.
  bool notFirstTime = false;
};
extern ModelState modelState;

inline auto& state = modelState.state;
inline auto& organOperation = modelState.organOperation;
inline auto& unitOperation = modelState.unitOperation;
inline auto& currentKeyboard = modelState.currentKeyboard;
inline auto& numKeyboards = modelState.numKeyboards;
inline auto& currentDivision = modelState.currentDivision;
inline auto& memoryValue = modelState.memoryValue;
inline auto& midiSetup = modelState.midiSetup;
inline auto& MIDIinDevice = modelState.MIDIinDevice;
inline auto& MIDIoutDevice = modelState.MIDIoutDevice;
inline auto& MIDIinDeviceName = modelState.MIDIinDeviceName;
inline auto& MIDIoutDeviceName = modelState.MIDIoutDeviceName;
inline auto& midiSetupParent = modelState.midiSetupParent;
inline auto& MidiSetupCancelled = modelState.MidiSetupCancelled;
inline auto& version = modelState.version;
inline auto& mcuGuardWord = modelState.mcuGuardWord;
inline auto& currentFileName = modelState.currentFileName;
inline auto& currentFileNote = modelState.currentFileNote;
inline auto& saveNote = modelState.saveNote;
inline auto& partialProgramMessage = modelState.partialProgramMessage;
inline auto& ProgramMessageSize = modelState.ProgramMessageSize;
inline auto& ExpectedMessageSize = modelState.ExpectedMessageSize;
inline auto& keyboardArray = modelState.keyboardArray;
inline auto& pistonArray = modelState.pistonArray;
inline auto& shoeArray = modelState.shoeArray;
inline auto& transposeArray = modelState.transposeArray;
inline auto& velocityArray = modelState.velocityArray;
inline auto& notFirstTime = modelState.notFirstTime;

// Sets state to idle, clears midiSetup and both chosen device rows. The
// remembered device texts stay.
void resetGlobals();
// Clears midiSetup.
void initMain();

// Reads the preferences file into MIDIinDeviceName and MIDIoutDeviceName
// (defined with the preferences file code).
void loadMcuIniFile();

// Tests only: puts every global, record, byte table and option table back
// to its value before start-up (as if initApp had never run).
void resetModelForTests();

}  // namespace rvq
