#pragma once
// The two code bytes of a piston in the program image, from one table of
// codes read both ways. The first byte is a kind in its high nibble and the
// MIDI channel in its low nibble; the second byte is the group's value.
#include <cstdint>

#include "model/records.h"
#include "model/unitConstants.h"

namespace rvq {

// Where the second byte's value comes from.
enum class CodeValue : std::uint8_t {
  Type,     // functionType + bias
  Program,  // programNumber + bias
  Fixed,    // the byte `bias` itself; reads back as 0
};

// Which way a row is used.
enum class CodeUse : std::uint8_t {
  Both,
  WriteOnly,  // never matches a code read back
  ReadOnly,   // a code of this kind that names no group still gives its channel
};

// When a row applies by the record's bankSelProgramFlag.
enum class CodeFlag : std::uint8_t { Any, Clear, Set };

struct PistonCodeRow {
  PistonGroup group;
  int kind;         // high nibble of the first byte
  int channelBias;  // low nibble = midiChannel + channelBias
  CodeValue value;
  int low;   // the second bytes low..high read back as this row, with the value
  int high;  // second byte - bias
  int bias;
  CodeUse use = CodeUse::Both;
  CodeFlag flag = CodeFlag::Any;  // Set: read back with the flag set
};

inline constexpr int kAhlbornKind = 0x0;

// A row that a group's value is outside of writes the value of the group's
// last row that fits its flag, so every record gives the bytes it always gave.
// clang-format off
inline constexpr PistonCodeRow kPistonCodes[] = {
    {kAhlbornCoupler,   kAhlbornKind, -1, CodeValue::Type,  0x04, 0x05, 4},
    {kAhlbornCoupler,   kAhlbornKind, -1, CodeValue::Type,  0x10, 0x10, 14},
    {kAhlbornCoupler,   kAhlbornKind, -1, CodeValue::Type,  0x17, 0x19, 20},
    {kAhlbornCoupler,   kAhlbornKind, -1, CodeValue::Fixed, 0x00, 0x00, 0x00, CodeUse::WriteOnly},  // no such row
    {kAhlbornTremulant, kAhlbornKind, -1, CodeValue::Type,  0x57, 0x59, 87},
    {kAhlbornCancel,    kAhlbornKind, -1, CodeValue::Type,  0xA0, 0xA0, 0xA0},
    {kAhlbornCancel,    kAhlbornKind, -1, CodeValue::Type,  0x5A, 0x5C, 89},
    {kAhlbornGeneral,   kAhlbornKind, -1, CodeValue::Type,  0x81, 0x9E, 129},
    {kAhlbornSet,       kAhlbornKind, -1, CodeValue::Fixed, 0x5E, 0x5E, 0x5E},
    {kAhlbornSfz,       kAhlbornKind, -1, CodeValue::Fixed, 0x5F, 0x5F, 0x5F},
    {kUnassigned,       kAhlbornKind, -1, CodeValue::Fixed, 0x00, 0xFF, 0, CodeUse::ReadOnly},
    {kProgramChange,    0x1, -1, CodeValue::Program, 0x00, 0x7F, -1},
    // Bank Select sends its program change as a Program Change piston would; its slots go elsewhere.
    {kBankSelect,       0x1, -1, CodeValue::Program, 0x00, 0x7F, -1, CodeUse::WriteOnly, CodeFlag::Set},
    {kVarnu,            0x2, -1, CodeValue::Type,    0x00, 0xFF, 36},
    {kNoteOnOff,        0x7, -1, CodeValue::Program, 0x00, 0x7F, -1},
    {kAllNotesOff,      0x7, -1, CodeValue::Fixed,   0x80, 0xBF, 0x80, CodeUse::Both, CodeFlag::Clear},
    {kAllNotesOff,      0x7, -1, CodeValue::Fixed,   0xC0, 0xFF, 0xC0, CodeUse::Both, CodeFlag::Set},  // all channels
    {kTz620Cancel,      0x8, -1, CodeValue::Fixed,   0x00, 0x00, 0x00},
    {kTz620Tremulant,   0x8, -1, CodeValue::Program, 0x81, 0xFF, 128},
    // Stop controls: a low nibble of 1..12 in the rows 1..7.
    {kTz620StopControl, 0x8, -1, CodeValue::Type,    0x11, 0x1C, 0},
    {kTz620StopControl, 0x8, -1, CodeValue::Type,    0x21, 0x2C, 0},
    {kTz620StopControl, 0x8, -1, CodeValue::Type,    0x31, 0x3C, 0},
    {kTz620StopControl, 0x8, -1, CodeValue::Type,    0x41, 0x4C, 0},
    {kTz620StopControl, 0x8, -1, CodeValue::Type,    0x51, 0x5C, 0},
    {kTz620StopControl, 0x8, -1, CodeValue::Type,    0x61, 0x6C, 0},
    {kTz620StopControl, 0x8, -1, CodeValue::Type,    0x71, 0x7C, 0},
    {kUnassigned,       0x8, -1, CodeValue::Fixed,   0x00, 0xFF, 0, CodeUse::ReadOnly},
    {kOstrel,           0x9,  0, CodeValue::Type,    0x00, 0xFF, 0},  // midiChannel holds the NUM row itself
};
// clang-format on

// The two bytes as computed; the image keeps their low 8 bits. A record
// that has no code (unassigned, a group no row has, a Bank Select without
// its program change) gives FF FF.
struct PistonCode {
  std::int32_t first = 0xFF;
  std::int32_t second = 0xFF;
};
PistonCode encodePistonCode(const pistonInfo& piston);

// What two code bytes say; a code no row reads gives kUnassigned, channel 0.
// `param` is both the functionType and the programNumber of the record.
struct DecodedPiston {
  std::int32_t group = kUnassigned;
  std::int32_t channel = 0;
  std::int32_t param = 0;
  bool flag = false;  // bankSelProgramFlag: all channels
};
DecodedPiston decodePistonCode(int first, int second);

// Ahlborn function code (the second byte of kind 0) -> piston function group
// (1..6) and row of that group's option list. Codes outside the table leave
// both unchanged.
void findAhlbornFunction(std::uint8_t code, std::int32_t& group, std::int32_t& type);

}  // namespace rvq
