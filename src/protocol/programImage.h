#pragma once
// The 256-byte program image: the configuration block of one manual, the same
// bytes on the wire (four program updates / responses) and in a configuration
// file line. composeVqConfig writes it from the records of one manual;
// handleMcuProgram reads it back into those of manual `currentKeyboard`.
//
// Layout (offsets 0..255; bytes marked "-" are never written, the callers
// pre-fill them with FF):
//     0      guard byte             2-9     shoe nibbles, two channels a byte
//    10-25   key offsets (+36)      26      archive: (ch-1)<<4 | input<<2
//    27-28   channels in use        29-30   velocity off flags
//    31      analog3Function|0x80   32      0x80 + pistonsChannel
//    36      keyboardConfig         50-89   bank-select MSB slots, 2 per piston
//    98-137  bank-select LSB slots  192-207 velocity bytes
//   208-209  60 00                  210-249 piston codes, 2 per piston
//   250-251  60 01                  1, 33-35, 37-49, 90-97, 138-191, 252-255: -
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/pistonCodes.h"

namespace rvq {

inline constexpr std::size_t kProgramImageSize = 256;
// Image bytes in one program update or one program response.
inline constexpr std::size_t kProgramSliceSize = 64;

// Guard byte at offset 0. The writer stores the second value exactly when
// the unit reported the first one as its guard word in its identity reply,
// and the first value otherwise (also before any reply: mcuGuardWord 0), so
// a unit sees its guard flip with every block written to it. Both are 7-bit
// so that a unit can report either in a SysEx data byte; the first is not 0
// because 0 means "no identity reply yet". The second is the first's 7-bit
// complement.
inline constexpr std::uint8_t kFirstGuardValue = 0x55;
inline constexpr std::uint8_t kSecondGuardValue = 0x2A;

// Writes the image of manual `keyboard` (1..5) into `image`, in place, from
// the records of that manual, with the guard byte for the unit's reported
// `guardWord` (mcuGuardWord). Only the bytes of the layout above are written
// (bytes 0..251 at most); everything else keeps what the caller put there,
// which should be FF. A buffer shorter than 256 bytes is first padded with FF
// to 256; with `keyboard` outside 1..5 nothing is written. Changes no record
// and no global.
void composeVqConfig(std::string& image, std::int32_t keyboard, std::uint8_t guardWord);

// Reads an image into the records of manual `currentKeyboard` (1..5): its
// division record, its 16 channel slots and its 20 pistons. Offsets beyond
// the end of a short image read as FF. With `currentKeyboard` outside 1..5
// nothing is changed.
void handleMcuProgram(const std::string& image);

}  // namespace rvq
