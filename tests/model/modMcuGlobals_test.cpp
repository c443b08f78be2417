/*
 * Checks the model's global values: that resetModelForTests puts every global back to its start
 * value, even after each one has been changed and the option tables built, and how much
 * resetGlobals and initMain set back. The fixture resets before and after each test, so no value
 * carries from one test into the next. expectStartValues is the one list of start values that the
 * first two tests compare against.
 */
#include <gtest/gtest.h>

#include "model/modMcuGlobals.h"
#include "model/optionTables.h"

namespace rvq {
namespace {

class GlobalsTest : public ::testing::Test {
 protected:
  // Resetting in both SetUp and TearDown means a test starts from start values whatever ran before
  // it, and leaves none of its changes to later tests that use the same globals.
  void SetUp() override { resetModelForTests(); }
  void TearDown() override { resetModelForTests(); }
};

// Not every start value is zero: currentKeyboard starts at 1.
void expectStartValues() {
  EXPECT_EQ(state, 0);
  EXPECT_EQ(organOperation, 0);
  EXPECT_EQ(currentKeyboard, 1);
  EXPECT_EQ(numKeyboards, 0);
  EXPECT_EQ(currentDivision, 0);
  EXPECT_EQ(memoryValue, 0);
  EXPECT_FALSE(midiSetup);
  EXPECT_EQ(MIDIinDevice, 0);
  EXPECT_EQ(MIDIoutDevice, 0);
  EXPECT_EQ(MIDIinDeviceName, "");
  EXPECT_EQ(MIDIoutDeviceName, "");
  EXPECT_EQ(midiSetupParent, "");
  EXPECT_FALSE(MidiSetupCancelled);
  EXPECT_EQ(version, "");
  EXPECT_EQ(mcuGuardWord, 0);
  EXPECT_EQ(currentFileName, "");
  EXPECT_EQ(partialProgramMessage, "");
  EXPECT_EQ(ProgramMessageSize, 0.0);
  EXPECT_EQ(ExpectedMessageSize, 0.0);
  EXPECT_FALSE(notFirstTime);
  for (const auto& piston : pistonArray) {
    EXPECT_EQ(piston.functionGroup(), 0);
    EXPECT_EQ(piston.midiChannel(), 0);
    EXPECT_FALSE(piston.bankSelProgramFlag);
  }
  for (const auto& keyboard : keyboardArray) EXPECT_EQ(keyboard.channels(), 0);
  for (const auto& shoe : shoeArray) EXPECT_FALSE(shoe.expressionOn());
  for (auto byte : transposeArray) EXPECT_EQ(byte, 0);
  for (auto byte : velocityArray) EXPECT_EQ(byte, 0);
  // Only a sample of the option lists is checked, each one that buildOptionTables fills, so an
  // empty list here shows that the built tables were cleared.
  EXPECT_TRUE(pistonFunctions.empty());
  EXPECT_TRUE(functionTypes[8].empty());
  EXPECT_TRUE(subMenuChoices[5].empty());
  EXPECT_TRUE(functionTypes2[14].empty());
}

TEST_F(GlobalsTest, StartValuesBeforeStartUp) { expectStartValues(); }

TEST_F(GlobalsTest, ResetForTestsRestoresEveryItemAfterALoad) {
  state = 27;
  organOperation = 2;
  currentKeyboard = 4;
  numKeyboards = 3;
  currentDivision = 2;
  memoryValue = 1;
  midiSetup = true;
  MIDIinDevice = 2;
  MIDIoutDevice = 1;
  MIDIinDeviceName = "2";
  MIDIoutDeviceName = "1";
  midiSetupParent = "frmMain";
  MidiSetupCancelled = true;
  version = "3.21";
  mcuGuardWord = 0x5A;
  currentFileName = "data.rvq";
  partialProgramMessage = std::string(128, '\x7f');
  ProgramMessageSize = 128;
  ExpectedMessageSize = 256;
  notFirstTime = true;
  pistonArray[pistonSlot(4, 19)].setFunctionGroup(14);
  pistonArray[0].bankSelProgramFlag = true;
  keyboardArray[4].setChannels(0x8001);
  shoeArray[79].setExpressionOn(true);
  transposeArray.fill(36);
  velocityArray[80] = 200;
  // This fills the lists that expectStartValues requires to be empty, so the reset below must
  // clear them as well as the plain values.
  buildOptionTables();

  resetModelForTests();
  expectStartValues();
}

TEST_F(GlobalsTest, ResetGlobalsClearsTheTransferButKeepsTheRememberedDevices) {
  state = 42;
  organOperation = 1;
  midiSetup = true;
  MIDIinDevice = 3;
  MIDIoutDevice = 2;
  MIDIinDeviceName = "3";
  MIDIoutDeviceName = "2";
  pistonArray[5].setFunctionGroup(7);

  // resetGlobals clears the state, midiSetup and the device numbers, but keeps the remembered
  // device names and the piston settings.
  resetGlobals();
  EXPECT_EQ(state, 0);
  EXPECT_FALSE(midiSetup);
  EXPECT_EQ(MIDIinDevice, 0);
  EXPECT_EQ(MIDIoutDevice, 0);
  EXPECT_EQ(MIDIinDeviceName, "3");
  EXPECT_EQ(MIDIoutDeviceName, "2");
  EXPECT_EQ(organOperation, 1);  // never set back
  EXPECT_EQ(pistonArray[5].functionGroup(), 7);
}

TEST_F(GlobalsTest, InitMainClearsOnlyMidiSetup) {
  midiSetup = true;
  state = 11;
  MIDIinDevice = 1;
  // Only midiSetup changes; state and the device number keep the values set just above.
  initMain();
  EXPECT_FALSE(midiSetup);
  EXPECT_EQ(state, 11);
  EXPECT_EQ(MIDIinDevice, 1);
}

}  // namespace
}  // namespace rvq
