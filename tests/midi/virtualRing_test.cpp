// The real transport (drain, port layer, staging queue, MIDI thread, ring,
// pump) against the unit-ring emulator attached to the virtual backend,
// driven tick by tick through the sequencer.
#include <gtest/gtest.h>

#include <algorithm>

#include "emulator/unit_ring.h"
#include "midi/CoreMIDImodule_3_21.h"
#include "midi/midiTransport.h"
#include "midi/receiveRing.h"
#include "midi/virtualBackend.h"
#include "protocol/operations.h"
#include "protocol/operations_fixture.h"
#include "protocol/programImage.h"
#include "protocol/stateValues.h"

namespace rvq::test {
namespace {

class VirtualRingTest : public OperationsFixture {
 protected:
  void SetUp() override {
    OperationsFixture::SetUp();
    resetMidiDevicesForTests();
    resetCoreMIDIForTests();
    resetReceiveRingsForTests();
    vb = std::make_shared<midi::VirtualBackend>();
    setMidiBackends({vb});
    source = vb->addSource("ring out");
    dest = vb->addDestination("ring in");
    ring = std::make_unique<emu::UnitRing>(3);
    ring->unit(1).guardWord = kFirstGuardValue;
    // What leaves the tool enters the ring; the ring's replies come back on
    // the source, each with an active-sensing byte in front.
    vb->setSendHandler([this](const std::string&, const std::vector<std::uint8_t>& bytes) { ring->feed(bytes); });
    installMidiTransport();
    // The user picks input 1 and output 1 in the device dialog and presses OK.
    fakeUi.onMidiDialog = [this] {
      ASSERT_EQ(CM_MIDIGetNumberOfSources(), 1);
      ASSERT_EQ(CM_MIDIGetNumberOfDestinations(), 1);
      OpenReadDevice(CM_MIDIGetSource(0), "IN");
      OpenWriteDevice(CM_MIDIGetDestination(0), "OUT");
      MIDIinDevice = MIDIoutDevice = 1;
      MIDIinDeviceName = MIDIoutDeviceName = "1";
      MidiSetupCancelled = false;
    };
  }
  void TearDown() override {
    setTransport(nullptr);
    resetMidiDevicesForTests();
    resetCoreMIDIForTests();
    OperationsFixture::TearDown();
  }

  void tick() {
    ring->advance(1);
    while (auto reply = ring->takeReply()) {
      std::vector<std::uint8_t> bytes(reply->size() + 1, 0xFE);
      std::copy(reply->begin(), reply->end(), bytes.begin() + 1);
      vb->deliver(source, bytes);
    }
    ASSERT_TRUE(CM_FlushInputForTests(2000));
    Timer1_Action();
  }
  template <class Done>
  long tickUntil(Done done, long limit) {
    long ticks = 0;
    while (!done() && ticks < limit) {
      tick();
      ++ticks;
    }
    return ticks;
  }

  std::shared_ptr<midi::VirtualBackend> vb;
  std::string source, dest;
  std::unique_ptr<emu::UnitRing> ring;
};

TEST_F(VirtualRingTest, LoadsAndWritesAThreeUnitRing) {
  for (int k = 1; k <= 3; ++k) {
    currentKeyboard = k;
    handleMcuProgram(bytes(ring->block(k)));
  }
  const auto expected = allManualsSnapshot();
  resetModelForTests();
  initApp();

  loadOrgan();
  ASSERT_LT(tickUntil([] { return state == STATE_SHOW_RESULT; }, 3000), 3000) << fakeUi.text;
  EXPECT_NE(fakeUi.text.find("Configuration data successfully loaded from RVQ!"), std::string::npos) << fakeUi.text;
  for (int m = 0; m < 3; ++m) EXPECT_EQ(manualSnapshot(m), expected[m]) << "manual " << m + 1;
  tickUntil([] { return !ui().statusVisible(); }, 100);

  for (int m = 0; m < 3; ++m) keyboardArray[m].setPistonsChannel(static_cast<std::uint8_t>(9 + m));
  std::vector<emu::Bytes> images;
  for (int k = 1; k <= 3; ++k) {
    currentKeyboard = k;
    mcuGuardWord = ring->unit(k).guardWord;
    std::string image(256, '\xFF');
    composeVqConfig(image);
    images.emplace_back(image.begin(), image.end());
  }
  writeChanges();
  ASSERT_LT(tickUntil([] { return state == STATE_SHOW_RESULT; }, 3000), 3000) << fakeUi.text;
  EXPECT_NE(fakeUi.text.find("Configuration data successfully written to the RVQ!"), std::string::npos) << fakeUi.text;
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(emu::toHex(ring->block(k)), emu::toHex(images[static_cast<std::size_t>(k - 1)])) << "unit " << k;
    EXPECT_EQ(ring->unit(k).updatesRefused, 0);
  }
  // Every message went out once, as a whole SysEx message.
  for (const auto& sent : vb->sent()) {
    ASSERT_FALSE(sent.bytes.empty());
    EXPECT_EQ(sent.bytes.front(), 0xF0);
    EXPECT_EQ(sent.bytes.back(), 0xF7);
  }
}

}  // namespace
}  // namespace rvq::test
