/*
 * Tests the piston, shoe and keyboard record types and the slot helpers that index their global
 * arrays. It checks four things: new records start at zero and false, setters store values
 * exactly, changing a piston's group leaves its other fields alone, and slot numbers match the
 * array sizes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "model/modMcuGlobals.h"
#include "model/records.h"

namespace rvq {
namespace {

// The records are const here, so every getter must be callable on a const object. The bank-select
// values are public fields read directly, not through accessors.
TEST(Records, NewRecordsHoldZeroAndFalseEverywhere) {
  const pistonInfo piston;
  EXPECT_EQ(piston.functionGroup(), 0);  // "Unassigned"
  EXPECT_EQ(piston.functionType(), 0);
  EXPECT_EQ(piston.midiChannel(), 0);
  EXPECT_EQ(piston.programNumber(), 0);
  EXPECT_EQ(piston.bankSelMSB, 0);
  EXPECT_EQ(piston.bankSelLSB, 0);
  EXPECT_FALSE(piston.bankSelLSBFlag);
  EXPECT_FALSE(piston.bankSelMSBFlag);
  EXPECT_FALSE(piston.bankSelProgramFlag);

  const shoeInfo shoe;
  EXPECT_EQ(shoe.channel(), 0);
  EXPECT_FALSE(shoe.volumeControl());  // controller 11, "Expression (11)"
  EXPECT_FALSE(shoe.expressionOn());

  const keyboardInfo keyboard;
  EXPECT_EQ(keyboard.channels(), 0);
  EXPECT_EQ(keyboard.archiveInput(), 0);
  EXPECT_EQ(keyboard.archiveChannel(), 0);
  EXPECT_EQ(keyboard.keyboardConfig(), 0);
  EXPECT_EQ(keyboard.analog3Function(), 0);
  EXPECT_EQ(keyboard.velocityOff(), 0);
  EXPECT_EQ(keyboard.pistonsChannel(), 0);
}

TEST(Records, AccessorsStoreAnyValueOfTheTypeUnchangedAndIndependently) {
  // The int32 extremes and -1 show that setters neither clamp nor range-check. For example,
  // functionType keeps INT32_MIN and programNumber keeps -1.
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  pistonInfo piston;
  piston.setFunctionGroup(99);
  piston.setFunctionType(lo);
  piston.setMidiChannel(hi);
  piston.setProgramNumber(-1);
  EXPECT_EQ(piston.functionGroup(), 99);
  EXPECT_EQ(piston.functionType(), lo);
  EXPECT_EQ(piston.midiChannel(), hi);
  EXPECT_EQ(piston.programNumber(), -1);

  shoeInfo shoe;
  shoe.setChannel(255);
  shoe.setVolumeControl(true);
  EXPECT_EQ(shoe.channel(), 255);
  EXPECT_TRUE(shoe.volumeControl());
  // Turning volumeControl on must leave expressionOn false, so the two flags are stored
  // separately.
  EXPECT_FALSE(shoe.expressionOn());
  shoe.setExpressionOn(true);
  EXPECT_TRUE(shoe.expressionOn());

  keyboardInfo keyboard;
  keyboard.setChannels(0xFFFF);
  keyboard.setArchiveInput(3);
  keyboard.setArchiveChannel(16);
  keyboard.setKeyboardConfig(0xA5);
  keyboard.setAnalog3Function(2);
  keyboard.setVelocityOff(0x8001);
  keyboard.setPistonsChannel(15);
  EXPECT_EQ(keyboard.channels(), 0xFFFF);
  EXPECT_EQ(keyboard.archiveInput(), 3);
  EXPECT_EQ(keyboard.archiveChannel(), 16);
  EXPECT_EQ(keyboard.keyboardConfig(), 0xA5);
  EXPECT_EQ(keyboard.analog3Function(), 2);
  EXPECT_EQ(keyboard.velocityOff(), 0x8001);
  EXPECT_EQ(keyboard.pistonsChannel(), 15);
}

TEST(Records, ChangingTheGroupKeepsTheBankSelectFields) {
  pistonInfo piston;
  piston.setFunctionGroup(9);  // Bank Select
  piston.bankSelMSB = 12;
  piston.bankSelLSB = 127;
  piston.bankSelLSBFlag = true;
  piston.bankSelMSBFlag = false;
  piston.bankSelProgramFlag = true;
  piston.setProgramNumber(64);
  // Moving from group 9 to group 7 must not clear anything. All bank-select values, all three
  // flags and the program number should be exactly as set before.
  piston.setFunctionGroup(7);  // Program Change
  EXPECT_EQ(piston.bankSelMSB, 12);
  EXPECT_EQ(piston.bankSelLSB, 127);
  EXPECT_TRUE(piston.bankSelLSBFlag);
  EXPECT_FALSE(piston.bankSelMSBFlag);
  EXPECT_TRUE(piston.bankSelProgramFlag);
  EXPECT_EQ(piston.programNumber(), 64);
}

TEST(Records, SlotsAndArrayBounds) {
  // Piston slots work out as first argument × 20 + second. So 2×20+19 = 59, and 4×20+19 = 99 is
  // the last index of the 100-entry pistonArray.
  EXPECT_EQ(pistonSlot(2, 19), 59);
  EXPECT_EQ(pistonSlot(1, 0), 20);  // first piston of manual number 2
  EXPECT_EQ(pistonSlot(4, 19), 99);
  // Channel slots work out as first argument × 16 + second. So 4×16+15 = 79 is the last index of
  // the 80-entry shoeArray.
  EXPECT_EQ(channelSlot(4, 15), 79);
  EXPECT_EQ(channelSlot(1, 0), 16);

  EXPECT_EQ(keyboardArray.size(), 5u);
  EXPECT_EQ(pistonArray.size(), 100u);
  EXPECT_EQ(shoeArray.size(), 80u);
  EXPECT_EQ(transposeArray.size(), 81u);
  EXPECT_EQ(velocityArray.size(), 81u);
  // The slot past the last record is never a record.
  EXPECT_THROW((void)keyboardArray.at(5), std::out_of_range);
  // These checks use at() because it bounds-checks and throws std::out_of_range, while operator[]
  // does no check.
  EXPECT_THROW((void)pistonArray.at(100), std::out_of_range);
  EXPECT_THROW((void)shoeArray.at(80), std::out_of_range);
}

}  // namespace
}  // namespace rvq
