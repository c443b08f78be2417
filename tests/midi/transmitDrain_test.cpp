// The drain of the transmit queue and writeSysex, over the virtual backend.
#include <gtest/gtest.h>

#include "midi/transmitDrain.h"
#include "midi_fixture.h"
#include "protocol/modSysex.h"
#include "protocol/sequencer.h"
#include "protocol/stateValues.h"
#include "support/fake_seams.h"
#include "support/trace_capture.h"

namespace rvq::test {
namespace {

// Each message is kept twice: as bytes for comparing what the virtual backend sent, and as the
// text row the transmit queue holds, with lowercase two-digit hex and a space after every byte,
// the last one included.
const Bytes kTag{0xF0, 0x00, 0x20, 0x1C, 0x7F, 0x04, 0x02, 0x01, 0xF7};
const std::string kTagRow = "f0 00 20 1c 7f 04 02 01 f7 ";
const Bytes kReboot{0xF0, 0x00, 0x20, 0x1C, 0x7F, 0x04, 0x01, 0x20, 0xF7};
const std::string kRebootRow = "f0 00 20 1c 7f 04 01 20 f7 ";

// Each test starts with one virtual source and one virtual destination, the input opened on the
// source and the output opened on the destination, so sends have a real endpoint to reach.
class TransmitDrainTest : public MidiFixture {
 protected:
  void SetUp() override {
    MidiFixture::SetUp();
    source = addSource("ring out");
    dest = vb->addDestination("ring in");
    // Exactly one destination makes index 0 the one just added, which the output open and the sw
    // check below rely on.
    ASSERT_EQ(CM_MIDIGetNumberOfDestinations(), 1);
    openInput(source);
    OpenWriteDevice(CM_MIDIGetDestination(0), "OUT");
    ASSERT_EQ(midiDevices().sw, CM_MIDIGetDestination(0));
  }
  // With both globals at 1, sendMidiMessage queues the "r" marker before a message; with only the
  // input chosen it queues no marker and midiSetup stays false.
  void chooseDevices() {
    MIDIinDevice = 1;
    MIDIoutDevice = 1;
  }
  // Keeps only the bytes of each recorded send, in send order, so whole sequences compare at once.
  std::vector<Bytes> sentBytes() {
    std::vector<Bytes> out;
    for (const auto& s : vb->sent()) out.push_back(s.bytes);
    return out;
  }
  std::string source, dest;
};

TEST_F(TransmitDrainTest, EmptyQueueTurnDoesNothing) {
  chooseDevices();
  midiSetup = true;
  TraceCapture trace;
  handleTransmitQueue();
  EXPECT_TRUE(trace.lines.empty());
  EXPECT_TRUE(vb->sent().empty());
}

// The first turn takes the marker, traces it and sends nothing; only the second turn reaches the
// destination.
TEST_F(TransmitDrainTest, MarkerGoesFirstAndIsNeverSent) {
  chooseDevices();
  TraceCapture trace;
  sendMidiMessage(str(kTag));
  ASSERT_EQ(midiOutQueue().rows(), (std::deque<std::string>{"r", kTagRow}));
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"MIDI Open"}));
  trace.lines.clear();

  handleTransmitQueue();
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"RVQ/TransmitQueue> r", "MIDI reset - TODO"}));
  EXPECT_TRUE(vb->sent().empty());
  EXPECT_EQ(queryTransmitQueue(), 1);
  trace.lines.clear();

  handleTransmitQueue();
  // The trace line names the output endpoint by its number, so the expected text is built from it.
  const std::string sw = std::to_string(midiDevices().sw);
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"RVQ/TransmitQueue> " + kTagRow, "writeSysex (" + sw + "): " + kTagRow}));
  EXPECT_EQ(sentBytes(), (std::vector<Bytes>{kTag}));
  EXPECT_EQ(vb->sent()[0].destination, dest);
  EXPECT_EQ(queryTransmitQueue(), 0);
}

TEST_F(TransmitDrainTest, RowsLeaveInOrderOnePerTurn) {
  chooseDevices();
  sendMidiMessage(str(kReboot));
  sendMidiMessage(str(kTag));
  sendMidiMessage(str({0xF0, 0x7E, 0x01, 0x06, 0x01, 0xF7}));
  // Four rows are the marker plus three messages; each turn removes one row, so the count goes 3,
  // 2, 1, 0 while only three sends happen.
  ASSERT_EQ(queryTransmitQueue(), 4);
  for (int left = 3; left >= 0; --left) {
    handleTransmitQueue();
    EXPECT_EQ(queryTransmitQueue(), left);
  }
  EXPECT_EQ(sentBytes(), (std::vector<Bytes>{kReboot, kTag, {0xF0, 0x7E, 0x01, 0x06, 0x01, 0xF7}}));
}

// The row is still taken and traced, but nothing is sent, so a queue filled before the set-up
// completes empties without output.
TEST_F(TransmitDrainTest, RowsWithoutAValidSetUpAreDroppedUnsent) {
  MIDIinDevice = 1;  // no output chosen
  TraceCapture trace;
  sendMidiMessage(str(kTag));
  EXPECT_EQ(midiOutQueue().rows(), (std::deque<std::string>{kTagRow})) << "no marker";
  EXPECT_FALSE(midiSetup);
  handleTransmitQueue();
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"RVQ/TransmitQueue> " + kTagRow}));
  EXPECT_TRUE(vb->sent().empty());
  EXPECT_EQ(queryTransmitQueue(), 0);

  // Devices chosen but the set-up cancelled since: dropped as well.
  chooseDevices();
  // append puts a row straight into the queue, skipping sendMidiMessage and its marker.
  midiOutQueue().append(kTagRow);
  midiSetup = false;
  handleTransmitQueue();
  EXPECT_TRUE(vb->sent().empty());
}

// The first turn removes the tag row even though the send fails, so the second turn sends the
// reboot row and the tag never goes out.
TEST_F(TransmitDrainTest, FailedSendIsNotRetried) {
  chooseDevices();
  midiSetup = true;
  midiOutQueue().append(kTagRow);
  midiOutQueue().append(kRebootRow);
  vb->setSendFails(true);
  handleTransmitQueue();
  EXPECT_EQ(midiOutQueue().rows(), (std::deque<std::string>{kRebootRow}));
  vb->setSendFails(false);
  handleTransmitQueue();
  EXPECT_EQ(sentBytes(), (std::vector<Bytes>{kReboot}));
}

// The status, then the MIDI system's words when it gave any; words of an
// earlier failure never stick to a later one.
TEST_F(TransmitDrainTest, FailedSendIsTracedWithItsReason) {
  // Each call traces the row it tries, then the failure. The third call, after CloseDevices, has a
  // different status and no words, although the backend's reason is still set.
  chooseDevices();
  midiSetup = true;
  const std::string sent = "writeSysex (" + std::to_string(midiDevices().sw) + "): " + kTagRow;
  vb->setSendFails(true);
  TraceCapture trace;
  writeSysex(str(kTag), true);
  vb->setFailureReason("port unplugged");
  writeSysex(str(kTag), true);
  CloseDevices();
  writeSysex(str(kTag), true);
  EXPECT_EQ(trace.lines, (std::vector<std::string>{sent, "writeSysex failed: status -207", sent,
                                                   "writeSysex failed: status -207: port unplugged", sent,
                                                   "writeSysex failed: status -208"}));
}

// The backend's reason follows the call's name after a colon.
TEST_F(TransmitDrainTest, FailedInputOpenIsTracedWithItsReason) {
  CloseDevices();
  vb->setOpenFails(true);
  vb->setFailureReason("device busy");
  TraceCapture trace;
  OpenReadDevice(CM_MIDIGetSource(0), "IN");
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"error : CM_MIDIPortConnectSource: device busy"}));
}

// A failed send during a load or a write is one line of the status text,
// beside the progress: added once, above a step still waiting for its " ok",
// and taking the place of an earlier failure's line. Outside those
// operations it is only traced.
TEST_F(TransmitDrainTest, FailedSendIsOneLineOfTheStatusTextDuringALoadOrAWrite) {
  ScopedFakeUi ui;
  vb->setSendFails(true);
  vb->setFailureReason("port unplugged");
  const std::string line = "MIDI send failed: port unplugged";
  struct Case {
    std::int32_t operation, state;
    std::string before, after;
  };
  const std::string writing = "Writing RVQ Program Data to Manual #2...";
  // Each case calls writeSysex twice. A step ending in " ok" gets the line below it; the
  // unfinished "Writing ... Manual #2..." step keeps its place below the line; an empty text
  // becomes just the line; an existing line is not repeated; the result and finished states leave
  // the text as it was.
  const std::vector<Case> cases = {
      {OP_LOAD_ORGAN, STATE_WAIT_PROGRAM, "Testing cabling set-up...\nRequesting RVQ Program Data from Manual #1... ok",
       "Testing cabling set-up...\nRequesting RVQ Program Data from Manual #1... ok\n" + line},
      {OP_WRITE_CHANGES, STATE_WAIT_GLOBAL_ID, "Writing RVQ Program Data to Manual #1... ok\n" + writing,
       "Writing RVQ Program Data to Manual #1... ok\n" + line + "\n" + writing},
      {OP_LOAD_ORGAN, STATE_WAIT_TAG, "", line},
      {OP_LOAD_ORGAN, STATE_WAIT_TAG, "A\n" + line + "\nB", "A\n" + line + "\nB"},
      {OP_LOAD_ORGAN, STATE_SHOW_RESULT, "Configuration data successfully loaded from RVQ!",
       "Configuration data successfully loaded from RVQ!"},
      {OP_SAVE_FILE, STATE_FINISHED, "", ""},
  };
  for (const Case& c : cases) {
    organOperation = c.operation;
    state = c.state;
    ui.text = c.before;
    writeSysex(str(kTag), true);
    writeSysex(str(kTag), true);
    EXPECT_EQ(ui.text, c.after) << c.before;
  }

  // The step completes on the line it began; a new failure replaces the old line.
  organOperation = OP_WRITE_CHANGES;
  state = STATE_WAIT_GLOBAL_ID;
  // The write step is still open here, so the first failure line goes above it.
  ui.text = "Writing RVQ Program Data to Manual #1... ok\n" + writing;
  writeSysex(str(kTag), true);
  // The step completes on its own last line, below the failure line.
  ui.text += " ok";
  // With no reason given, the line uses the generic refusal words and replaces the earlier line
  // instead of adding a second one.
  vb->setFailureReason("");
  writeSysex(str(kTag), true);
  const std::string refused = "MIDI send failed: the MIDI system refused the message";
  EXPECT_EQ(ui.text, "Writing RVQ Program Data to Manual #1... ok\n" + refused + "\n" + writing + " ok");
}

// Neither devices nor midiSetup are set in this test, yet the call with true sends, so writeSysex
// does not apply the drain's set-up check.
TEST_F(TransmitDrainTest, WriteSysexWithFalseDoesNothing) {
  TraceCapture trace;
  writeSysex(str(kTag), false);
  EXPECT_TRUE(trace.lines.empty());
  EXPECT_TRUE(vb->sent().empty());
  writeSysex(str(kTag), true);
  EXPECT_EQ(sentBytes(), (std::vector<Bytes>{kTag}));
}

// An output that fails to open must not leave sends going to the device an
// earlier showing opened.
TEST_F(TransmitDrainTest, AfterAFailedOutputOpenNothingGoesToTheEarlierDevice) {
  // The devices were chosen and set up before the reopen fails, so only the cleared sw keeps the
  // queued row from being sent.
  chooseDevices();
  midiSetup = true;
  CloseDevices();
  vb->setRestartStatus(-1);  // the input side stops before its client
  TraceCapture trace;
  OpenReadDevice(CM_MIDIGetSource(0), "IN");
  OpenWriteDevice(CM_MIDIGetDestination(0), "OUT");
  // The failed restart is the only trace line; sw is left at 0 and no output stays open on the
  // destination.
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"CM_MIDIRestart"}));
  EXPECT_EQ(midiDevices().sw, 0);
  midiOutQueue().append(kTagRow);
  handleTransmitQueue();
  EXPECT_TRUE(vb->sent().empty());
  EXPECT_EQ(vb->openOutputs(dest), 0);
}

// The sequencer's pace: one row every 2nd tick, every 10th during a write.
TEST_F(TransmitDrainTest, PaceOfTheSequencer) {
  ScopedFakeUi ui;
  // Timer1_Action drains through the transport installed here; resetSequencerForTests restarts the
  // tick count, so the pace is counted from tick 1.
  installMidiTransport();
  chooseDevices();
  midiSetup = true;
  for (int i = 0; i < 3; ++i) midiOutQueue().append(kTagRow);
  resetSequencerForTests();
  std::vector<int> sentAt;
  for (int tick = 1; tick <= 6; ++tick) {
    const std::size_t before = vb->sent().size();
    Timer1_Action();
    if (vb->sent().size() > before) sentAt.push_back(tick);
  }
  EXPECT_EQ(sentAt, (std::vector<int>{2, 4, 6}));

  // With organOperation at 2, the same ticks send only on 10 and 20.
  organOperation = 2;
  resetSequencerForTests();
  for (int i = 0; i < 2; ++i) midiOutQueue().append(kTagRow);
  sentAt.clear();
  for (int tick = 1; tick <= 20; ++tick) {
    const std::size_t before = vb->sent().size();
    Timer1_Action();
    if (vb->sent().size() > before) sentAt.push_back(tick);
  }
  EXPECT_EQ(sentAt, (std::vector<int>{10, 20}));
  // Clears the transport installed at the start of the test.
  setTransport(nullptr);
}

}  // namespace
}  // namespace rvq::test
