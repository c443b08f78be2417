// The transmit queue, its marker row and the MIDI set-up checks.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "protocol/transmitQueue.h"
#include "queue_rows.h"
#include "model/modMcuGlobals.h"
#include "protocol/modSysex.h"
#include "support/run_state.h"
#include "support/trace_capture.h"

namespace rvq {
namespace {

using test::queueRows;

// Expected rows are hex text with a space after every byte: kReboot is the reboot frame for device
// 7F and kTag the ring tag with value 01, in the layouts the emulated ring reads.
const std::string kReboot = "f0 00 20 1c 7f 04 01 20 f7 ";
const std::string kTag = "f0 00 20 1c 7f 04 02 01 f7 ";

class TransmitQueueTest : public ::testing::Test {
 protected:
  // The reset and the empty observer come before init_PWF(), so no test starts with an observer
  // left over from another.
  void SetUp() override {
    test::resetRunForTests({.transmitQueue = true, .model = true});
    midiOutQueue().setObserver({});
    init_PWF();
  }
  // The observer is removed before clear(), which notifies Cleared, so an observer capturing a
  // test's locals by reference is not called after they are gone.
  void TearDown() override {
    midiOutQueue().setObserver({});
    midiOutQueue().clear();
  }
};

TEST_F(TransmitQueueTest, IsFirstInFirstOut) {
  TransmitQueue& q = midiOutQueue();
  // On an empty queue both take and peek give nullopt rather than failing.
  EXPECT_EQ(q.takeFirst(), std::nullopt);
  EXPECT_EQ(q.first(), std::nullopt);
  q.append("a");
  q.append("b");
  q.append("r");
  EXPECT_EQ(queryTransmitQueue(), 3);
  EXPECT_EQ(q.first(), "a");
  EXPECT_EQ(queryTransmitQueue(), 3);  // looking changes nothing
  EXPECT_EQ(q.takeFirst(), "a");
  EXPECT_EQ(q.takeFirst(), "b");
  EXPECT_EQ(queryTransmitQueue(), 1);  // the marker row counts
  EXPECT_EQ(q.takeFirst(), "r");
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(queryTransmitQueue(), 0);
}

TEST_F(TransmitQueueTest, ObserverSeesEveryChangeAfterItHappened) {
  std::vector<std::pair<TransmitQueue::Change, std::string>> seen;
  std::vector<int> counts;
  // The observer runs after each change, so queryTransmitQueue() inside it already shows the new
  // count: appending x gives 1, appending y 2, the two takes 1 and 0, appending z 1 and clearing
  // 0.
  midiOutQueue().setObserver([&](TransmitQueue::Change c, const std::string& row) {
    seen.emplace_back(c, row);
    counts.push_back(queryTransmitQueue());
  });
  midiOutQueue().append("x");
  midiOutQueue().append("y");
  midiOutQueue().takeFirst();
  midiOutQueue().takeFirst();
  midiOutQueue().takeFirst();  // empty: no change, no call
  midiOutQueue().append("z");
  midiOutQueue().clear();
  using C = TransmitQueue::Change;
  // A removal reports the row it took; Cleared carries an empty row.
  EXPECT_EQ(seen, (std::vector<std::pair<C, std::string>>{{C::Appended, "x"},
                                                          {C::Appended, "y"},
                                                          {C::RemovedFirst, "x"},
                                                          {C::RemovedFirst, "y"},
                                                          {C::Appended, "z"},
                                                          {C::Cleared, ""}}));
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 1, 0, 1, 0}));
}

TEST_F(TransmitQueueTest, ValidMidiSetupNeedsBothDevicesAndTheMarker) {
  struct Case {
    int in, out;
    bool setup, valid;
  };
  // A set-up is valid only with a nonzero input device, a nonzero output device and midiSetup
  // true; device numbers above 1, as in {3, 2}, count like 1.
  const Case cases[] = {{1, 1, true, true},  {0, 1, true, false}, {1, 0, true, false},
                        {1, 1, false, false}, {0, 0, false, false}, {3, 2, true, true}};
  for (const auto& c : cases) {
    MIDIinDevice = c.in;
    MIDIoutDevice = c.out;
    midiSetup = c.setup;
    EXPECT_EQ(validMidiSetup(), c.valid) << c.in << " " << c.out << " " << c.setup;
  }
}

TEST_F(TransmitQueueTest, MarkerGoesAheadOfFirstMessageWhenBothDevicesChosen) {
  test::TraceCapture traces;
  MIDIinDevice = 1;
  MIDIoutDevice = 2;
  sendMcuReboot(0x7F);
  // With both devices chosen and no set-up yet, the first send queues the marker row "r" ahead of
  // the reboot, sets midiSetup and traces "MIDI Open" once.
  EXPECT_EQ(queueRows(), (std::vector<std::string>{"r", kReboot}));
  EXPECT_TRUE(midiSetup);
  EXPECT_TRUE(validMidiSetup());
  EXPECT_EQ(traces.lines, (std::vector<std::string>{"MIDI Open"}));

  // midiSetup is already true, so this send queues no second marker.
  sendStartTagging(true);
  EXPECT_EQ(queueRows(), (std::vector<std::string>{"r", kReboot, kTag}));
  EXPECT_EQ(traces.lines.size(), 2u);  // "MIDI Open" once, then the tag's own line
}

TEST_F(TransmitQueueTest, NoMarkerWhileADeviceIsMissing) {
  struct Case {
    int in, out;
  };
  // Each case clears the queue and midiSetup first, so no case sees the rows or the marker of the
  // case before.
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{0, 1}}) {
    midiOutQueue().clear();
    midiSetup = false;
    MIDIinDevice = c.in;
    MIDIoutDevice = c.out;
    test::TraceCapture traces;
    // Two sends show the marker stays absent on every send while a device number is zero, not only
    // on the first.
    sendMcuReboot(0x7F);
    sendMcuReboot(0x7F);
    EXPECT_EQ(queueRows(), (std::vector<std::string>{kReboot, kReboot})) << c.in << c.out;
    EXPECT_FALSE(midiSetup);
    EXPECT_TRUE(traces.lines.empty());
  }
}

TEST_F(TransmitQueueTest, MarkerAgainAfterTheSetupWasCleared) {
  MIDIinDevice = 1;
  MIDIoutDevice = 1;
  sendMcuReboot(0x7F);
  midiSetup = false;  // the device dialog was cancelled, then confirmed again
  // The cleared flag makes this send queue a marker again; device 1 shows in byte 4 of the reboot.
  sendMcuReboot(1);
  EXPECT_EQ(queueRows(),
            (std::vector<std::string>{"r", kReboot, "r", "f0 00 20 1c 01 04 01 20 f7 "}));
}

TEST_F(TransmitQueueTest, CheckMidiPortsActsOnlyOnce) {
  MIDIinDevice = 1;
  MIDIoutDevice = 1;
  // The second call finds midiSetup already true and queues nothing.
  checkMIDIPorts();
  checkMIDIPorts();
  EXPECT_EQ(queueRows(), (std::vector<std::string>{"r"}));
  EXPECT_TRUE(midiSetup);
  // ConvertMessage turns the marker row into a single NUL byte.
  EXPECT_EQ(ConvertMessage(midiOutQueue().rows().front()), std::string(1, '\0'));
}

}  // namespace
}  // namespace rvq
