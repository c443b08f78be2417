#pragma once
// Facts of the RVQ unit and its messages, written once for every layer.
#include <cstdint>

namespace rvq {

inline constexpr int kManuals = 5;               // one unit per manual, manuals 0..4
inline constexpr int kPistonsPerManual = 20;     // pistons 0..19 per manual
inline constexpr int kChannelsPerDivision = 16;  // MIDI channels 1..16 as 0..15

// What a piston does: its row in the piston function list (and the panel of
// the piston dialog), plus the TZ-620 stop control, which has no row. What
// the tool knows of each group stands in the rows of model/pistonGroups.h.
enum PistonGroup : std::int32_t {
  kUnassigned = 0,
  kAhlbornCoupler = 1,
  kAhlbornTremulant = 2,
  kAhlbornCancel = 3,
  kAhlbornGeneral = 4,
  kAhlbornSet = 5,
  kAhlbornSfz = 6,
  kProgramChange = 7,
  kVarnu = 8,
  kBankSelect = 9,
  kTz620Tremulant = 10,
  kTz620Cancel = 11,
  kNoteOnOff = 12,
  kAllNotesOff = 13,
  kOstrel = 14,
  kTz620StopControl = 99,
};

// SysEx status bytes.
inline constexpr std::uint8_t kSysexStart = 0xF0;
inline constexpr std::uint8_t kSysexEnd = 0xF7;

// The reference value handed to the MIDI module with the client and with
// every send; nothing reads it back.
inline constexpr std::int32_t kMidiRefCon = 12345;

}  // namespace rvq
