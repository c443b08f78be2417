// The port layer: ring set-up codes, index guards, handles, the SysEx send and
// the unique-ID list, over the virtual backend.
#include <gtest/gtest.h>

#include <filesystem>

#include "midi/CoreMIDImodule_3_21.h"
#include "midi/rtmidiBackend.h"
#include "midi_fixture.h"
#include "support/trace_capture.h"

namespace rvq::test {
namespace {

using CoreMidiTest = MidiFixture;

// Each row is kind, count, size and the expected status. For kind 0 the rows accept sizes one
// below a power of two from 128 to 32768 (127, 1023, 32767) and refuse 63, 126, 1024, 65535 and -1
// with 1060. Counts up to 15 pass for kinds 0 and 1, while 16 or -1 give 1062. Kinds 2 and 3 pass
// with any count. Kinds outside 0 to 3 give 1061, but a bad size on kind 4 still reports 1060.
TEST_F(CoreMidiTest, RingSetUpCodes) {
  struct Case {
    std::int32_t kind, count, size, status;
  };
  const Case cases[] = {
      {0, 0, 1023, 0},        {1, 0, 0, 0},         {2, 0, 0, 0},         {3, 0, 1023, 0},
      {0, 0, 1024, 1060},     {4, 0, 1024, 1060},   {2, 99, 1024, 1060},  {0, 0, 126, 1060},
      {0, 0, 65535, 1060},    {0, 0, 63, 1060},     {0, 0, -1, 1060},     {4, 0, 0, 1061},
      {-1, 0, 127, 1061},     {0, 16, 0, 1062},     {0, -1, 127, 1062},   {1, 16, 0, 1062},
      {2, 99, 0, 0},          {3, -5, 32767, 0},    {0, 15, 32767, 0},    {0, 0, 127, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CM_CoreMIDImoduleInit(c.kind, c.count, c.size), c.status)
        << "kind " << c.kind << " count " << c.count << " size " << c.size;
  }
}

// The accessor reports one less than the positions: 2048 positions read as 2047, and after set-up
// 128 positions read as 127.
TEST_F(CoreMidiTest, RingSetUpShapesTheRingsAndAFailureLeavesThem) {
  // Before any set-up: one ring of 2048 positions, counting nothing.
  EXPECT_EQ(ringBufferSize(), 2047);
  EXPECT_EQ(ringIndexSize(), 0);
  EXPECT_EQ(CM_MIDIEventsNumber(0), 0);

  // Count 2 makes rings 0, 1 and 2, as the loop below shows, and each starts with write and read
  // index -1, which is how an empty ring reads.
  ASSERT_EQ(CM_CoreMIDImoduleInit(0, 2, 127), 0);
  EXPECT_EQ(ringBufferSize(), 127);
  EXPECT_EQ(ringIndexSize(), 2);
  for (int s = 0; s <= 2; ++s) {
    EXPECT_EQ(ringWriteIndex(s), -1);
    EXPECT_EQ(ringReadIndex(s), -1);
  }
  // Both refused calls must leave the shape that the successful set-up above gave.
  EXPECT_EQ(CM_CoreMIDImoduleInit(0, 16, 1023), 1062);
  EXPECT_EQ(CM_CoreMIDImoduleInit(0, 0, 1000), 1060);
  EXPECT_EQ(ringBufferSize(), 127);
  EXPECT_EQ(ringIndexSize(), 2);

  ASSERT_EQ(CM_CoreMIDImoduleInit(2, 0, 0), 0);
  ASSERT_EQ(CM_CoreMIDImoduleInit(3, 0, 1023), 0);
  // Kind 3 with size 1023 gives a completion ring of 1024, one more than the size passed, while
  // kind 2 with size 0 gives a notification ring of 1.
  EXPECT_EQ(notificationRingSize(), 1);
  EXPECT_EQ(completionRingSize(), 1024);
}

// Input ports take a source index from 0 to 15: 16, -1 and 1000 give 1011 and must not write the
// out-argument, which keeps its 77.
TEST_F(CoreMidiTest, IndexGuards) {
  std::int32_t client = 0;
  ASSERT_EQ(CM_MIDIClientCreate("MIDI_Control", 0, client), 0);
  for (std::int32_t bad : {16, -1, 1000}) {
    std::int32_t port = 77;
    EXPECT_EQ(CM_MIDIInputPortCreate(client, "New Input Port", bad, port), 1011) << bad;
    EXPECT_EQ(port, 77) << "nothing created";
  }
  std::int32_t port = 0;
  ASSERT_EQ(CM_MIDIInputPortCreate(client, "New Input Port", 15, port), 0);
  const std::string key = vb->addSource("keys");
  ASSERT_EQ(CM_MIDIGetNumberOfSources(), 1);
  // Connecting with an index outside 0 to 15 gives 1010 and must open nothing on the backend, as
  // the next check confirms.
  for (std::int32_t bad : {16, -1}) EXPECT_EQ(CM_MIDIPortConnectSource(port, CM_MIDIGetSource(0), bad), 1010);
  EXPECT_EQ(vb->openInputs(key), 0);

  // Ring accessors outside the rings that exist answer 0 and touch nothing.
  ASSERT_EQ(CM_CoreMIDImoduleInit(0, 0, 127), 0);
  // Set-up with count 0 leaves only ring 0, so -1, 1, 15 and 16 all fall outside it.
  for (std::int32_t s : {-1, 1, 15, 16}) {
    EXPECT_EQ(CM_MIDIEventsNumber(s), 0);
    EXPECT_EQ(CM_MIDIEvent(s, 0), 0);
    EXPECT_EQ(CM_IncrementReadIndex(s, 1), 0);
  }
  EXPECT_EQ(ringReadIndex(0), -1);

  // A port of source index 15 delivers into ring 15, which does not exist:
  // the bytes are dropped and counted, never written out of bounds.
  ASSERT_EQ(CM_MIDIPortConnectSource(port, CM_MIDIGetSource(0), 0), 0);
  vb->deliver(key, {0xF0, 0x01, 0xF7});
  // The flush has to succeed before the ring is read, so that the check below does not race the
  // delivery.
  ASSERT_TRUE(CM_FlushInputForTests(2000));
  EXPECT_EQ(ringWriteIndex(0), -1);
  // The capture starts only after delivery, so the single line it records comes from receiveData
  // reporting the 3 dropped bytes.
  TraceCapture trace;
  receiveData();
  ASSERT_EQ(trace.lines.size(), 1u);
  EXPECT_EQ(trace.lines[0], "RVQ: MIDI input bytes dropped (receive ring full or closed): 3");
}

// Three bytes land at positions 0 to 2, so the write index is the last position written (2) and
// the count is 3. Event 1 is the second byte, 0x40.
TEST_F(CoreMidiTest, PortOfIndexZeroDeliversIntoRingZeroWithItsTimeStamp) {
  const std::string key = addSource("keys");
  openInput(key);
  play(key, {0x90, 0x40, 0x7F});
  EXPECT_EQ(ringWriteIndex(0), 2);
  EXPECT_EQ(CM_MIDIEventsNumber(0), 3);
  EXPECT_EQ(CM_MIDIEvent(0, 1), 0x40);
  EXPECT_NE(ringTimeStamp(0, 0), 0u);
}

// The client is created with the notification constant 12345, which later checks do not depend on.
TEST_F(CoreMidiTest, StaleHandlesGiveAStatusAndHandlesAreNeverReused) {
  std::int32_t client = 0;
  ASSERT_EQ(CM_MIDIClientCreate("MIDI_Control", 12345, client), 0);
  std::int32_t inPort = 0, outPort = 0;
  ASSERT_EQ(CM_MIDIInputPortCreate(client, "New Input Port", 0, inPort), 0);
  ASSERT_EQ(CM_MIDIOutputPortCreate(client, "New Output Port", outPort), 0);
  EXPECT_EQ(CM_MIDIClientDispose(client), 0);
  // Disposing twice, disposing handle 0 and disposing a handle never issued must all give a
  // non-zero status.
  EXPECT_NE(CM_MIDIClientDispose(client), 0) << "disposed twice";
  EXPECT_NE(CM_MIDIClientDispose(0), 0);
  EXPECT_NE(CM_MIDIClientDispose(123456789), 0);

  std::int32_t port = 0;
  EXPECT_NE(CM_MIDIInputPortCreate(client, "New Input Port", 0, port), 0) << "port on a disposed client";
  EXPECT_NE(CM_MIDIOutputPortCreate(client, "New Output Port", port), 0);
  // A name that cannot be made into a system string is 1002, whatever the client.
  EXPECT_EQ(CM_MIDIOutputPortCreate(client, "bad \xff name", port), 1002);
  // The length argument keeps the NUL inside the string, which a plain C-string constructor would
  // cut off at "nul".
  EXPECT_EQ(CM_MIDIOutputPortCreate(0, std::string("nul\0", 4), port), 1002);
  EXPECT_EQ(port, 0);
  vb->addSource("keys");
  ASSERT_EQ(CM_MIDIGetNumberOfSources(), 1);
  EXPECT_NE(CM_MIDIPortConnectSource(inPort, CM_MIDIGetSource(0), 0), 0) << "port of a disposed client";
  // A client handle passed where a port is expected must be refused, so handles of different kinds
  // are not interchangeable.
  EXPECT_NE(CM_MIDIPortConnectSource(client, CM_MIDIGetSource(0), 0), 0) << "a client is no port";

  std::int32_t again = 0;
  ASSERT_EQ(CM_MIDIClientCreate("MIDI_Control", 12345, again), 0);
  // The new client's handle differs from the disposed client and from both of its ports, so no
  // handle is reused.
  EXPECT_NE(again, client);
  EXPECT_NE(again, inPort);
  EXPECT_NE(again, outPort);

  // The same endpoint keeps its handle from listing to listing.
  const std::int32_t first = CM_MIDIGetSource(0);
  ASSERT_EQ(CM_MIDIGetNumberOfSources(), 1);
  EXPECT_EQ(CM_MIDIGetSource(0), first);
  // Indices past the last source or below 0 give handle 0, the value the other calls refuse.
  EXPECT_EQ(CM_MIDIGetSource(1), 0);
  EXPECT_EQ(CM_MIDIGetSource(-1), 0);
}

// The unread bytes are discarded even though the create call itself fails with 1002 and leaves
// client at 0.
TEST_F(CoreMidiTest, ClientCreateDiscardsUnreadInputEvenWhenItFails) {
  const std::string key = addSource("keys");
  openInput(key);
  play(key, {0xF0, 0x01});
  ASSERT_EQ(CM_MIDIEventsNumber(0), 2);
  std::int32_t client = 0;
  EXPECT_EQ(CM_MIDIClientCreate(std::string("bad\xff", 4), 12345, client), 1002);
  EXPECT_EQ(client, 0);
  EXPECT_EQ(CM_MIDIEventsNumber(0), 0);
  EXPECT_EQ(ringWriteIndex(0), -1);
  EXPECT_EQ(ringReadIndex(0), -1);

  std::int32_t port = 0;
  ASSERT_EQ(CM_MIDIClientCreate("MIDI_Control", 0, client), 0);
  // An embedded NUL in the middle of a port name is refused with 1002 just as one at the end is.
  EXPECT_EQ(CM_MIDIOutputPortCreate(client, std::string("a\0b", 3), port), 1002);
}

// Kind 2 creates the notification ring, and a client made with constant 0 stores nothing when the
// set-up changes.
TEST_F(CoreMidiTest, OnlyAClientWithANotificationConstantHearsOfChanges) {
  ASSERT_EQ(CM_CoreMIDImoduleInit(2, 0, 0), 0);
  std::int32_t quiet = 0;
  ASSERT_EQ(CM_MIDIClientCreate("quiet", 0, quiet), 0);
  CM_NotifySetupChanged();
  EXPECT_EQ(notificationRing().stored(), 0u);

  std::int32_t listening = 0;
  ASSERT_EQ(CM_MIDIClientCreate("MIDI_Control", 12345, listening), 0);
  CM_NotifySetupChanged();
  ASSERT_EQ(notificationRing().stored(), 1u);
  const auto* latest = notificationRing().latest();
  ASSERT_NE(latest, nullptr);
  ASSERT_EQ(latest->size(), 12u);  // the 8-byte notification, then the constant
  // Bytes 8 and 9 hold the low 16 bits of the constant, low byte first: 12345 is 0x3039, so byte 8
  // is 0x39 and byte 9 is 0x30.
  EXPECT_EQ((*latest)[8] | ((*latest)[9] << 8), 12345);
}

// removeName makes the name property unreadable, and the failing call must still empty the
// out-value that held "left over".
TEST_F(CoreMidiTest, StringPropertyFailureGivesTheStatusAndAnEmptyText) {
  const std::string key = vb->addSource("keys");
  vb->removeName(key);
  ASSERT_EQ(CM_MIDIGetNumberOfSources(), 1);
  std::string value = "left over";
  EXPECT_NE(CM_MIDIObjectGetStringProperty(CM_MIDIGetSource(0), "name", value), 0);
  EXPECT_EQ(value, "");
  value = "left over";
  EXPECT_NE(CM_MIDIObjectGetStringProperty(0, "name", value), 0);
  EXPECT_EQ(value, "");
  vb->setName(key, "Keys \xc3\xa4");
  EXPECT_EQ(CM_MIDIObjectGetStringProperty(CM_MIDIGetSource(0), "name", value), 0);
  // The UTF-8 bytes of the name come back unchanged.
  EXPECT_EQ(value, "Keys \xc3\xa4");
}

TEST_F(CoreMidiTest, ListOfUniqueIds) {
  const std::string key = vb->addDestination("port");
  ASSERT_EQ(CM_MIDIGetNumberOfDestinations(), 1);
  const std::int32_t endpoint = CM_MIDIGetDestination(0);
  struct Case {
    Bytes data;
    std::int32_t status;
    // Each entry appends the data's 4-byte groups, read big-endian as signed 32-bit IDs, after the
    // 9. Example: 00 00 00 05 gives 5 and FF FF FF FE gives -2. Fewer than 4 bytes, including
    // none, gives 1004 and leaves the list alone. A trailing byte after full groups (the 0xAA) is
    // ignored.
    std::vector<std::int32_t> after;  // the list starts as {9}
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x05, 0xFF, 0xFF, 0xFF, 0xFE}, 0, {9, 5, -2}},
      {{0x00, 0x00, 0x01}, 1004, {9}},
      {{}, 1004, {9}},
      {{0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0xAA}, 0, {9, 2147483647, -2147483647 - 1}},
  };
  for (const Case& c : cases) {
    vb->setData(key, "connUniqueID", c.data);
    std::int32_t data = 0;
    ASSERT_EQ(CM_MIDIObjectGetDataProperty(endpoint, "connUniqueID", data), 0);
    std::vector<std::int32_t> list{9};
    EXPECT_EQ(CM_GetListOfDevicesWithUniqueID(data, list), c.status) << c.data.size() << " bytes";
    EXPECT_EQ(list, c.after) << c.data.size() << " bytes";
    // After release the same data handle must give 1001, the status that handle 0 also gives
    // below.
    CM_CFRelease(data);
    list = {9};
    EXPECT_EQ(CM_GetListOfDevicesWithUniqueID(data, list), 1001) << "released data";
  }
  std::vector<std::int32_t> list;
  EXPECT_EQ(CM_GetListOfDevicesWithUniqueID(0, list), 1001);
  EXPECT_TRUE(list.empty());
  std::int32_t data = 0;
  EXPECT_NE(CM_MIDIObjectGetDataProperty(endpoint, "other", data), 0);
}

// Fields are whitespace-separated hex in either case, and each field keeps only its low 8 bits:
// "1f0" is 496, 0x1F0, whose low byte 0xF0 prints as 240.
TEST_F(CoreMidiTest, HexToDecimal) {
  EXPECT_EQ(HexToDecimal("f0 7E 7f 06 01 f7 "), "240 126 127 6 1 247");
  EXPECT_EQ(HexToDecimal(""), "");
  EXPECT_EQ(HexToDecimal("   "), "");
  EXPECT_EQ(HexToDecimal("1f0"), "240");
}

// One destination, one client with constant 12345 and its output port, so each test can send to
// endpoint at once.
class SendTest : public MidiFixture {
 protected:
  void SetUp() override {
    MidiFixture::SetUp();
    dest = vb->addDestination("ring");
    ASSERT_EQ(CM_MIDIGetNumberOfDestinations(), 1);
    endpoint = CM_MIDIGetDestination(0);
    ASSERT_EQ(CM_MIDIClientCreate("MIDI_Control", 12345, client), 0);
    ASSERT_EQ(CM_MIDIOutputPortCreate(client, "New Output Port", port), 0);
  }
  std::string dest;
  std::int32_t endpoint = 0, client = 0, port = 0;
};

TEST_F(SendTest, SendsTheBytesOfTheHexText) {
  const Bytes tag{0xF0, 0x00, 0x20, 0x1C, 0x7F, 0x04, 0x02, 0x01, 0xF7};
  struct Case {
    std::string text;
    std::int32_t status;
    Bytes bytes;
  };
  // A field is cut at its first non-hex character, and blanks, CR, LF and tab all separate fields.
  // When no field yields a byte the status is 1020 and nothing is sent. In "12345", 0x12345 keeps
  // its low byte 0x45.
  const Case cases[] = {
      {"f0 00 20 1c 7f 04 02 01 f7 ", 0, tag},
      {"F0 00 20 1C 7F 04 02 01 F7 ", 0, tag},
      {"f0 00 20 1c 7f 04 02 01 f7\r\n\t ", 0, tag},
      {"1f0 f7", 0, {0xF0, 0xF7}},               // low 8 bits of 496
      {"fff 12345 ffffffffffffffffff", 0, {0xFF, 0x45, 0xFF}},  // no overflow however long
      {"f0  f7", 0, {0xF0, 0xF7}},               // an empty field adds nothing
      {" f0", 0, {0xF0}},
      {"f0 7g zz f7", 0, {0xF0, 0x07, 0xF7}},    // leading hex digits only
      {"", 1020, {}},
      {"    ", 1020, {}},
      {"zz yy", 1020, {}},
  };
  for (const Case& c : cases) {
    vb->clearSent();
    EXPECT_EQ(CM_SendSysExHex(endpoint, c.text, 12345), c.status) << c.text;
    const auto sent = vb->sent();
    if (c.status != 0) {
      EXPECT_TRUE(sent.empty()) << c.text;
      continue;
    }
    // Each successful text goes out as exactly one message to the fixture's single destination.
    ASSERT_EQ(sent.size(), 1u) << c.text;
    EXPECT_EQ(sent[0].destination, dest);
    EXPECT_EQ(sent[0].bytes, c.bytes) << c.text;
  }
}

TEST_F(SendTest, RequestBlockOfTheLastSendAndTheCompletion) {
  // Kind 3 creates the completion ring, so the completion of this send has somewhere to be stored.
  ASSERT_EQ(CM_CoreMIDImoduleInit(3, 0, 1023), 0);
  ASSERT_EQ(CM_SendSysExHex(endpoint, "f0 7e 7f 06 01 f7 ", 12345), 0);
  const MIDISysexSendRequest& r = privateMIDISysexSendRequest();
  EXPECT_EQ(r.destination, endpoint);
  EXPECT_EQ(r.bytesToSend, 6u);
  EXPECT_EQ(r.completionRefCon, 12345);
  EXPECT_EQ(r.completionProc, &CM_completionProc);
  // The request points into the module's own data buffer, and that buffer holds the six parsed
  // bytes.
  EXPECT_EQ(r.data, MIDISysexData().data());
  EXPECT_EQ(MIDISysexData(), (Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
  EXPECT_TRUE(SysExCompletion());
  EXPECT_EQ(completionRing().stored(), 1u);

  // An empty text leaves the blocks of the last send alone.
  EXPECT_EQ(CM_SendSysExHex(endpoint, " ", 1), 1020);
  EXPECT_EQ(MIDISysexData().size(), 6u);
  EXPECT_EQ(privateMIDISysexSendRequest().completionRefCon, 12345);
}

// Every failure here must give a status while the destination receives nothing: handle 0, a handle
// past any listed, a backend whose send fails, and a client that has been disposed of.
TEST_F(SendTest, FailuresGiveAStatusAndSendNothing) {
  EXPECT_NE(CM_SendSysExHex(0, "f0 f7 ", 12345), 0);
  EXPECT_NE(CM_SendSysExHex(CM_MIDIGetNumberOfSources() + 999999, "f0 f7 ", 12345), 0);
  vb->setSendFails(true);
  EXPECT_NE(CM_SendSysExHex(endpoint, "f0 f7 ", 12345), 0);
  vb->setSendFails(false);
  ASSERT_EQ(CM_MIDIClientDispose(client), 0);
  EXPECT_EQ(CM_SendSysExHex(endpoint, "f0 f7 ", 12345), midi::kStatusNoOutputPort) << "no live output port";
  EXPECT_TRUE(vb->sent().empty());
  EXPECT_EQ(vb->openOutputs(dest), 0) << "disposing of the client closed its connection";
}

// Endpoints are listed backend by backend in the order passed to setMidiBackends, not in the order
// they were added: B1 was added first yet comes last.
TEST_F(CoreMidiTest, EndpointsOfEveryBackendInOrder) {
  auto second = std::make_shared<midi::VirtualBackend>();
  setMidiBackends({vb, second});
  second->addSource("B1");
  vb->addSource("A1");
  vb->addSource("A2");
  ASSERT_EQ(CM_MIDIGetNumberOfSources(), 3);
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    std::string n;
    CM_MIDIObjectGetStringProperty(CM_MIDIGetSource(i), "name", n);
    names.push_back(n);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A1", "A2", "B1"}));
}

// No ALSA sequencer here: the ALSA backend lists nothing, opens nothing, and
// the next backend's endpoints are listed as usual.
TEST_F(CoreMidiTest, AlsaWithoutSequencerFallsThroughToTheNextBackend) {
  // Where the device node exists, the ALSA backend would see a real sequencer and the expectations
  // below would not hold.
  if (std::filesystem::exists("/dev/snd/seq")) GTEST_SKIP() << "this machine has an ALSA sequencer";
  auto alsa = std::make_shared<midi::RtmidiBackend>(midi::RtmidiBackend::Api::Alsa);
  EXPECT_TRUE(alsa->endpoints(midi::Direction::Source).empty());
  EXPECT_FALSE(alsa->reachable());
  EXPECT_TRUE(alsa->endpoints(midi::Direction::Destination).empty());
  std::unique_ptr<midi::OutputConnection> out;
  // A failed open must leave the connection pointer null.
  EXPECT_NE(alsa->openOutput("out:anything", "MIDI_Control", "New Output Port", out), 0);
  EXPECT_EQ(out, nullptr);

  // With ALSA first and empty, every endpoint counted comes from the virtual backend, and a
  // restart keeps that listing.
  setMidiBackends({alsa, vb});
  vb->addSource("keys");
  vb->addDestination("ring");
  EXPECT_EQ(CM_MIDIGetNumberOfSources(), 1);
  EXPECT_EQ(CM_MIDIGetNumberOfDestinations(), 1);
  EXPECT_EQ(CM_MIDIRestart(), 0);
  EXPECT_EQ(CM_MIDIGetNumberOfSources(), 1);
}

}  // namespace
}  // namespace rvq::test
