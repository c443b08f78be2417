// The receive pump over the whole input path: virtual backend, staging
// queue, MIDI thread, read callback, ring, pump.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string_view>
#include <thread>

#include "midi_fixture.h"
#include "support/trace_capture.h"

namespace rvq::test {
namespace {

class ReceivePumpTest : public MidiFixture {
 protected:
  void SetUp() override {
    MidiFixture::SetUp();
    source = addSource("ring out");
    openInput(source);
    ASSERT_EQ(ringBufferSize(), 1023);
    setMessageHandler([this](const std::string& m, bool act) {
      EXPECT_TRUE(act);
      handled.push_back(m);
      if (onMessage) onMessage();
      return "described " + std::to_string(m.size());
    });
  }
  void give(const Bytes& bytes) { play(source, bytes); }
  Bytes strays(std::size_t n, std::uint8_t value = 0x01) { return Bytes(n, value); }

  std::string source;
  std::vector<std::string> handled;
  std::function<void()> onMessage;
};

TEST_F(ReceivePumpTest, EmptyRingTakesNothingAndReleasesTheLock) {
  receiveData();
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(ringReadIndex(0), -1);
  std::thread other([] {
    ASSERT_TRUE(CM_RingLock().try_lock());
    CM_RingLock().unlock();
  });
  other.join();
}

TEST_F(ReceivePumpTest, StrayBytesGoOnePerTickThenTheMessage) {
  TraceCapture trace;
  give({0x01, 0x80, 0xF7, 0xF0, 0x00, 0x20, 0x1C, 0xF7});
  for (int tick = 1; tick <= 3; ++tick) {
    receiveData();
    EXPECT_TRUE(handled.empty()) << tick;
    EXPECT_EQ(ringReadIndex(0), tick - 1);
  }
  receiveData();
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0], str({0xF0, 0x00, 0x20, 0x1C, 0xF7}));
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"RVQ: Received SYSEX = described 5"}));
  EXPECT_EQ(CM_MIDIEventsNumber(0), 0);
}

TEST_F(ReceivePumpTest, TwoMessagesLeaveOnTwoTicks) {
  give({0xF0, 0x01, 0xF7, 0xF0, 0x02, 0x03, 0xF7});
  receiveData();
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0], str({0xF0, 0x01, 0xF7}));
  EXPECT_EQ(ringReadIndex(0), 2) << "the read index stands on the first message's F7";
  receiveData();
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_EQ(handled[1], str({0xF0, 0x02, 0x03, 0xF7}));
  receiveData();
  EXPECT_EQ(handled.size(), 2u);
}

TEST_F(ReceivePumpTest, MessageSplitOverTwoDeliveries) {
  give({0xF0, 0x00, 0x20});
  receiveData();
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(CM_MIDIEventsNumber(0), 3) << "nothing taken";
  EXPECT_EQ(ringReadIndex(0), 1023) << "-1 and 1023 are the same position";
  give({0x1C, 0x7F, 0xF7});
  receiveData();
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0], str({0xF0, 0x00, 0x20, 0x1C, 0x7F, 0xF7}));
}

TEST_F(ReceivePumpTest, MessageAcrossTheEndOfTheRing) {
  give(strays(1020));
  for (int i = 0; i < 1020; ++i) receiveData();
  ASSERT_EQ(ringReadIndex(0), 1019);
  give({0xF0, 0x11, 0x22, 0x33, 0x44, 0xF7});  // positions 1020..1023, 0, 1
  EXPECT_EQ(ringWriteIndex(0), 1);
  receiveData();
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0], str({0xF0, 0x11, 0x22, 0x33, 0x44, 0xF7}));
  EXPECT_EQ(ringReadIndex(0), 1);
}

TEST_F(ReceivePumpTest, LoneF0WaitsForItsEnd) {
  give({0xF0});
  for (int i = 0; i < 3; ++i) receiveData();
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(CM_MIDIEventsNumber(0), 1);
  give({0xF7});
  receiveData();
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0], str({0xF0, 0xF7}));
}

TEST_F(ReceivePumpTest, OldF7BehindAnIncompleteMessageIsNotPickedUp) {
  ASSERT_EQ(CM_CoreMIDImoduleInit(0, 0, 127), 0);  // a short ring: one lap is quick
  give({0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xF7});  // positions 0..9
  receiveData();
  ASSERT_EQ(handled.size(), 1u);
  give(strays(118));  // positions 10..127
  for (int i = 0; i < 118; ++i) receiveData();
  ASSERT_EQ(ringReadIndex(0), 127);
  give({0xF0, 0x0A, 0x0B});  // positions 0..2; the old F7 still sits at 9
  receiveData();
  receiveData();
  EXPECT_EQ(handled.size(), 1u);
  give({0xF7});
  receiveData();
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_EQ(handled[1], str({0xF0, 0x0A, 0x0B, 0xF7}));
}

TEST_F(ReceivePumpTest, SecondF0BeforeTheEndStaysInTheMessage) {
  give({0xF0, 0x01, 0xF0, 0x02, 0xF7});
  receiveData();
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0], str({0xF0, 0x01, 0xF0, 0x02, 0xF7}));
}

// A full ring keeps its unread bytes and drops newcomers, counted in a trace
// line; a full ring without F7 gives up its leading F0 so input goes on.
TEST_F(ReceivePumpTest, FullRingDropsNewcomersAndGivesUpAnEndlessF0) {
  Bytes endless{0xF0};
  endless.resize(1023, 0x01);
  give(endless);
  ASSERT_EQ(CM_MIDIEventsNumber(0), 1023);
  give({0xF7, 0xF7, 0xF7});
  EXPECT_EQ(CM_MIDIEventsNumber(0), 1023);
  EXPECT_EQ(CM_MIDIEvent(0, 0), 0xF0) << "unread bytes are never overwritten";

  // Each line notes whether the MIDI thread could take the ring lock while
  // the line was written (a syslog call may block).
  std::vector<std::string> lines;
  setTraceSink([&](std::string_view line) {
    bool free = false;
    std::thread([&] {
      free = CM_RingLock().try_lock();
      if (free) CM_RingLock().unlock();
    }).join();
    lines.push_back(std::string(line) + (free ? "" : " [under the ring lock]"));
  });
  receiveData();
  setTraceSink({});
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "RVQ: MIDI input bytes dropped (receive ring full or closed): 3",
                       "RVQ: receive ring full without an end of SysEx, dropping its start"}));
  EXPECT_EQ(CM_MIDIEventsNumber(0), 1022);
  give({0xF0, 0x05, 0xF7});
  EXPECT_EQ(CM_MIDIEventsNumber(0), 1023) << "room for one byte only";
  for (int i = 0; i < 1022; ++i) receiveData();
  EXPECT_TRUE(handled.empty());
  give({0x05, 0xF7});
  receiveData();
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0], str({0xF0, 0x05, 0xF7}));
}

// The pump takes the message out of the ring and lets go of it before the
// dispatcher runs: input goes on into the ring while a message is handled
// (the dispatcher may open a window), and a nested tick takes nothing.
TEST_F(ReceivePumpTest, InputGoesOnWhileTheDispatcherRuns) {
  give({0xF0, 0x01, 0xF7});
  std::int32_t writeDuring = 0;
  std::int32_t readDuring = 0;
  bool midiThreadFinished = false;
  onMessage = [&] {
    vb->deliver(source, {0xF0, 0x02, 0xF7});
    midiThreadFinished = CM_FlushInputForTests(2000);
    writeDuring = ringWriteIndex(0);
    readDuring = ringReadIndex(0);
    receiveData();  // a nested tick (a box's event loop) takes nothing
  };
  receiveData();
  onMessage = nullptr;
  EXPECT_TRUE(midiThreadFinished) << "the MIDI thread stored the bytes while the dispatcher ran";
  EXPECT_EQ(writeDuring, 5);
  EXPECT_EQ(readDuring, 2) << "the handled message had already left the ring";
  ASSERT_EQ(handled.size(), 1u);
  receiveData();
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_EQ(handled[1], str({0xF0, 0x02, 0xF7}));
}

// The ring is emptied (a new client) while the dispatcher runs: the pump does
// not move the new ring's read index afterwards.
TEST_F(ReceivePumpTest, RingEmptiedWhileTheDispatcherRuns) {
  give({0xF0, 0x01, 0xF7});
  onMessage = [&] {
    resetReceiveRings();
    vb->deliver(source, {0xF0, 0x02, 0xF7});
    ASSERT_TRUE(CM_FlushInputForTests(2000));
  };
  receiveData();
  onMessage = nullptr;
  EXPECT_EQ(ringReadIndex(0), -1);
  receiveData();
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_EQ(handled[1], str({0xF0, 0x02, 0xF7}));
}

// Realtime bytes (F8 to FF) never reach the ring, wherever they stand: inside
// a message or between messages, in one delivery or split over several. No
// other byte changes and they cost the pump no tick.
TEST_F(ReceivePumpTest, RealtimeBytesNeverReachTheRing) {
  const Bytes reply{0xF0, 0x00, 0x20, 0x1C, 0x01, 0x04, 0x01, 0x04, 0x40, 0x7F, 0xF7};
  struct Case {
    const char* what;
    std::vector<Bytes> deliveries;
  };
  const std::vector<Case> cases{
      {"clock inside, one delivery", {{0xF0, 0x00, 0x20, 0x1C, 0xF8, 0x01, 0x04, 0x01, 0x04, 0x40, 0x7F, 0xF7}}},
      {"active sensing inside, one delivery", {{0xF0, 0x00, 0x20, 0x1C, 0x01, 0x04, 0x01, 0x04, 0x40, 0xFE, 0x7F, 0xF7}}},
      {"clock as its own delivery between halves",
       {{0xF0, 0x00, 0x20, 0x1C, 0x01}, {0xF8}, {0x04, 0x01, 0x04, 0x40, 0x7F, 0xF7}}},
      {"every realtime byte around and inside",
       {{0xF8, 0xF9, 0xF0, 0xFA, 0x00, 0x20, 0xFB, 0x1C, 0x01, 0x04, 0xFC},
        {0xFD, 0x01, 0x04, 0x40, 0x7F, 0xFE, 0xF7, 0xFF}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    handled.clear();
    for (const Bytes& d : c.deliveries) give(d);
    receiveData();
    ASSERT_EQ(handled.size(), 1u) << "the first tick hands on the message";
    EXPECT_EQ(handled[0], str(reply));
    EXPECT_EQ(CM_MIDIEventsNumber(0), 0);
  }
  // Active sensing between replies: 100 bytes of it cost no tick.
  handled.clear();
  give({0xF0, 0x01, 0xF7});
  give(Bytes(100, 0xFE));
  give({0xF0, 0x02, 0xF7});
  receiveData();
  receiveData();
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_EQ(handled[1], str({0xF0, 0x02, 0xF7}));
}

TEST_F(ReceivePumpTest, ClosedInputDeliversNothingMore) {
  CloseDevices();
  EXPECT_EQ(vb->deliver(source, {0xF0, 0x01, 0xF7}), 0u);
  ASSERT_TRUE(CM_FlushInputForTests(2000));
  EXPECT_EQ(CM_MIDIEventsNumber(0), 0);
}

// A producer thread plays a stream of messages and stray bytes in random
// chunks while the pump runs: every message arrives once, whole, in order.
TEST_F(ReceivePumpTest, StressProducerInRandomChunksWhileThePumpRuns) {
  std::mt19937 random(20261214);
  std::vector<std::string> expected;
  Bytes stream;
  for (int m = 0; m < 1500; ++m) {
    const int strayCount = static_cast<int>(random() % 3);
    for (int s = 0; s < strayCount; ++s) stream.push_back(static_cast<std::uint8_t>(1 + random() % 0x7E));
    std::string message(1, static_cast<char>(0xF0));
    const int length = static_cast<int>(random() % 120);
    for (int i = 0; i < length; ++i) message.push_back(static_cast<char>(random() % 0x80));
    message.push_back(static_cast<char>(0xF7));
    expected.push_back(message);
    stream.insert(stream.end(), message.begin(), message.end());
  }

  std::atomic<std::size_t> consumed{0};  // bytes the pump has taken
  std::atomic<bool> done{false};
  std::thread producer([&] {
    std::mt19937 chunks(7);
    std::size_t at = 0;
    while (at < stream.size()) {
      const std::size_t size = std::min<std::size_t>(1 + chunks() % 300, stream.size() - at);
      // Stay within the ring: never more than 900 bytes ahead of the pump.
      while (at + size - consumed.load() > 900) std::this_thread::yield();
      vb->deliver(source, Bytes(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + size)));
      at += size;
    }
    done = true;
  });

  TraceCapture trace;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::size_t taken = 0;
  std::int32_t lastRead = ringReadIndex(0);
  while (handled.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
    receiveData();
    const std::int32_t read = ringReadIndex(0);
    taken += static_cast<std::size_t>((read - lastRead) & 1023);
    lastRead = read;
    consumed = taken;
  }
  producer.join();
  ASSERT_EQ(handled.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(handled[i], expected[i]) << "message " << i;
  for (const auto& line : trace.lines) EXPECT_EQ(line.find("dropped"), std::string::npos) << line;
}

}  // namespace
}  // namespace rvq::test
