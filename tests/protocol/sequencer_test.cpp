// The 100 ms sequencer on its own: re-entry, re-sends and warnings, the
// transmit pace, the pause before a program request, the start of the next
// manual of a write, and the result and closing steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operations_fixture.h"
#include "protocol/modSysex.h"
#include "protocol/sequencer.h"
#include "protocol/stateValues.h"

namespace rvq::test {
namespace {

class SequencerTest : public OperationsFixture {
 protected:
  void ticks(int count) {
    for (int i = 0; i < count; ++i) Timer1_Action();
  }
  ScopedFakeTransport transportSeam;
};

TEST_F(SequencerTest, ATickNeverRunsInsideItself) {
  validSetup();
  int nested = 0;
  // A modal box opened from inside the tick (the unpacking error) runs a
  // nested event loop in which the timer fires again.
  transportSeam.onPump = [&] {
    if (nested++ < 3) Timer1_Action();
  };
  Timer1_Action();
  EXPECT_EQ(transportSeam.pumpCount, 1);
  EXPECT_EQ(sequencerCounters().n, 1);
  // Once it has returned, ticks run as usual, also while a dialog the user
  // opened is up.
  transportSeam.onPump = nullptr;
  ticks(3);
  EXPECT_EQ(transportSeam.pumpCount, 4);
  EXPECT_EQ(transportSeam.drainCount, 2);
}

TEST_F(SequencerTest, PumpRunsOnlyWithAValidSetup) {
  ticks(4);
  EXPECT_EQ(transportSeam.pumpCount, 0);
  EXPECT_EQ(transportSeam.drainCount, 2);  // the queue is still paced
  validSetup();
  ticks(4);
  EXPECT_EQ(transportSeam.pumpCount, 4);
}

TEST_F(SequencerTest, TransmitPaceFollowsTheLastOperation) {
  organOperation = OP_LOAD_ORGAN;
  ticks(20);
  EXPECT_EQ(transportSeam.drainCount, 10);
  organOperation = OP_WRITE_CHANGES;
  state = STATE_SHOW_RESULT;  // also after the write has finished
  ticks(40);
  EXPECT_EQ(transportSeam.drainCount, 14);
  organOperation = OP_SAVE_FILE;
  ticks(10);
  EXPECT_GE(transportSeam.drainCount, 18);
}

TEST_F(SequencerTest, UnansweredTagIsResentAndWarnedAbout) {
  validSetup();
  fakeUi.visible = true;
  fakeUi.text = "Testing cabling set-up...";
  state = STATE_WAIT_TAG;
  const std::string tagRow = "f0 00 20 1c 7f 04 02 01 f7 ";
  // The queue sends what it holds (every 2nd tick), as the real drain does:
  // the wait for an answer counts once the tag has gone out.
  std::vector<std::string> sent;
  transportSeam.onDrain = [&] {
    if (auto row = midiOutQueue().takeFirst()) sent.push_back(*row);
  };
  ticks(29);
  EXPECT_TRUE(sent.empty());
  ticks(1);
  EXPECT_EQ(sent, std::vector<std::string>{tagRow});
  EXPECT_EQ(countLines(traces.lines, "sendStartTagging(True)"), 1);
  EXPECT_EQ(fakeUi.text, "Testing cabling set-up...");  // a re-send leaves the text alone
  ticks(30 * 19);
  EXPECT_EQ(countLines(traces.lines, "sendStartTagging(True)"), 20);
  EXPECT_EQ(fakeUi.text, "Testing cabling set-up...");
  ticks(30);
  EXPECT_EQ(fakeUi.text,
            "Check your MIDI connections, make sure your RVQ is on and the output of your MIDI device chain is "
            "connected to the MIDI-IN of your PC.\nRetrying...");
  fakeUi.text = "";
  ticks(30 * 20);
  EXPECT_EQ(fakeUi.text, "");
  ticks(30);
  EXPECT_TRUE(fakeUi.text.starts_with("Check your MIDI connections, make sure"));
  // While the status window is hidden nothing is re-sent.
  const int resends = countLines(traces.lines, "sendStartTagging(True)");
  fakeUi.visible = false;
  ticks(100);
  EXPECT_EQ(countLines(traces.lines, "sendStartTagging(True)"), resends);
  EXPECT_EQ(sequencerCounters().retry_count, 0);
}

TEST_F(SequencerTest, UnansweredIdentityRequestIsResentAndWarnedAbout) {
  validSetup();
  fakeUi.visible = true;
  currentKeyboard = 3;
  state = STATE_WAIT_GLOBAL_ID;
  ticks(30);
  EXPECT_EQ(countLines(traces.lines, "PC: sendGlobalIDRequest for keyboard #3, state=40"), 1);
  const std::vector<std::string> rows = queueRows();
  ASSERT_FALSE(rows.empty()) << "no identity request was queued";
  EXPECT_EQ(rows.back(), "f0 7e 03 06 01 f7 ");
  ticks(30 * 20);
  EXPECT_EQ(fakeUi.text, "Check your MIDI connections and make sure that your RVQ is turned on!\nRetrying...");
  // An answer ends the wait: the count starts afresh with the next one.
  state = STATE_GLOBAL_ID_RECEIVED;
  ticks(1);
  EXPECT_EQ(sequencerCounters().retry_count, 0);
}

TEST_F(SequencerTest, UnansweredProgramRequestIsResentAndWarnedAbout) {
  validSetup();
  fakeUi.visible = true;
  organOperation = OP_LOAD_ORGAN;
  currentKeyboard = 2;
  state = STATE_WAIT_TAG;
  ticks(20);  // the tag's timer stands at 20; the program wait counts afresh
  midiOutQueue().clear();
  const std::string text = "x\nRequesting RVQ Program Data from Manual #2... ok";
  fakeUi.text = text;
  partialProgramMessage = std::string(128, '\x11');
  ProgramMessageSize = 128;
  ExpectedMessageSize = 256;
  state = STATE_PARTIAL_PROGRAM;
  ticks(29);
  EXPECT_EQ(midiOutQueue().count(), 0);
  ticks(1);
  const std::string request = "f0 00 20 1c 02 04 01 03 00 00 00 00 02 f7 ";
  EXPECT_EQ(queueRows(), std::vector<std::string>{request});
  EXPECT_EQ(countLines(traces.lines, "PC: sendMcuProgramRequest for keyboard #2, state=43"), 1);
  EXPECT_EQ(state, STATE_WAIT_PROGRAM);
  EXPECT_EQ(partialProgramMessage, "");  // the image starts over
  EXPECT_EQ(ProgramMessageSize, 0);
  EXPECT_EQ(fakeUi.text, text);  // a re-send leaves the text alone
  ticks(30 * 19);
  EXPECT_EQ(countLines(queueRows(), request), 20);
  EXPECT_EQ(fakeUi.text, text);
  ticks(30);
  EXPECT_EQ(fakeUi.text, "Check your MIDI connections and make sure that your RVQ is turned on!\nRetrying...");
  // While the status window is hidden nothing is sent again.
  fakeUi.visible = false;
  ticks(100);
  EXPECT_EQ(countLines(queueRows(), request), 21);
}

TEST_F(SequencerTest, PauseBeforeTheFirstProgramRequestOnly) {
  validSetup();
  organOperation = OP_LOAD_ORGAN;
  numKeyboards = 2;
  currentKeyboard = 1;
  state = STATE_GLOBAL_ID_RECEIVED;
  ticks(20);
  EXPECT_EQ(state, STATE_RAISE_QUESTION);
  ticks(1);
  EXPECT_EQ(state, STATE_WAIT_PROGRAM);
  EXPECT_EQ(countLines(queueRows(), "f0 00 20 1c 01 04 01 03 00 00 00 00 02 f7 "), 1);
  // The next manual's request follows its identity reply at once.
  currentKeyboard = 2;
  state = STATE_GLOBAL_ID_RECEIVED;
  ticks(1);
  EXPECT_EQ(state, STATE_WAIT_PROGRAM);
}

TEST_F(SequencerTest, NextManualOfAWriteWaitsForTheQueue) {
  validSetup();
  organOperation = OP_WRITE_CHANGES;
  numKeyboards = 3;
  currentKeyboard = 2;
  state = STATE_START_SAVE_SEQUENCE;
  fakeUi.text = "Writing RVQ Program Data to Manual #1... ok";
  fakeUi.visible = false;
  for (int i = 0; i < 3; ++i) sendMcuReboot(1);
  transportSeam.onDrain = [] { midiOutQueue().takeFirst(); };
  ticks(9);  // no drain yet at the write pace: three rows queued
  EXPECT_EQ(state, STATE_START_SAVE_SEQUENCE);
  ticks(1);  // one row out, two left
  EXPECT_EQ(state, STATE_START_SAVE_SEQUENCE);
  ticks(10);  // one left
  EXPECT_EQ(state, STATE_START_SAVE_SEQUENCE);
  ticks(1);
  EXPECT_EQ(state, STATE_WAIT_GLOBAL_ID);
  EXPECT_EQ(fakeUi.title, "Write Program Data to RVQ");
  EXPECT_EQ(fakeUi.text, "Writing RVQ Program Data to Manual #1... ok\nWriting RVQ Program Data to Manual #2...");
  EXPECT_TRUE(fakeUi.visible);
  // The identity request is left to the re-send.
  EXPECT_EQ(countLines(queueRows(), "f0 7e 02 06 01 f7 "), 0);
}

struct ResultCase {
  int operation;
  int manuals;
  std::string text;  // expected status text, from "before"
};

TEST_F(SequencerTest, ResultTextsAndClosing) {
  const std::vector<ResultCase> cases = {
      {OP_LOAD_ORGAN, 2, "before\nConfiguration data successfully loaded from RVQ!"},
      {OP_WRITE_CHANGES, 2, "before\nConfiguration data successfully written to the RVQ!"},
      {OP_LOAD_FILE, 2, "RVQ configuration data loaded from file: /home/o/organ.rvq"},
      {OP_LOAD_FILE, 0, "Invalid RVQ configuration data file detected. Sorry...."},
      {OP_SAVE_FILE, 2, "RVQ configuration data successfully written to a file!"},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.text);
    resetSequencerForTests();
    static_cast<FakeUi&>(fakeUi) = FakeUi{};
    organOperation = c.operation;
    numKeyboards = c.manuals;
    currentFileName = "/home/o/organ.rvq";
    fakeUi.text = "before";
    fakeUi.visible = true;
    sendMcuReboot(1);  // the last reboot is still queued
    state = STATE_FINISHED;
    transportSeam.onDrain = [] { midiOutQueue().takeFirst(); };
    ticks(2);  // drained in the 2nd tick (or 10th for a write)
    if (c.operation == OP_WRITE_CHANGES) ticks(8);
    EXPECT_EQ(state, STATE_FINISHED);
    EXPECT_EQ(fakeUi.text, "before");
    ticks(1);
    EXPECT_EQ(state, STATE_SHOW_RESULT);
    EXPECT_EQ(fakeUi.text, c.text);
    EXPECT_EQ(currentFileName, "");
    EXPECT_EQ(fakeUi.showManualsCount, c.manuals == 0 ? 1 : 0);
    ticks(20);
    EXPECT_TRUE(fakeUi.visible);
    EXPECT_EQ(fakeUi.activateCount, 0);
    ticks(1);  // the 21st tick after the result
    EXPECT_FALSE(fakeUi.visible);
    EXPECT_EQ(fakeUi.activateCount, 1);
    ticks(30);
    EXPECT_EQ(fakeUi.activateCount, 1);
    EXPECT_EQ(state, STATE_SHOW_RESULT);
  }
}

TEST_F(SequencerTest, ClosingEndsAtOnceWhenTheUserClosedTheWindow) {
  organOperation = OP_SAVE_FILE;
  state = STATE_FINISHED;
  fakeUi.visible = false;
  ticks(1);
  EXPECT_EQ(fakeUi.text, "RVQ configuration data successfully written to a file!");
  ticks(1);
  EXPECT_EQ(fakeUi.activateCount, 1);
  EXPECT_EQ(sequencerCounters().lastState, STATE_SHOW_RESULT);
}

// What a save could not give the new file (its mode) follows the success
// text, once.
TEST_F(SequencerTest, SaveNoteFollowsTheSuccessText) {
  organOperation = OP_SAVE_FILE;
  saveNote = "the old file's mode 0640 could not be set on the new file: Operation not permitted";
  state = STATE_FINISHED;
  fakeUi.visible = true;
  ticks(1);
  EXPECT_EQ(fakeUi.text,
            "RVQ configuration data successfully written to a file!\nBut the old file's mode 0640 could not be set on "
            "the new file: Operation not permitted.");
  EXPECT_EQ(saveNote, "");
}

// A file open or save that ends while an earlier result is still counting
// down gets its own result and closing.
TEST_F(SequencerTest, FileResultDuringTheClosingOfAnEarlierOne) {
  for (int operation : {OP_LOAD_FILE, OP_SAVE_FILE}) {
    SCOPED_TRACE(operation);
    resetSequencerForTests();
    static_cast<FakeUi&>(fakeUi) = FakeUi{};
    organOperation = OP_LOAD_ORGAN;
    state = STATE_FINISHED;
    fakeUi.visible = true;
    ticks(6);  // result, then five ticks of closing
    ASSERT_EQ(state, STATE_SHOW_RESULT);
    ASSERT_TRUE(fakeUi.text.ends_with("successfully loaded from RVQ!"));

    organOperation = operation;
    numKeyboards = 2;
    currentFileName = "organ.rvq";
    state = STATE_FINISHED;  // what the file command does when it is done
    ticks(1);
    EXPECT_EQ(state, STATE_SHOW_RESULT);
    EXPECT_EQ(fakeUi.text, operation == OP_LOAD_FILE ? "RVQ configuration data loaded from file: organ.rvq"
                                                      : "RVQ configuration data successfully written to a file!");
    ticks(20);
    EXPECT_TRUE(fakeUi.visible);  // a fresh closing count for the new result
    ticks(1);
    EXPECT_FALSE(fakeUi.visible);
    EXPECT_EQ(fakeUi.activateCount, 1);
  }
}

TEST_F(SequencerTest, OperationStartedDuringClosingKeepsTheWindow) {
  validSetup();
  organOperation = OP_SAVE_FILE;
  state = STATE_FINISHED;
  fakeUi.visible = true;
  ticks(5);
  state = STATE_WAIT_TAG;  // a load has started
  ticks(40);
  EXPECT_TRUE(fakeUi.visible);
  EXPECT_EQ(fakeUi.activateCount, 0);
}

}  // namespace
}  // namespace rvq::test
