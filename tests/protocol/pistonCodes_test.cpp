// The table of piston codes, read both ways.
#include "protocol/pistonCodes.h"

#include <gtest/gtest.h>

#include <string>

#include "model/pistonGroups.h"

namespace rvq {
namespace {

std::string where(const PistonCodeRow& row, int second) {
  return "group " + std::to_string(row.group) + ", code " + std::to_string(row.kind) + "x " + std::to_string(second);
}

// Every code a row reads gives a record that writes the same two bytes again
// (a fixed code writes its one byte of the range).
TEST(PistonCodesTest, EveryCodeOfEveryRowReadsBackAndWritesAgain) {
  for (const PistonCodeRow& row : kPistonCodes) {
    if (row.use != CodeUse::Both) continue;
    for (int second = row.low; second <= row.high; ++second) {
      SCOPED_TRACE(where(row, second));
      const int first = row.kind << 4 | 0x5;  // channel 6, or NUM row 5
      const DecodedPiston read = decodePistonCode(first, second);
      EXPECT_EQ(read.group, row.group);
      EXPECT_EQ(read.channel, row.kind == 0x9 ? 5 : 6);
      pistonInfo piston;
      piston.setFunctionGroup(read.group);
      piston.setMidiChannel(read.channel);
      piston.setFunctionType(read.param);
      piston.setProgramNumber(read.param);
      piston.bankSelProgramFlag = read.flag;
      const PistonCode written = encodePistonCode(piston);
      EXPECT_EQ(written.first & 0xFF, first);
      EXPECT_EQ(written.second & 0xFF, row.value == CodeValue::Fixed ? row.bias : second);
    }
  }
}

// No code is read by two groups; only the rows that give no group (the
// channel of an unknown Ahlborn or TZ-620 code) take what the others leave.
TEST(PistonCodesTest, NoCodeBelongsToTwoGroups) {
  for (int kind = 0; kind < 16; ++kind) {
    for (int second = 0; second < 256; ++second) {
      int readers = 0;
      for (const PistonCodeRow& row : kPistonCodes) {
        if (row.use != CodeUse::WriteOnly && row.group != kUnassigned && row.kind == kind && second >= row.low &&
            second <= row.high) {
          ++readers;
        }
      }
      EXPECT_LE(readers, 1) << kind << "x " << second;
    }
  }
}

// Every group of the function list but Unassigned has a code to write.
TEST(PistonCodesTest, EveryListedGroupHasACode) {
  for (int g = kUnassigned + 1; g <= kLastListedGroup; ++g) {
    bool writes = false;
    for (const PistonCodeRow& row : kPistonCodes) writes = writes || (row.group == g && row.use != CodeUse::ReadOnly);
    EXPECT_TRUE(writes) << g;
  }
}

}  // namespace
}  // namespace rvq
