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

// Operation state.
extern std::int32_t state;            // step of the running operation; 0 = idle
extern std::int32_t organOperation;   // last operation started (never set back to 0)
extern std::int32_t currentKeyboard;  // 1-based manual being transferred; line counter of a file
extern std::int32_t numKeyboards;     // manuals found in the ring or read from a file
extern std::int32_t currentDivision;  // 0-based manual being edited
extern std::int32_t memoryValue;      // 1-based memory block of transfers; 1 from initApp on

// MIDI device choice.
extern bool midiSetup;                  // the transmit queue's marker row has been queued
extern std::int32_t MIDIinDevice;       // chosen row of the device dialog's input list; 0 = none
extern std::int32_t MIDIoutDevice;      // chosen row of the output list; 0 = none
extern std::string MIDIinDeviceName;    // remembered input row as decimal text (preferences file)
extern std::string MIDIoutDeviceName;   // remembered output row as decimal text
extern std::string midiSetupParent;     // window that asked for the MIDI set-up ("frmMain")
extern bool MidiSetupCancelled;         // the last device dialog ended with Cancel

// Last identity reply.
extern std::string version;          // firmware version text
extern std::uint8_t mcuGuardWord;    // guard value the unit reported

// Transfer scratch.
extern std::string currentFileName;         // configuration file last opened
extern std::string partialProgramMessage;   // unpacked program data received so far (one char per byte)
extern double ProgramMessageSize;           // length of partialProgramMessage after the last append
extern double ExpectedMessageSize;          // 256 once a program request was sent

// Records. Sizes are the slots in use; at() rejects the unused last slot
// of the original layout (keyboard 5, piston 100, shoe 80).
extern std::array<keyboardInfo, kManuals> keyboardArray;       // division 0..4
extern std::array<pistonInfo, kPistonCount> pistonArray;       // manual*20 + piston, 0..99
extern std::array<shoeInfo, kChannelSlots> shoeArray;          // division*16 + channel, 0..79

// Per-channel byte tables, indexed by channel slot; entry 80 exists but is never used.
inline constexpr int kByteTableSize = kChannelSlots + 1;  // 81
inline constexpr std::uint8_t kNoKeyOffset = 36;
extern std::array<std::uint8_t, kByteTableSize> transposeArray;  // key offset + 36
extern std::array<std::uint8_t, kByteTableSize> velocityArray;   // bit 7 velocity sensing, low 7 bits velocity

// initApp's once-only flag. It lives here only so resetModelForTests can
// clear it; nothing but initApp reads or writes it.
extern bool notFirstTime;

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
