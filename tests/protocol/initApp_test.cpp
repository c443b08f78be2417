// One-time initialisation of the model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/initApp.h"
#include "model/modMcuGlobals.h"
#include "model/optionTables.h"
#include "model/prefHandler.h"
#include "protocol/modSysex.h"
#include "protocol/stateValues.h"
#include "support/private_home.h"
#include "support/trace_capture.h"

namespace rvq {
namespace {

// Each test gets its own empty home, so the preferences file is its own.
class InitApp : public ::testing::Test {
 protected:
  // Each test's first initApp call must run the whole body, so this reset must arm the guard again
  // as well as clear the records.
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    resetModelForTests();
  }
  void TearDown() override { resetModelForTests(); }

  test::PrivateHome home_;
};

// Compared whole: a run of the body gives exactly these three lines, in this order.
const std::vector<std::string> kStartTraces = {
    "############### INIT APP ##################",
    "RVQ/initApp(): Pistons x Manuals: 20x5",
    "Reading INI file",
};

// After values a load would set, a second call must trace nothing and change nothing: the guard
// skips the whole body, not only its tracing.
TEST_F(InitApp, RunsItsBodyOnceWithItsTraceLinesInOrder) {
  {
    test::TraceCapture traces;
    initApp();
    EXPECT_EQ(traces.lines, kStartTraces);
  }
  // A load changes things; a second call must leave them as they are.
  state = STATE_WAIT_PROGRAM;
  midiSetup = true;
  memoryValue = 3;
  pistonArray[7].setFunctionGroup(5);
  keyboardArray[2].setChannels(0x0003);
  transposeArray[17] = 40;
  velocityArray[17] = 0x85;
  shoeArray[17].setExpressionOn(true);
  MIDIinDeviceName = "2";
  {
    test::TraceCapture traces;
    initApp();
    EXPECT_TRUE(traces.lines.empty());
  }
  EXPECT_EQ(state, STATE_WAIT_PROGRAM);
  EXPECT_TRUE(midiSetup);
  EXPECT_EQ(memoryValue, 3);
  EXPECT_EQ(pistonArray[7].functionGroup(), 5);
  EXPECT_EQ(keyboardArray[2].channels(), 0x0003);
  EXPECT_EQ(transposeArray[17], 40);
  EXPECT_EQ(velocityArray[17], 0x85);
  EXPECT_TRUE(shoeArray[17].expressionOn());
  EXPECT_EQ(MIDIinDeviceName, "2");
}

// Each record first holds a value unlike its start value, so each check below proves initApp wrote
// it.
TEST_F(InitApp, GivesEveryRecordItsStartValue) {
  // Leftovers that initApp must clear.
  state = STATE_SHOW_RESULT;
  midiSetup = true;
  pistonArray[99].setFunctionGroup(14);
  pistonArray[99].bankSelMSB = 5;
  keyboardArray[4].setChannels(0xFFFF);
  shoeArray[79].setChannel(2);
  shoeArray[79].setExpressionOn(true);
  velocityArray[0] = 0x80;

  initApp();

  EXPECT_EQ(state, STATE_IDLE);
  EXPECT_FALSE(midiSetup);
  EXPECT_EQ(memoryValue, 1);
  for (const auto& p : pistonArray) {
    EXPECT_EQ(p.functionGroup(), 0);
    EXPECT_EQ(p.bankSelMSB, 0);
  }
  for (const auto& k : keyboardArray) EXPECT_EQ(k.channels(), 0);
  // Each of the 80 slots starts at transposition 36, velocity 0, and shoe off on channel 0.
  for (int slot = 0; slot < 80; ++slot) {
    EXPECT_EQ(transposeArray[slot], 36) << slot;
    EXPECT_EQ(velocityArray[slot], 0) << slot;
    EXPECT_FALSE(shoeArray[slot].expressionOn()) << slot;
    EXPECT_EQ(shoeArray[slot].channel(), 0) << slot;
  }
  // The option tables and the message catalogue exist.
  EXPECT_EQ(pistonFunctions.count, 15);
  EXPECT_EQ(pistonFunctions.row(0), "Unassigned");
  EXPECT_FALSE(functionTypes[14].empty());
  // An explicit length keeps the zero byte; a plain literal would stop at 0x00 and compare as one
  // byte.
  EXPECT_EQ(CHR_ZQ, std::string("\xf0\x00\x20\x1c", 4));
  EXPECT_EQ(CHR_MCU_REBOOT, std::string("\x04\x01\x20", 3));
}

// With no saved file the same three lines appear and both device names stay empty.
TEST_F(InitApp, MissingPreferencesFileLeavesTheDeviceChoiceEmpty) {
  test::TraceCapture traces;
  initApp();
  EXPECT_EQ(traces.lines, kStartTraces);
  EXPECT_EQ(MIDIinDeviceName, "");
  EXPECT_EQ(MIDIoutDeviceName, "");
  EXPECT_EQ(memoryValue, 1);
}

// The second argument comes back as the input device name, the third as the output name.
TEST_F(InitApp, ReadsTheRememberedDeviceChoice) {
  ASSERT_TRUE(savePrefBin(kPrefFileName, "2", "1"));
  initApp();
  EXPECT_EQ(MIDIinDeviceName, "2");
  EXPECT_EQ(MIDIoutDeviceName, "1");
}

// rearmInitAppForTests lets the next call run the whole body again, which resets piston 0.
TEST_F(InitApp, RearmedGuardRunsTheBodyAgain) {
  initApp();
  rearmInitAppForTests();
  pistonArray[0].setFunctionGroup(3);
  test::TraceCapture traces;
  initApp();
  EXPECT_EQ(traces.lines, kStartTraces);
  EXPECT_EQ(pistonArray[0].functionGroup(), 0);
}

}  // namespace
}  // namespace rvq
