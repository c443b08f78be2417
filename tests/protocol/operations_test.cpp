// Loads from and writes to a ring of emulated units, tick by tick, through the
// transmit queue, the sequencer and the dispatcher; and the unit operations'
// own steps (device dialog, first messages, status window).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "emulator/unit_ring.h"
#include "operations_fixture.h"
#include "protocol/modSysex.h"
#include "protocol/operations.h"
#include "protocol/programImage.h"
#include "protocol/stateValues.h"
#include "standin_transport.h"

namespace rvq::test {
namespace {

const std::string kTagWarning =
    "Check your MIDI connections, make sure your RVQ is on and the output of your MIDI device chain is connected to "
    "the MIDI-IN of your PC.\nRetrying...";
const std::string kIdentityWarning = "Check your MIDI connections and make sure that your RVQ is turned on!\nRetrying...";

class RingTest : public OperationsFixture {
 protected:
  void makeRing(int units) {
    standin.reset();
    ring = std::make_unique<emu::UnitRing>(units);
    standin = std::make_unique<StandinTransport>(*ring);
  }
  void TearDown() override {
    standin.reset();
    OperationsFixture::TearDown();
  }

  // What the records of each manual must hold after reading the ring's
  // blocks: the image reader's result for that block, on a fresh model.
  std::vector<std::vector<long>> expectedAfterLoad() {
    for (int k = 1; k <= ring->size(); ++k) {
      currentKeyboard = k;
      handleMcuProgram(bytes(ring->block(k)));
    }
    auto expected = allManualsSnapshot();
    resetModelForTests();
    initApp();
    return expected;
  }

  bool closed() const { return state == STATE_SHOW_RESULT && sequencerCounters().lastState == STATE_SHOW_RESULT; }
  long runToEnd(long limit = 5000) {
    return standin->runUntil([this] { return closed(); }, limit);
  }
  long runUntilState(int s, long limit = 5000) {
    return standin->runUntil([s] { return state == s; }, limit);
  }

  std::unique_ptr<emu::UnitRing> ring;
  std::unique_ptr<StandinTransport> standin;
};

std::string loadText(int manuals) {
  std::string text = "Testing cabling set-up...\nNumber of manuals detected = " + std::to_string(manuals);
  for (int k = 1; k <= manuals; ++k) text += "\nRequesting RVQ Program Data from Manual #" + std::to_string(k) + "... ok";
  return text + "\nConfiguration data successfully loaded from RVQ!";
}

TEST_F(RingTest, LoadsRingsOfOneTwoAndFiveUnits) {
  for (int units : {1, 2, 5}) {
    SCOPED_TRACE(units);
    static_cast<FakeUi&>(fakeUi) = FakeUi{};
    traces.lines.clear();
    SetUp();
    makeRing(units);
    ring->unit(1).guardWord = kFirstGuardValue;
    const auto expected = expectedAfterLoad();
    const auto before = allManualsSnapshot();
    for (int m = 0; m < units; ++m) ASSERT_NE(expected[m], before[m]);  // the blocks do say something
    if (units > 1) {
      ASSERT_NE(expected[0], expected[1]);
    }

    loadOrgan();
    EXPECT_EQ(fakeUi.midiDialogCount, 1);  // first unit operation of the run
    EXPECT_EQ(queueRows(), (std::vector<std::string>{"r", "f0 00 20 1c 7f 04 01 20 f7 ", "f0 00 20 1c 7f 04 02 01 f7 "}));
    EXPECT_EQ(fakeUi.title, "Loading Program Data from RVQ");
    EXPECT_EQ(fakeUi.text, "Testing cabling set-up...");
    EXPECT_TRUE(fakeUi.visible);
    EXPECT_TRUE(fakeUi.instructionsHidden);
    EXPECT_EQ(state, STATE_WAIT_TAG);
    EXPECT_EQ(organOperation, OP_LOAD_ORGAN);

    // The result appears as early as the pacing allows (see tickbench).
    EXPECT_EQ(standin->runUntil([] { return state == STATE_SHOW_RESULT; }, 3000), 35 + 8 * (units - 1));
    EXPECT_EQ(fakeUi.text, loadText(units));
    EXPECT_TRUE(fakeUi.visible);
    EXPECT_EQ(runToEnd(), 21);
    EXPECT_FALSE(fakeUi.visible);
    EXPECT_EQ(fakeUi.activateCount, 1);
    EXPECT_EQ(fakeUi.showManualsCount, 1);
    EXPECT_EQ(numKeyboards, units);
    EXPECT_EQ(currentKeyboard, units + 1);

    for (int m = 0; m < kManuals; ++m) EXPECT_EQ(manualSnapshot(m), m < units ? expected[m] : before[m]) << m;
    EXPECT_EQ(partialProgramMessage, bytes(ring->block(units)));
    for (int k = 1; k <= units; ++k) {
      EXPECT_EQ(ring->unit(k).reboots, 2);  // all units, then its own after the read
      EXPECT_EQ(ring->unit(k).identityRequests, 1);
      EXPECT_EQ(ring->unit(k).programRequests, 1);
    }
    EXPECT_EQ(version, "2.1, 3/15/2011");
    EXPECT_EQ(mcuGuardWord, ring->unit(units).guardWord);
    EXPECT_EQ(midiOutQueue().count(), 0);
    EXPECT_EQ(countLines(traces.lines, "sendStartTagging(True)"), 0);
  }
}

TEST_F(RingTest, WritesEditedRecordsToThreeUnitsAtOneMessagePerSecond) {
  makeRing(3);
  ring->unit(2).guardWord = kFirstGuardValue;  // this unit gets the second guard value
  // Edits in each of the three divisions.
  for (int m = 0; m < 3; ++m) {
    keyboardArray[m].setChannels(static_cast<std::uint16_t>(0x8001 << m));
    keyboardArray[m].setPistonsChannel(static_cast<std::uint8_t>(m + 4));
    transposeArray[channelSlot(m, 2)] = static_cast<std::uint8_t>(36 + m + 1);
    velocityArray[channelSlot(m, 0)] = static_cast<std::uint8_t>(0x80 | (100 + m));
    pistonInfo& p = pistonArray[pistonSlot(m, 3)];
    p.setFunctionGroup(7);
    p.setFunctionType(m + 10);
    p.setMidiChannel(m + 2);
    p.setProgramNumber(m + 10);
  }
  const auto records = allManualsSnapshot();

  writeChanges();
  EXPECT_EQ(fakeUi.midiDialogCount, 1);
  EXPECT_EQ(fakeUi.title, "Writing Program Data to MCU");
  EXPECT_EQ(fakeUi.text, "Requesting Configuration..");
  EXPECT_EQ(currentKeyboard, 1);
  EXPECT_EQ(standin->runUntil([] { return state == STATE_SHOW_RESULT; }, 3000), 221);
  EXPECT_EQ(fakeUi.text,
            "Requesting Configuration..\nNumber of manuals detected = 3"
            "\nWriting RVQ Program Data to Manual #1... ok"
            "\nWriting RVQ Program Data to Manual #2... ok"
            "\nWriting RVQ Program Data to Manual #3... ok"
            "\nConfiguration data successfully written to the RVQ!");
  EXPECT_EQ(runToEnd(), 21);
  EXPECT_EQ(allManualsSnapshot(), records);  // a write changes no record

  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    currentKeyboard = k;
    mcuGuardWord = ring->unit(k).guardWord;
    std::string image(256, '\xFF');
    composeVqConfig(image);
    EXPECT_EQ(bytes(ring->block(k)), image);
    EXPECT_EQ(ring->unit(k).updatesStored, 4);
    EXPECT_EQ(ring->unit(k).updatesRefused, 0);
    EXPECT_EQ(ring->unit(k).reboots, 2);
    EXPECT_EQ(ring->unit(k).programRequests, 0);  // nothing is read back
  }
  EXPECT_EQ(ring->block(2)[0], kSecondGuardValue);
  EXPECT_EQ(ring->block(1)[0], kFirstGuardValue);

  // One message per second: never two sends within 10 ticks.
  ASSERT_GE(standin->sent.size(), 2u);
  for (std::size_t i = 1; i < standin->sent.size(); ++i)
    EXPECT_GE(standin->sent[i].tick - standin->sent[i - 1].tick, 10) << standin->sent[i].row;
  // The pace lasts after the write, until another operation starts.
  const long drainsBefore = static_cast<long>(standin->sent.size() + standin->dropped.size());
  for (int i = 0; i < 3; ++i) sendMcuReboot(1);
  standin->runUntil([] { return false; }, 20);
  EXPECT_EQ(static_cast<long>(standin->sent.size() + standin->dropped.size()) - drainsBefore, 2);
}

// A ring that answers every request at once never brings a warning, however
// many operations the run has; a load after the first one does not pause.
TEST_F(RingTest, LoadWriteAndLoadAgainInOneRun) {
  makeRing(5);
  loadOrgan();
  EXPECT_EQ(runToEnd(), 88);
  EXPECT_EQ(fakeUi.text, loadText(5));

  writeChanges();
  runToEnd();
  EXPECT_TRUE(fakeUi.text.starts_with("Requesting Configuration..\nNumber of manuals detected = 5"));
  EXPECT_TRUE(fakeUi.text.ends_with("\nWriting RVQ Program Data to Manual #5... ok\nConfiguration data successfully written to the RVQ!"));

  const auto blocks = expectedAfterLoad();  // resets the model: this load overwrites it all
  validSetup();
  loadOrgan();
  const long second = runToEnd();
  EXPECT_LT(second, 88 - 21);  // no pause before the first program request
  EXPECT_EQ(fakeUi.text, loadText(5));
  EXPECT_EQ(allManualsSnapshot(), blocks);
  EXPECT_EQ(fakeUi.midiDialogCount, 1);
  EXPECT_EQ(fakeUi.activateCount, 3);
}

TEST_F(RingTest, DroppedIdentityReplyIsAskedForAgain) {
  makeRing(2);
  ring->addFault({emu::ReplyKind::Identity, emu::Misbehaviour::Drop, 1, 2});
  const auto expected = expectedAfterLoad();
  loadOrgan();
  runToEnd();
  EXPECT_EQ(fakeUi.text, loadText(2));
  EXPECT_EQ(ring->unit(1).identityRequests, 1);
  EXPECT_EQ(ring->unit(2).identityRequests, 2);
  EXPECT_EQ(countLines(traces.lines, "PC: sendGlobalIDRequest for keyboard #2, state=40"), 1);
  EXPECT_EQ(manualSnapshot(1), expected[1]);
}

TEST_F(RingTest, SilentRingTagBringsTheWarningAndRetries) {
  makeRing(2);
  ring->addFault({emu::ReplyKind::Tag, emu::Misbehaviour::Drop, 21});
  loadOrgan();
  // The first tag and 20 re-sends go unanswered; the 21st re-send brings the
  // warning, and its answer continues the load.
  runUntilState(STATE_NEXT_KEYBOARD);
  EXPECT_EQ(countLines(traces.lines, "sendStartTagging(True)"), 21);
  EXPECT_EQ(fakeUi.text, kTagWarning + "\nNumber of manuals detected = 2");
  runToEnd();
  EXPECT_TRUE(fakeUi.text.ends_with("\nConfiguration data successfully loaded from RVQ!"));
  EXPECT_EQ(numKeyboards, 2);
}

TEST_F(RingTest, SilentUnitBringsTheIdentityWarning) {
  makeRing(2);
  ring->addFault({emu::ReplyKind::Identity, emu::Misbehaviour::Drop, 22, 2});
  loadOrgan();
  runUntilState(STATE_SHOW_RESULT, 20000);
  EXPECT_EQ(countLines(traces.lines, "PC: sendGlobalIDRequest for keyboard #2, state=40"), 22);
  // One warning after the 21st re-send; the text then goes on from it.
  EXPECT_EQ(fakeUi.text, kIdentityWarning + "\nRequesting RVQ Program Data from Manual #2... ok" +
                             "\nConfiguration data successfully loaded from RVQ!");
}

TEST_F(RingTest, RefusesRingTagsOfZeroAndSixManuals) {
  for (int returned : {1, 7}) {
    SCOPED_TRACE(returned);
    static_cast<FakeUi&>(fakeUi) = FakeUi{};
    traces.lines.clear();
    SetUp();
    makeRing(5);
    numKeyboards = 3;  // from an earlier load
    ring->setReturnedTagValue(static_cast<std::uint8_t>(returned));
    loadOrgan();
    standin->runUntil([] { return false; }, 70);  // the tag and two re-sends come back
    const std::string invalid = "\nInvalid number of manuals detected. A valid RVQ can't be found!";
    EXPECT_EQ(fakeUi.text, "Testing cabling set-up..." + invalid + invalid + invalid);
    EXPECT_EQ(state, STATE_WAIT_TAG);
    EXPECT_EQ(numKeyboards, 3);
    EXPECT_EQ(ring->unit(1).identityRequests, 0);
    EXPECT_EQ(countLines(traces.lines, "Received notification that there are " + std::to_string(returned - 1) +
                                           " keyboards."),
              3);
    // The ring answers properly again: the next re-send goes on with the load.
    ring->setReturnedTagValue(std::nullopt);
    runToEnd();
    EXPECT_EQ(numKeyboards, 5);
    EXPECT_TRUE(fakeUi.text.ends_with("\nConfiguration data successfully loaded from RVQ!"));
  }
}

TEST_F(RingTest, LateAndTruncatedIdentityRepliesAreSurvived) {
  makeRing(2);
  ring->addFault({emu::ReplyKind::Identity, emu::Misbehaviour::Late, 1, 1, 40});
  ring->addFault({emu::ReplyKind::Identity, emu::Misbehaviour::Truncate, 1, 2, 0, 15});
  const auto expected = expectedAfterLoad();
  loadOrgan();
  runToEnd();
  EXPECT_EQ(fakeUi.text, loadText(2));
  for (int m = 0; m < 2; ++m) EXPECT_EQ(manualSnapshot(m), expected[m]);
  EXPECT_EQ(ring->unit(1).identityRequests, 2);  // the late reply came after the re-send
  EXPECT_EQ(ring->unit(2).identityRequests, 2);  // the short reply was ignored
  EXPECT_EQ(countLines(standin->descriptions, "MCU: Global ID response, device=2, too short"), 1);
  EXPECT_EQ(countLines(standin->descriptions, "MCU: Global ID response, device=1"), 2);
  EXPECT_EQ(ring->unit(1).programRequests, 1);
}

TEST_F(RingTest, GarbledProgramResponseIsReportedAndLeavesTheRecords) {
  makeRing(1);
  ring->addFault({emu::ReplyKind::ProgramResponse, emu::Misbehaviour::Garble, 1, 1, 0, 0, 30, 0x85});
  const auto before = allManualsSnapshot();
  loadOrgan();
  standin->runUntil([] { return false; }, 300);
  ASSERT_EQ(fakeUi.conversionErrors.size(), 1u);
  // Message byte 30 is byte 20 of the packed data (which starts at byte 11).
  EXPECT_TRUE(fakeUi.conversionErrors[0].starts_with("Error in conversion at pos20: ")) << fakeUi.conversionErrors[0];
  // One image byte short: the image never completes and nothing is read.
  EXPECT_EQ(state, STATE_PARTIAL_PROGRAM);
  EXPECT_EQ(partialProgramMessage.size(), 255u);
  EXPECT_EQ(allManualsSnapshot(), before);
}

TEST_F(RingTest, CancelledDeviceDialogStartsNothing) {
  fakeUi.onMidiDialog = [] { MidiSetupCancelled = true; };
  state = STATE_SHOW_RESULT;
  organOperation = OP_SAVE_FILE;
  fakeUi.visible = true;
  loadOrgan();
  EXPECT_EQ(midiOutQueue().count(), 0);
  EXPECT_EQ(state, STATE_SHOW_RESULT);
  EXPECT_EQ(organOperation, OP_SAVE_FILE);
  EXPECT_FALSE(fakeUi.visible);
  writeChanges();
  EXPECT_EQ(fakeUi.midiDialogCount, 2);
  EXPECT_EQ(midiOutQueue().count(), 0);
  EXPECT_EQ(organOperation, OP_SAVE_FILE);
  EXPECT_EQ(midiSetupParent, "frmMain");
}

TEST_F(RingTest, ValidSetupOpensNoDialog) {
  validSetup();
  loadOrgan();
  writeChanges();
  EXPECT_EQ(fakeUi.midiDialogCount, 0);
  EXPECT_EQ(queueRows(), (std::vector<std::string>{"f0 00 20 1c 7f 04 01 20 f7 ", "f0 00 20 1c 7f 04 02 01 f7 ",
                                                   "f0 00 20 1c 7f 04 01 20 f7 ", "f0 00 20 1c 7f 04 02 01 f7 "}));
}

TEST_F(RingTest, PerManualStepOfALoadAndOfAWrite) {
  validSetup();
  numKeyboards = 3;
  organOperation = OP_LOAD_ORGAN;
  currentKeyboard = 2;
  fakeUi.text = "x";
  raiseQuestionBox();
  EXPECT_EQ(fakeUi.text, "x\nRequesting RVQ Program Data from Manual #2... ok");
  EXPECT_EQ(queueRows(), std::vector<std::string>{"f0 00 20 1c 02 04 01 03 00 00 00 00 02 f7 "});
  EXPECT_EQ(state, STATE_WAIT_PROGRAM);
  EXPECT_EQ(currentKeyboard, 2);

  midiOutQueue().clear();
  organOperation = OP_WRITE_CHANGES;
  raiseQuestionBox();
  EXPECT_EQ(state, STATE_START_SAVE_SEQUENCE);
  EXPECT_EQ(fakeUi.title, "Write Program Data to MCU");
  EXPECT_EQ(currentKeyboard, 3);
  raiseQuestionBox();
  EXPECT_EQ(state, STATE_FINISHED);
  EXPECT_EQ(currentKeyboard, 4);
  EXPECT_EQ(fakeUi.title, "Writing Program Data to RVQ");
  EXPECT_EQ(midiOutQueue().count(), 10);
  EXPECT_EQ(midiOutQueue().rows()[9], "f0 00 20 1c 03 04 01 20 f7 ");

  // A file command started in between: the step sends nothing.
  midiOutQueue().clear();
  organOperation = OP_LOAD_FILE;
  state = STATE_RAISE_QUESTION;
  raiseQuestionBox();
  EXPECT_EQ(midiOutQueue().count(), 0);
  EXPECT_EQ(state, STATE_RAISE_QUESTION);
}

}  // namespace
}  // namespace rvq::test
