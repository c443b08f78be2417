#pragma once
// The program image of manual 1 with start-up records, worked out by hand
// from the image layout: hex text, one row of 16 bytes per line, each byte
// followed by a space (the form the configuration file writes).
#include <string_view>

namespace rvq::test {

inline constexpr std::string_view kStartupImageManual1 =
    "55 ff 88 88 88 88 88 88 88 88 24 24 24 24 24 24 "   //   0: guard, shoe nibbles, key offsets
    "24 24 24 24 24 24 24 24 24 24 f0 00 00 00 00 80 "   //  16: archive (channel 0 -> F), channels, vel off, analog 3
    "80 ff ff ff 00 ff ff ff ff ff ff ff ff ff ff ff "   //  32: pistons channel, keyboardConfig
    "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff "   //  48: no bank-select slots
    "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff "
    "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff "
    "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff "
    "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff "
    "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff "
    "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff "
    "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff "
    "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "   // 192: velocities
    "60 00 ff ff ff ff ff ff ff ff ff ff ff ff ff ff "   // 208: 60 00, piston codes all unassigned
    "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff "
    "ff ff ff ff ff ff ff ff ff ff 60 01 ff ff ff ff ";  // 250: 60 01

}  // namespace rvq::test
