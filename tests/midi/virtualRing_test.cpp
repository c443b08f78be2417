// The real transport (drain, port layer, staging queue, MIDI thread, ring,
// pump) against the unit-ring emulator attached to the virtual backend,
// driven tick by tick through the sequencer.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

#include "emulator/unit_ring.h"
#include "midi/CoreMIDImodule_3_21.h"
#include "midi/libraryMessages.h"
#include "midi/midiTransport.h"
#include "midi/receiveRing.h"
#include "midi/virtualBackend.h"
#include "midi/widgets/frmMIDISetup.h"
#include "protocol/operations.h"
#include "protocol/operations_fixture.h"
#include "protocol/programImage.h"
#include "protocol/sequencer.h"
#include "protocol/stateValues.h"
#include "protocol/transmitQueue.h"

namespace rvq::test {
namespace {

const std::string kReopenTrace =
    "RVQ: no answer to the first request; closing every MIDI client and opening the ports again";

class VirtualRingTest : public OperationsFixture {
 protected:
  void SetUp() override {
    OperationsFixture::SetUp();
    resetRunForTests({.midi = true, .receiveRings = true});
    vb = std::make_shared<midi::VirtualBackend>();
    setMidiBackends({vb});
    source = vb->addSource("ring out");
    dest = vb->addDestination("ring in");
    ring = std::make_unique<emu::UnitRing>(3);
    ring->unit(1).guardWord = kFirstGuardValue;
    // What leaves the tool enters the ring; the ring's replies come back on
    // the source (see tick()).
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
    resetRunForTests({.transport = true, .midi = true});
    OperationsFixture::TearDown();
  }

  // Each reply leaves the ring after `padding` active-sensing bytes; with
  // `split`, a realtime byte inside it comes as a delivery of its own
  // between the reply's two halves.
  void tick() {
    ring->advance(1);
    while (auto reply = ring->takeReply()) {
      if (padding > 0) vb->deliver(source, std::vector<std::uint8_t>(padding, 0xFE));
      const auto at = emu::UnitRing::realtimeAt(*reply);
      if (split && at) {
        vb->deliver(source, std::vector<std::uint8_t>(reply->begin(), reply->begin() + static_cast<long>(*at)));
        vb->deliver(source, {(*reply)[*at]});
        vb->deliver(source, std::vector<std::uint8_t>(reply->begin() + static_cast<long>(*at) + 1, reply->end()));
      } else {
        vb->deliver(source, *reply);
      }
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

  // What the records must hold after a load: the image reader's result for
  // each unit's block.
  decltype(allManualsSnapshot()) expectedAfterLoad() {
    for (int k = 1; k <= ring->size(); ++k) {
      currentKeyboard = k;
      handleMcuProgram(bytes(ring->block(k)));
    }
    const auto expected = allManualsSnapshot();
    resetModelForTests();
    initApp();
    return expected;
  }
  // The images a write of the records must leave in the units.
  std::vector<emu::Bytes> imagesToWrite() {
    std::vector<emu::Bytes> images;
    for (int k = 1; k <= ring->size(); ++k) {
      currentKeyboard = k;
      mcuGuardWord = ring->unit(k).guardWord;
      std::string image(256, '\xFF');
      composeVqConfig(image, currentKeyboard, mcuGuardWord);
      images.emplace_back(image.begin(), image.end());
    }
    return images;
  }

  // Writes the records to the ring and checks the units' images.
  void writeExactly() {
    const std::vector<emu::Bytes> images = imagesToWrite();
    writeChanges();
    ASSERT_LT(tickUntil([] { return state == STATE_SHOW_RESULT; }, 3000), 3000) << fakeUi.text;
    EXPECT_NE(fakeUi.text.find("Configuration data successfully written to the RVQ!"), std::string::npos)
        << fakeUi.text;
    for (int k = 1; k <= ring->size(); ++k)
      EXPECT_EQ(emu::toHex(ring->block(k)), emu::toHex(images[static_cast<std::size_t>(k - 1)])) << "unit " << k;
  }
  // The output the device dialog opens is left dead (its sends reach nothing
  // until every connection has closed); `also` runs after it.
  void outputDiesAsItOpens(const std::function<void()>& also = {}) {
    fakeUi.onMidiDialog = [this, openPorts = fakeUi.onMidiDialog, also] {
      openPorts();
      vb->setSendsVanish(true);
      if (also) also();
    };
  }

  std::shared_ptr<midi::VirtualBackend> vb;
  std::string source, dest;
  std::unique_ptr<emu::UnitRing> ring;
  std::size_t padding = 1;
  bool split = false;
};

TEST_F(VirtualRingTest, LoadsAndWritesAThreeUnitRing) {
  const auto expected = expectedAfterLoad();

  loadOrgan();
  ASSERT_LT(tickUntil([] { return state == STATE_SHOW_RESULT; }, 3000), 3000) << fakeUi.text;
  EXPECT_NE(fakeUi.text.find("Configuration data successfully loaded from RVQ!"), std::string::npos) << fakeUi.text;
  for (int m = 0; m < 3; ++m) EXPECT_EQ(manualSnapshot(m), expected[m]) << "manual " << m + 1;
  tickUntil([] { return !ui().statusVisible(); }, 100);

  for (int m = 0; m < 3; ++m) keyboardArray[m].setPistonsChannel(static_cast<std::uint8_t>(9 + m));
  const std::vector<emu::Bytes> images = imagesToWrite();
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

// Realtime bytes inside every reply, in one delivery or as a delivery of
// their own, active sensing between replies, and program responses in any
// order: a 3-unit load and a 2-unit write give exact images in the ticks of
// a clean run.
TEST_F(VirtualRingTest, RealtimeBytesAndResponseOrderCostNothing) {
  using Order = emu::UnitRing::ResponseOrder;
  struct Case {
    const char* name;
    std::optional<std::uint8_t> realtime;
    bool split;
    std::size_t padding;
    Order order;
  };
  const std::vector<Case> cases = {
      {"clean", std::nullopt, false, 0, Order::Ascending},
      {"clock inside each reply", 0xF8, false, 0, Order::Ascending},
      {"active sensing inside each reply", 0xFE, false, 0, Order::Ascending},
      {"clock as its own delivery inside each reply", 0xF8, true, 0, Order::Ascending},
      {"active sensing as its own delivery inside each reply", 0xFE, true, 0, Order::Ascending},
      {"100 active-sensing bytes before each reply", std::nullopt, false, 100, Order::Ascending},
      {"program responses reversed", std::nullopt, false, 0, Order::Reversed},
      {"program responses shuffled", std::nullopt, false, 0, Order::Shuffled},
      {"program responses reversed, clock inside each", 0xF8, true, 0, Order::Reversed},
  };
  long cleanLoad = 0, cleanWrite = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    split = c.split;
    padding = c.padding;
    ring->setRealtimeInside(c.realtime);
    ring->setResponseOrder(c.order, 7);
    const auto expected = expectedAfterLoad();
    loadOrgan();
    const long load = tickUntil([] { return state == STATE_SHOW_RESULT; }, 3000);
    ASSERT_LT(load, 3000) << fakeUi.text;
    for (int m = 0; m < 3; ++m) EXPECT_EQ(manualSnapshot(m), expected[m]) << "manual " << m + 1;
    tickUntil([] { return !ui().statusVisible(); }, 100);

    // The write, to a ring of two units.
    ring = std::make_unique<emu::UnitRing>(2);
    ring->setRealtimeInside(c.realtime);
    for (int m = 0; m < 2; ++m) keyboardArray[m].setPistonsChannel(static_cast<std::uint8_t>(5 + m));
    const std::vector<emu::Bytes> images = imagesToWrite();
    writeChanges();
    const long write = tickUntil([] { return state == STATE_SHOW_RESULT; }, 3000);
    ASSERT_LT(write, 3000) << fakeUi.text;
    for (int k = 1; k <= 2; ++k)
      EXPECT_EQ(emu::toHex(ring->block(k)), emu::toHex(images[static_cast<std::size_t>(k - 1)])) << "unit " << k;
    EXPECT_EQ(fakeUi.conversionErrors.size(), 0u);
    if (c.name == cases[0].name) {
      cleanLoad = load;
      cleanWrite = write;
    }
    EXPECT_EQ(load, cleanLoad);
    EXPECT_EQ(write, cleanWrite);
  }
}

// Sends that fail while a load runs: the status window says so, once, beside
// the progress, and the load goes on when the sends go through again.
TEST_F(VirtualRingTest, SendFailureDuringALoadAppearsInTheStatusWindow) {
  vb->setSendFails(true);
  const std::string reason = "MidiOutAlsa::sendMessage: error sending MIDI message";
  vb->setFailureReason(reason);
  const std::string line = "MIDI send failed: " + reason;
  loadOrgan();
  tickUntil([] { return false; }, 5);  // the first sends are due on ticks 2 and 4
  EXPECT_EQ(fakeUi.text, line + "\nTesting cabling set-up...");
  tickUntil([] { return false; }, 65);  // two re-sends of the ring tag fail as well
  EXPECT_GE(countLines(traces.lines, "writeSysex failed: status -207: " + reason), 3);
  EXPECT_EQ(fakeUi.text, line + "\nTesting cabling set-up...") << "said once";

  vb->setSendFails(false);
  ASSERT_LT(tickUntil([] { return state == STATE_SHOW_RESULT; }, 3000), 3000) << fakeUi.text;
  EXPECT_NE(fakeUi.text.find("Configuration data successfully loaded from RVQ!"), std::string::npos) << fakeUi.text;
  EXPECT_EQ(fakeUi.text.find(line), 0u) << fakeUi.text;
}

// An error the MIDI system reports on its own thread while a load runs (what
// JACK says when its server stops) reaches the status window on the next tick,
// as one line however many come; notes and errors between operations do not.
TEST_F(VirtualRingTest, MidiSystemErrorDuringALoadAppearsOnTheNextTick) {
  const auto park = [](const char* text, bool error) {
    std::thread([=] { midi::parkLibraryMessage("JACK: ", text, error); }).join();
  };
  park("from before the ports were opened", true);
  loadOrgan();
  tick();
  EXPECT_EQ(fakeUi.text, "Testing cabling set-up...");

  park("Cannot read socket fd = 15 err = Success", true);
  park("JackSocketClientChannel read fail", true);
  tick();
  EXPECT_EQ(fakeUi.text, "MIDI system error: JACK: JackSocketClientChannel read fail\nTesting cabling set-up...");
  park("Cannot read socket fd = 9 err = Success", true);
  tick();
  park("JackSocketClientChannel read fail", true);
  park("a note", false);
  tick();
  EXPECT_EQ(fakeUi.text, "MIDI system error: JACK: JackSocketClientChannel read fail\nTesting cabling set-up...")
      << "one line";

  ASSERT_LT(tickUntil([] { return state == STATE_SHOW_RESULT; }, 3000), 3000) << fakeUi.text;
  tickUntil([] { return !ui().statusVisible(); }, 100);
  // The user has been told about these ports already.
  const std::string shown = fakeUi.text;
  park("after the load", true);
  tick();
  EXPECT_EQ(fakeUi.text, shown);
  EXPECT_FALSE(fakeUi.visible);
  EXPECT_EQ(countLines(traces.lines, "JACK: after the load"), 1) << "traced all the same";
}

// An output the MIDI system left dead as its ports opened: every send
// reports success and nothing reaches the ring. The load's first request
// meets silence; the ports close and open again by name, once, without the
// device dialog, and the load reads the units.
TEST_F(VirtualRingTest, OutputLeftDeadAtItsOpeningIsOpenedAgainOnce) {
  const auto expected = expectedAfterLoad();
  const auto openPorts = fakeUi.onMidiDialog;
  fakeUi.onMidiDialog = [&] {
    openPorts();
    vb->setSendsVanish(true);
  };
  loadOrgan();
  // A clean load takes 57 ticks, the first warning would come after 630: at
  // most one wait of 30 ticks after the tag went out more, and the reboot's
  // turn in the queue (2 ticks) as the load starts again.
  const long ticks = tickUntil([] { return state == STATE_SHOW_RESULT; }, 3000);
  ASSERT_LT(ticks, 3000) << fakeUi.text;
  EXPECT_LE(ticks, 57 + 30 + 2) << fakeUi.text;
  EXPECT_NE(fakeUi.text.find("Configuration data successfully loaded from RVQ!"), std::string::npos) << fakeUi.text;
  EXPECT_EQ(fakeUi.text.find("Check your MIDI connections"), std::string::npos) << fakeUi.text;
  for (int m = 0; m < 3; ++m) EXPECT_EQ(manualSnapshot(m), expected[m]) << "manual " << m + 1;
  EXPECT_EQ(countLines(traces.lines, kReopenTrace), 1);
  EXPECT_EQ(fakeUi.midiDialogCount, 1) << "no dialog of its own";
  EXPECT_EQ(vb->openInputs(source), 1);
  EXPECT_EQ(vb->openOutputs(dest), 1);
}

// A ring that never answers: the ports are opened again once, and the
// warning, in place of the status text as ever, says so before it sends the
// user to the cables; later warnings of the same wait say the same, once.
TEST_F(VirtualRingTest, SilentRingIsWarnedAboutWithWhatWasTried) {
  vb->setSendHandler({});
  loadOrgan();
  const std::string warning =
      "No answer, even after the tool closed its MIDI ports and opened them again.\n"
      "Check your MIDI connections, make sure your RVQ is on and the output of your MIDI device chain is connected "
      "to the MIDI-IN of your PC.\nRetrying...";
  ASSERT_LT(tickUntil([this] { return fakeUi.text.find("Check your MIDI") != std::string::npos; }, 30 * 25), 30 * 25)
      << fakeUi.text;
  EXPECT_EQ(fakeUi.text, warning);
  EXPECT_EQ(countLines(traces.lines, kReopenTrace), 1);
  fakeUi.text.clear();
  ASSERT_LT(tickUntil([this] { return !fakeUi.text.empty(); }, 30 * 25), 30 * 25);
  EXPECT_EQ(fakeUi.text, warning);
  EXPECT_EQ(countLines(traces.lines, kReopenTrace), 1) << "once an operation";
  EXPECT_EQ(vb->openInputs(source), 1);
  EXPECT_EQ(vb->openOutputs(dest), 1);
  EXPECT_EQ(fakeUi.midiDialogCount, 1);
}

// Silence after an error of the MIDI system (JACK's server gone): the status
// window has said so, and the ports are left to the next load or write.
TEST_F(VirtualRingTest, SilenceAfterAMidiSystemErrorOpensNothing) {
  vb->setSendHandler({});
  loadOrgan();
  tick();
  std::thread([] { midi::VirtualBackend::reportError("server gone"); }).join();
  tickUntil([] { return false; }, 100);
  EXPECT_EQ(countLines(traces.lines, kReopenTrace), 0);
  EXPECT_EQ(fakeUi.text, "MIDI system error: virtual: server gone\nTesting cabling set-up...");
}

// The messages that start every load and write, as they leave the tool: the
// reboot of every unit (device 7F, command 04 01 20) and the ring tag (command
// 04 02, value 1).
const std::vector<std::uint8_t> kRebootAll{0xF0, 0x00, 0x20, 0x1C, 0x7F, 0x04, 0x01, 0x20, 0xF7};
const std::vector<std::uint8_t> kRingTag{0xF0, 0x00, 0x20, 0x1C, 0x7F, 0x04, 0x02, 0x01, 0xF7};

long timesSent(const midi::VirtualBackend& vb, const std::vector<std::uint8_t>& bytes) {
  const auto sent = vb.sent();
  return std::count_if(sent.begin(), sent.end(), [&](const auto& s) { return s.bytes == bytes; });
}

// The first write of a run: its queue sends a row each second, and here one
// row more than the marker and the reboot stands before the tag, so the tag
// leaves 40 ticks after the start. The ring answers it at once: no silence,
// so the ports stay as they are and the ring sees the tag once.
TEST_F(VirtualRingTest, WriteWhoseTagLeavesLateKeepsItsPorts) {
  midiOutQueue().append(std::string(kQueueMarker));
  ASSERT_NO_FATAL_FAILURE(writeExactly());
  EXPECT_EQ(countLines(traces.lines, kReopenTrace), 0);
  EXPECT_EQ(timesSent(*vb, kRingTag), 1);
  EXPECT_EQ(vb->openOutputs(dest), 1);
  EXPECT_EQ(vb->clientNames().size(), 2u) << "no client opened again";
}

// A write on an output left dead as its ports opened: the ports open again
// once, and the write starts again as it began, the reboot of every unit
// included, so the ring gets each opening message once and the units' images
// are exact.
TEST_F(VirtualRingTest, WriteOnAnOutputLeftDeadStartsAgainOnTheReopenedPorts) {
  outputDiesAsItOpens();
  ASSERT_NO_FATAL_FAILURE(writeExactly());
  EXPECT_EQ(countLines(traces.lines, kReopenTrace), 1);
  const auto sent = vb->sent();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes, kRebootAll);
  EXPECT_EQ(sent[1].bytes, kRingTag);
  EXPECT_EQ(timesSent(*vb, kRebootAll), 1);
  EXPECT_EQ(timesSent(*vb, kRingTag), 1);
  EXPECT_EQ(fakeUi.midiDialogCount, 1);
}

// A ring that answers the tag with a count no ring can have is there all the
// same: that answer ends the wait for silence, and the ports stay open.
TEST_F(VirtualRingTest, AnyAnswerToTheTagKeepsThePorts) {
  for (const std::uint8_t value : {1, 7}) {  // 0 and 6 manuals
    SCOPED_TRACE(static_cast<int>(value));
    TearDown();
    SetUp();
    ring->setReturnedTagValue(value);
    loadOrgan();
    tickUntil([] { return false; }, 100);
    EXPECT_NE(fakeUi.text.find("Invalid number of manuals detected"), std::string::npos) << fakeUi.text;
    EXPECT_EQ(countLines(traces.lines, kReopenTrace), 0);
    EXPECT_EQ(vb->openOutputs(dest), 1);
    EXPECT_EQ(vb->clientNames().size(), 2u) << "no client opened again";
  }
}

// Ports that cannot be opened again: the reason stays in the status window
// (the sends that follow have no output and say nothing more), and the
// warning says in a sentence what the tool did and why it failed.
TEST_F(VirtualRingTest, ReasonOfAFailedReopeningStaysOnScreen) {
  outputDiesAsItOpens([this] {
    vb->setOpenFails(true);
    vb->setFailureReason("device busy");
  });
  loadOrgan();
  ASSERT_LT(tickUntil([this] { return countLines(traces.lines, kReopenTrace) == 1; }, 100), 100);
  const std::string reason = "Could not open MIDI In \"ring out\": device busy";
  tickUntil([] { return false; }, 100);  // three re-sends
  EXPECT_EQ(fakeUi.text, reason + "\nTesting cabling set-up...");
  ASSERT_LT(tickUntil([this] { return fakeUi.text.find("Check your MIDI") != std::string::npos; }, 30 * 25), 30 * 25)
      << fakeUi.text;
  EXPECT_EQ(fakeUi.text,
            "No answer; the tool closed its MIDI ports to open them again. " + reason +
                ".\nCheck your MIDI connections, make sure your RVQ is on and the output of your MIDI device chain "
                "is connected to the MIDI-IN of your PC.\nRetrying...");
  EXPECT_EQ(countLines(traces.lines, kReopenTrace), 1);
}

// After the ports were opened again, an error of the MIDI system (JACK's
// server gone) is news: the line saying they were opened again gives way to
// it, and later warnings no longer say so.
TEST_F(VirtualRingTest, MidiSystemErrorTakesThePlaceOfTheReopenedLine) {
  vb->setSendHandler({});
  loadOrgan();
  const std::string reopened = "No answer, even after the tool closed its MIDI ports and opened them again.";
  ASSERT_LT(tickUntil([&] { return fakeUi.text.find(reopened) != std::string::npos; }, 30 * 25), 30 * 25)
      << fakeUi.text;
  std::thread([] { midi::VirtualBackend::reportError("server gone"); }).join();
  tick();
  EXPECT_EQ(fakeUi.text.find(reopened), std::string::npos) << fakeUi.text;
  EXPECT_EQ(fakeUi.text.find("MIDI system error: virtual: server gone"), 0u) << fakeUi.text;
  fakeUi.text.clear();
  ASSERT_LT(tickUntil([this] { return !fakeUi.text.empty(); }, 30 * 25), 30 * 25);
  EXPECT_EQ(fakeUi.text.find(reopened), std::string::npos) << fakeUi.text;
}

// The ring's ports vanish and come back (a JACK server stopped and started
// again: the old connections stay dead), now after another pair of ports, so
// their list positions differ from the remembered ones.
class PortsGoneBetweenOperations : public VirtualRingTest {
 protected:
  void firstLoad() {
    loadOrgan();
    ASSERT_LT(tickUntil([] { return state == STATE_SHOW_RESULT; }, 3000), 3000) << fakeUi.text;
    ASSERT_LT(tickUntil([] { return !ui().statusVisible(); }, 100), 100);
    ASSERT_EQ(fakeUi.midiDialogCount, 1);
  }
  void portsGo(bool inputComesBack, bool outputComesBack) {
    vb->removeEndpoint(source);
    vb->removeEndpoint(dest);
    vb->addSource("other out");
    vb->addDestination("other in");
    if (inputComesBack) source = vb->addSource("ring out");
    if (outputComesBack) dest = vb->addDestination("ring in");
  }
  static void midiSystemError(const std::string& words) {
    std::thread([&] { midi::VirtualBackend::reportError(words); }).join();
  }
  // Runs a load or a write that opens the ports again by name, without the
  // device dialog, to its result.
  void runOnThePortsOpenedAgain(void (*operation)(), const std::string& result) {
    operation();
    EXPECT_EQ(fakeUi.midiDialogCount, 1) << "no dialog: the ports opened by name";
    EXPECT_EQ(vb->openInputs(source), 1);
    EXPECT_EQ(vb->openOutputs(dest), 1);
    ASSERT_LT(tickUntil([] { return state == STATE_SHOW_RESULT; }, 3000), 3000) << fakeUi.text;
    EXPECT_NE(fakeUi.text.find(result), std::string::npos) << fakeUi.text;
  }
  // Starts a load whose ports cannot be opened again: the real device dialog
  // shows, the user leaves it with Cancel or Escape. Its red line, empty when
  // it shows none.
  std::string redLineOfTheNextLoad(bool escape = false) {
    std::string red;
    fakeUi.onMidiDialog = [&] {
      frmMIDISetup* dlg = theFrmMIDISetup();
      dlg->show();
      EXPECT_TRUE(dlg->isVisible());
      if (dlg->lblPortError->isVisible()) red = dlg->lblPortError->text().toStdString();
      if (escape) QTest::keyClick(dlg, Qt::Key_Escape);
      else dlg->CmdCancel->click();
      EXPECT_FALSE(dlg->isVisible());
    };
    vb->clearSent();
    const int dialogs = fakeUi.midiDialogCount;
    loadOrgan();
    EXPECT_EQ(fakeUi.midiDialogCount, dialogs + 1);
    EXPECT_EQ(MidiSetupCancelled, !escape);
    EXPECT_TRUE(queueRows().empty()) << "no load started";
    tickUntil([] { return false; }, 10);
    EXPECT_TRUE(vb->sent().empty()) << "nothing goes out";
    return red;
  }
};

// The error reaches the user on the next tick, once, in one line saying what
// the next load does; that load opens the ports again by name and reads the
// units exactly.
TEST_F(PortsGoneBetweenOperations, ErrorIsToldOnceAndTheNextLoadOpensThePortsAgain) {
  // The second load must read the units again: one byte differs by then.
  const emu::Bytes before = ring->block(2);
  emu::Bytes changed = before;
  changed[14] = 41;  // a key offset of +5 on channel 5 of manual 2
  ring->setBlock(2, changed);
  const auto expected = expectedAfterLoad();
  ring->setBlock(2, before);
  ASSERT_NO_FATAL_FAILURE(firstLoad());
  ring->setBlock(2, changed);
  portsGo(true, true);
  const int shows = fakeUi.showCount;

  midiSystemError("server gone");
  tick();
  const std::string line =
      "MIDI system error: virtual: server gone (the next load or write opens the chosen MIDI ports again)";
  EXPECT_EQ(fakeUi.text, line);
  EXPECT_TRUE(fakeUi.visible);
  EXPECT_EQ(fakeUi.showCount, shows + 1);

  // More errors, the user closing the window, many ticks: nothing more.
  for (int i = 0; i < 50; ++i) {
    if (i % 10 == 0) midiSystemError("still gone");
    if (i == 20) fakeUi.hideStatus();
    tick();
  }
  EXPECT_EQ(fakeUi.text, line);
  EXPECT_EQ(fakeUi.showCount, shows + 1);
  EXPECT_FALSE(fakeUi.visible);

  ASSERT_NO_FATAL_FAILURE(runOnThePortsOpenedAgain(loadOrgan, "Configuration data successfully loaded from RVQ!"));
  for (int m = 0; m < 3; ++m) EXPECT_EQ(manualSnapshot(m), expected[m]) << "manual " << m + 1;
  EXPECT_EQ(MIDIinDevice, 1);
  EXPECT_EQ(MIDIoutDevice, 1);
  EXPECT_EQ(MIDIinDeviceName, "1");
  EXPECT_EQ(MIDIoutDeviceName, "1");
}

// Ports that cannot be opened again: no load starts; the device dialog
// opens with its red line saying which port and why.
TEST_F(PortsGoneBetweenOperations, ReopeningThatFailsOpensTheDeviceDialogWithTheReason) {
  ASSERT_NO_FATAL_FAILURE(firstLoad());
  portsGo(false, false);
  midiSystemError("server gone");
  tick();
  EXPECT_EQ(redLineOfTheNextLoad(), "Could not open MIDI In \"ring out\": the port is gone");
}

TEST_F(PortsGoneBetweenOperations, ReopeningThatIsRefusedOpensTheDeviceDialogWithTheReason) {
  ASSERT_NO_FATAL_FAILURE(firstLoad());
  portsGo(true, true);
  vb->setOpenFails(true);
  vb->setFailureReason("device busy");
  midiSystemError("server gone");
  tick();
  // Escape leaves neither OK's nor Cancel's work done: still no load on dead ports.
  EXPECT_EQ(redLineOfTheNextLoad(true), "Could not open MIDI In \"ring out\": device busy");
}

// A write (Ctrl+W) after the error opens the ports again before its first
// send, as a load does, and writes the units exactly.
TEST_F(PortsGoneBetweenOperations, TheNextWriteOpensThePortsAgain) {
  ASSERT_NO_FATAL_FAILURE(firstLoad());
  portsGo(true, true);
  midiSystemError("server gone");
  tick();
  for (int m = 0; m < 3; ++m) keyboardArray[m].setPistonsChannel(static_cast<std::uint8_t>(9 + m));
  const std::vector<emu::Bytes> images = imagesToWrite();
  ASSERT_NO_FATAL_FAILURE(
      runOnThePortsOpenedAgain(writeChanges, "Configuration data successfully written to the RVQ!"));
  for (int k = 1; k <= 3; ++k)
    EXPECT_EQ(emu::toHex(ring->block(k)), emu::toHex(images[static_cast<std::size_t>(k - 1)])) << "unit " << k;
}

// The input opens again but the output does not: the ports stay lost, so
// the retry after Escape and the next load try again, and neither starts.
TEST_F(PortsGoneBetweenOperations, ReopeningOnlyTheInputLeavesThePortsLost) {
  ASSERT_NO_FATAL_FAILURE(firstLoad());
  portsGo(true, false);
  midiSystemError("server gone");
  tick();
  const std::string line = "Could not open MIDI Out \"ring in\": the port is gone";
  EXPECT_EQ(redLineOfTheNextLoad(true), line);
  EXPECT_EQ(redLineOfTheNextLoad(), line);
}

// The red line belongs to the showing the failed reopening opened: the
// device dialog opened again later (from the menu) shows none.
TEST_F(PortsGoneBetweenOperations, TheRedLineIsShownOnce) {
  ASSERT_NO_FATAL_FAILURE(firstLoad());
  portsGo(false, false);
  midiSystemError("server gone");
  tick();
  ASSERT_EQ(redLineOfTheNextLoad(), "Could not open MIDI In \"ring out\": the port is gone");
  frmMIDISetup* dlg = theFrmMIDISetup();
  for (int i = 0; i < 2; ++i) {
    dlg->show();
    EXPECT_FALSE(dlg->lblPortError->isVisible()) << dlg->lblPortError->text().toStdString();
    dlg->CmdCancel->click();
  }
}

// An error between operations while a load's result is on show leaves the
// result in place; the error is told once the result has closed.
TEST_F(PortsGoneBetweenOperations, ErrorWaitsWhileAResultIsOnShow) {
  loadOrgan();
  ASSERT_LT(tickUntil([] { return state == STATE_SHOW_RESULT; }, 3000), 3000) << fakeUi.text;
  const std::string result = fakeUi.text;
  ASSERT_NE(result.find("Configuration data successfully loaded from RVQ!"), std::string::npos) << result;
  midiSystemError("server gone");
  tickUntil([&] { return fakeUi.text != result; }, 100);
  EXPECT_EQ(sequencerCounters().lastState, STATE_SHOW_RESULT) << "told only after the result closed";
  EXPECT_EQ(fakeUi.text,
            "MIDI system error: virtual: server gone (the next load or write opens the chosen MIDI ports again)");
  EXPECT_TRUE(fakeUi.visible);
}

}  // namespace
}  // namespace rvq::test
