// The tool's transport against the unit-ring emulator over a real JACK MIDI
// bus: the device dialog picks the emulator's ports, then a load from and a
// write to a ring of three units run at the sequencer's real 100 ms pace.
//
// Needs a running JACK server (the ctest fixture starts one). Without one the
// tests skip, unless a server is required (CI=true, RVQ_REQUIRE_JACK=1), where
// that is a failure.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QProcess>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <memory>
#include <thread>
#include <signal.h>
#include <unistd.h>

#include "emulator/unit_ring.h"
#include "midi/CoreMIDImodule_3_21.h"
#include "midi/midiTransport.h"
#include "midi/receiveRing.h"
#include "midi/rtmidiBackend.h"
#include "midi/transmitDrain.h"
#include "midi/widgets/frmMIDISetup.h"
#include "protocol/operations.h"
#include "protocol/operations_fixture.h"
#include "protocol/programImage.h"
#include "protocol/stateValues.h"
#include "support/jack_server.h"
#include "support/jack_ticks.h"
#include "support/ring_program.h"

namespace rvq::test {
namespace {

using namespace std::chrono_literals;

class JackEndToEnd : public OperationsFixture {
 protected:
  void SetUp() override {
    std::string why;
    if (!jackServerRunning(why)) return skipOrFailWithoutJack("JACK end-to-end tests", why);
    OperationsFixture::SetUp();
    resetRunForTests({.midi = true, .receiveRings = true});
    static int run = 0;
    tag = "-" + std::to_string(getpid()) + "-" + std::to_string(++run);
    ringName = "rvq-ring" + tag;
    setMidiBackends({std::make_shared<midi::RtmidiBackend>(midi::RtmidiBackend::Api::Jack, tag)});
    installMidiTransport();

    // The user picks the emulator's ports in the real device dialog.
    fakeUi.onMidiDialog = [this] {
      frmMIDISetup* dlg = theFrmMIDISetup();
      dlg->show();
      const int in = rowEndingWith(dlg->ComboMidiIn, ringName + "-tx:out");
      const int out = rowEndingWith(dlg->ComboMidiOut, ringName + ":in");
      ASSERT_GT(in, 0) << "emulator output not listed";
      ASSERT_GT(out, 0) << "emulator input not listed";
      dlg->ComboMidiIn->setCurrentIndex(in);
      dlg->ComboMidiOut->setCurrentIndex(out);
      dlg->CmdOk->click();
      ASSERT_FALSE(dlg->isVisible());
    };
  }

  // The ring of three units, with the emulator's options `extra`.
  void startEmulator(const QStringList& extra = {}) {
    ASSERT_NO_FATAL_FAILURE(startRingProgram(emulator, RVQ_JACK_UNIT_RING,
                                             QStringList{"--name", QString::fromStdString(ringName), "--units", "3",
                                                         "--guard1", QString::number(kFirstGuardValue, 16),
                                                         "--lifetime", "200"} +
                                                 extra));
  }

  void loadThenWriteBack();

  void TearDown() override {
    resetRunForTests({.transport = true, .midi = true});
    stopEmulator();
    OperationsFixture::TearDown();
  }

  struct Report {
    long fed = -1, malformed = -1, sent = -1;  // messages in, broken ones, replies out
    std::vector<std::string> blocks;            // hex text of each unit's block 0
    std::vector<std::string> units;             // the whole unit lines
  };
  static Report parse(const QList<QByteArray>& lines) {
    Report r;
    for (const QByteArray& line : lines) {
      const std::string text = line.trimmed().toStdString();
      if (text.rfind("FED ", 0) == 0) {
        std::sscanf(text.c_str(), "FED %ld MALFORMED %ld SENT %ld", &r.fed, &r.malformed, &r.sent);
      } else if (text.rfind("UNIT ", 0) == 0) {
        r.units.push_back(text);
        r.blocks.push_back(text.substr(text.find("block=") + 6) + " ");
      }
    }
    return r;
  }
  // Asks the running emulator for its report.
  Report report() {
    emulator.write("REPORT\n");
    QList<QByteArray> lines;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!emulator.canReadLine()) {
        emulator.waitForReadyRead(100);
        continue;
      }
      const QByteArray line = emulator.readLine();
      if (line.trimmed() == "END") break;
      lines.push_back(line);
    }
    return parse(lines);
  }
  // Closes the emulator's input; it ends and prints its last report.
  Report stopEmulator() {
    if (emulator.state() == QProcess::NotRunning) return {};
    return parse(stopRingProgram(emulator).split('\n'));
  }
  // What the tool sent and received, from its trace lines.
  long toolSent() const { return countPrefix("writeSysex ("); }
  long toolReceived() const { return countPrefix("RVQ: Received SYSEX = "); }
  long countPrefix(const std::string& prefix) const {
    return static_cast<long>(std::count_if(traces.lines.begin(), traces.lines.end(),
                                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  void waitUntilClosed() {
    tickUntil([] { return sequencerCounters().lastState == STATE_SHOW_RESULT && !ui().statusVisible(); }, 10s);
  }

  // Real time: one sequencer tick per 100 ms until `done` or the limit.
  template <class Done>
  bool tickUntil(Done done, std::chrono::seconds limit) {
    return tickInRealTimeUntil(done, limit);
  }

  std::string tag, ringName;
  QProcess emulator;
};

std::string hex(const std::string& bytes) {
  return emu::toHex(emu::Bytes(bytes.begin(), bytes.end()));
}

// JACK can drop a message on a loaded machine (a client that misses its
// cycle loses that cycle's input). The sequencer re-sends only identity
// requests and ring tags, so an operation that lost another message is run
// again, as a user would; every loss is proven by the counts of both ends
// and reported. A difference without a loss fails at once.
constexpr int kAttempts = 3;

void JackEndToEnd::loadThenWriteBack() {
  // What the records must hold: the image reader's result for each block.
  emu::UnitRing local(3);
  for (int k = 1; k <= 3; ++k) {
    currentKeyboard = k;
    handleMcuProgram(bytes(local.block(k)));
  }
  const auto expected = allManualsSnapshot();
  resetModelForTests();
  initApp();
  const auto before = allManualsSnapshot();

  bool loaded = false;
  for (int attempt = 1; attempt <= kAttempts && !loaded; ++attempt) {
    const long receivedBefore = toolReceived();
    const long sentBefore = report().sent;
    loadOrgan();
    ASSERT_EQ(fakeUi.midiDialogCount, 1);
    loaded = tickUntil([] { return state == STATE_SHOW_RESULT; }, 45s);
    if (loaded) break;
    const long lost = (report().sent - sentBefore) - (toolReceived() - receivedBefore);
    ASSERT_GT(lost, 0) << "the load stopped (state " << state << ") although every reply arrived\n" << fakeUi.text;
    std::cout << "load attempt " << attempt << ": JACK lost " << lost << " of the ring's replies; loading again\n";
    RecordProperty("load_losses", static_cast<int>(lost));
  }
  ASSERT_TRUE(loaded) << fakeUi.text;
  EXPECT_NE(fakeUi.text.find("Configuration data successfully loaded from RVQ!"), std::string::npos) << fakeUi.text;
  EXPECT_EQ(numKeyboards, 3);
  for (int m = 0; m < 3; ++m) EXPECT_EQ(manualSnapshot(m), expected[m]) << "manual " << m + 1;
  for (int m = 3; m < kManuals; ++m) EXPECT_EQ(manualSnapshot(m), before[m]) << "manual " << m + 1;
  waitUntilClosed();

  // Edit every manual, write, and compare the units' memories with the images.
  for (int m = 0; m < 3; ++m) {
    keyboardArray[m].setChannels(static_cast<std::uint16_t>(0x0101 << m));
    keyboardArray[m].setPistonsChannel(static_cast<std::uint8_t>(m + 7));
    pistonInfo& p = pistonArray[pistonSlot(m, 5)];
    p.setFunctionGroup(7);
    p.setFunctionType(m + 20);
    p.setMidiChannel(m + 1);
    p.setProgramNumber(m + 20);
  }
  std::vector<std::string> images;
  for (int k = 1; k <= 3; ++k) {
    currentKeyboard = k;
    mcuGuardWord = local.unit(k).guardWord;
    if (k == 1) mcuGuardWord = kFirstGuardValue;
    std::string image(256, '\xFF');
    composeVqConfig(image, currentKeyboard, mcuGuardWord);
    images.push_back(hex(image));
  }

  bool written = false;
  for (int attempt = 1; attempt <= kAttempts && !written; ++attempt) {
    const long sentBefore = toolSent();
    const long fedBefore = report().fed;
    writeChanges();
    ASSERT_TRUE(tickUntil([] { return state == STATE_SHOW_RESULT; }, 90s)) << "state " << state << "\n" << fakeUi.text;
    EXPECT_NE(fakeUi.text.find("Configuration data successfully written to the RVQ!"), std::string::npos)
        << fakeUi.text;
    const Report r = report();
    ASSERT_EQ(r.blocks.size(), 3u);
    EXPECT_EQ(r.malformed, 0);
    written = r.blocks == images;
    if (written) break;
    const long lost = (toolSent() - sentBefore) - (r.fed - fedBefore);
    for (int k = 0; k < 3 && lost <= 0; ++k) EXPECT_EQ(r.blocks[k], images[k]) << "unit " << k + 1;
    ASSERT_GT(lost, 0) << "the blocks differ although every message arrived";
    std::cout << "write attempt " << attempt << ": JACK lost " << lost << " of the tool's messages; writing again\n";
    RecordProperty("write_losses", static_cast<int>(lost));
    waitUntilClosed();
  }
  EXPECT_TRUE(written);
  const Report last = stopEmulator();
  for (const std::string& line : last.units) EXPECT_NE(line.find("refused=0"), std::string::npos) << line;
}

TEST_F(JackEndToEnd, LoadsThreeUnitsThenWritesThemBack) {
  ASSERT_NO_FATAL_FAILURE(startEmulator());
  loadThenWriteBack();
}

// A loaded machine can hold a client back for several JACK cycles. The
// messages sent meanwhile must reach it when it runs again: a write is never
// read back, so a message the bus loses is lost to the unit for good.
TEST_F(JackEndToEnd, RingHeldBackForCyclesStillGetsEveryMessage) {
  ASSERT_NO_FATAL_FAILURE(startEmulator());
  ASSERT_NO_FATAL_FAILURE(fakeUi.onMidiDialog());
  ASSERT_NE(midiDevices().sw, 0);
  const long fedBefore = report().fed;
  constexpr int kSent = 5;
  ASSERT_EQ(::kill(static_cast<pid_t>(emulator.processId()), SIGSTOP), 0);
  for (int i = 0; i < kSent; ++i) {
    writeSysex(std::string("\xF0\x7E\x01\x06\x01\xF7", 6), true);
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(::kill(static_cast<pid_t>(emulator.processId()), SIGCONT), 0);
  long fed = fedBefore;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (fed - fedBefore < kSent && std::chrono::steady_clock::now() < deadline) fed = report().fed;
  EXPECT_EQ(fed - fedBefore, kSent) << "messages the ring got while it was held back";
}

// A clock byte inside every reply, as a JACK event of its own between the
// reply's halves: RtMidi puts it into the SysEx it assembles.
TEST_F(JackEndToEnd, ClockInsideEveryReplyAsItsOwnEvent) {
  ASSERT_NO_FATAL_FAILURE(startEmulator({"--realtime", "f8:event"}));
  loadThenWriteBack();
  EXPECT_TRUE(fakeUi.conversionErrors.empty());
}

}  // namespace
}  // namespace rvq::test
