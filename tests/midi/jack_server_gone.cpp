// A JACK server that stops while a load runs: the status window says so in
// one line within a few seconds, beside the progress, instead of only the
// re-send warning a minute later.
//
// The test starts a server of its own under a unique name (it stops it, so it
// cannot share the fixture's) and stops only that one. The load's ports are
// two ports this process offers on that server. Without jackd the test skips,
// unless a server is required (CI=true, RVQ_REQUIRE_JACK=1), where that is a
// failure.
#include <gtest/gtest.h>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "midi/CoreMIDImodule_3_21.h"
#include "midi/libraryMessages.h"
#include "midi/midiTransport.h"
#include "midi/receiveRing.h"
#include "midi/rtmidiBackend.h"
#include "midi/widgets/frmMIDISetup.h"
#include "protocol/operations.h"
#include "protocol/operations_fixture.h"
#include "protocol/stateValues.h"
#include "support/jack_server.h"
#include "support/jack_ticks.h"

namespace rvq::test {
namespace {

using namespace std::chrono_literals;

std::string rows(QComboBox* list) {
  std::string text;
  for (int i = 0; i < list->count(); ++i) text += list->itemText(i).toStdString() + "\n";
  return text;
}

class JackServerGone : public OperationsFixture {
 protected:
  void SetUp() override {
    server = QString("rvq-gone-%1").arg(getpid());
    std::string why;
    if (!jackd.start(server, serverArguments(), why)) return skipOrFailWithoutJack("JACK server test", why);
    setenv("JACK_DEFAULT_SERVER", server.toLocal8Bit().constData(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);

    OperationsFixture::SetUp();
    resetRunForTests({.midi = true, .receiveRings = true});
    tag = "-" + std::to_string(getpid());
    setMidiBackends({std::make_shared<midi::RtmidiBackend>(midi::RtmidiBackend::Api::Jack, tag)});
    installMidiTransport();

    // Two ports of our own for the load to use: nothing answers on them.
    ringIn = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, "rvq-gone-dst" + tag);
    ringIn->openVirtualPort("in");
    ringOut = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "rvq-gone-src" + tag);
    ringOut->openVirtualPort("out");
    fakeUi.onMidiDialog = [this] {
      frmMIDISetup* dlg = theFrmMIDISetup();
      dlg->show();
      const int in = rowEndingWith(dlg->ComboMidiIn, "rvq-gone-src" + tag + ":out");
      const int out = rowEndingWith(dlg->ComboMidiOut, "rvq-gone-dst" + tag + ":in");
      ASSERT_GT(in, 0) << rows(dlg->ComboMidiIn);
      ASSERT_GT(out, 0) << rows(dlg->ComboMidiOut);
      dlg->ComboMidiIn->setCurrentIndex(in);
      dlg->ComboMidiOut->setCurrentIndex(out);
      dlg->CmdOk->click();
      ASSERT_FALSE(dlg->isVisible()) << dlg->lblPortError->text().toStdString();
    };
  }

  void TearDown() override {
    jackd.stop();
    resetRunForTests({.transport = true, .midi = true});
    ringIn.reset();
    ringOut.reset();
    OperationsFixture::TearDown();
  }

  QStringList serverArguments() const { return {"-n", server, "-d", "dummy", "-r", "48000", "-p", "512"}; }

  // Stops the server, waits until the JACK library takes it for gone, and
  // starts it again; the test's own ports go first, since the library would
  // free them too. False (the test has failed or skipped) when the server
  // cannot be started again.
  bool restartServerOnceTheLibrarySeesItGone() {
    ringIn.reset();
    ringOut.reset();
    jackd.stop();
    const auto noticed = [] {
      midi::traceParkedLibraryMessages();
      return !midi::takeParkedLibraryError().empty();
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!noticed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    // On a heavily loaded machine the stopped server can outlast its stop.
    std::string why;
    if (jackd.start(server, serverArguments(), why)) return true;
    skipOrFailWithoutJack("this test", "the JACK server could not be started again: " + why);
    return false;
  }

  // A restart of the backend keeps the listing clients the library freed
  // (`keptLine` traces how many), and a listing client it opens then sees a
  // port made on the new server.
  void restartKeepsTheFreedAndSeesTheNewServer(midi::RtmidiBackend& backend, const std::string& keptLine) {
    backend.restart();
    EXPECT_EQ(countLines(traces.lines, keptLine), 1);
    RtMidiOut back(RtMidi::UNIX_JACK, "rvq-gone-back" + tag);
    back.openVirtualPort("out");
    EXPECT_EQ(backend.endpoints(midi::Direction::Source).size(), 1u) << "a new listing client sees the new server";
  }

  // The one port listed as `direction` whose name ends with `suffix`.
  static std::string keyOf(midi::RtmidiBackend& backend, midi::Direction direction, const std::string& suffix) {
    for (const auto& endpoint : backend.endpoints(direction))
      if (endpoint.name.ends_with(suffix)) return endpoint.key;
    return {};
  }

  QString server;
  std::string tag;
  OwnJackServer jackd;
  std::unique_ptr<RtMidiIn> ringIn;
  std::unique_ptr<RtMidiOut> ringOut;
};

TEST_F(JackServerGone, StoppedDuringALoadIsSaidInTheStatusWindowWithinSeconds) {
  loadOrgan();
  ASSERT_EQ(fakeUi.midiDialogCount, 1);
  ASSERT_FALSE(HasFailure()) << "the ports were not chosen";
  // The ring tag has gone out and the load waits for it to come back.
  ASSERT_TRUE(tickInRealTimeUntil(
      [this] { return countLines(traces.lines, "RVQ/TransmitQueue> f0 00 20 1c 7f 04 02 01 f7 ") > 0; }, 5s));
  tickInRealTimeUntil([] { return false; }, 500ms);
  ASSERT_EQ(state, STATE_WAIT_TAG);
  ASSERT_EQ(fakeUi.text, "Testing cabling set-up...");

  jackd.stop();
  const auto stopped = std::chrono::steady_clock::now();
  const bool said = tickInRealTimeUntil(
      [this] { return fakeUi.text.find("MIDI system error: JACK: ") != std::string::npos; }, 5s);
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped);
  ASSERT_TRUE(said) << fakeUi.text;
  std::cout << "the status window said so " << after.count() << " ms after the server stopped:\n"
            << fakeUi.text << "\n";
  const std::size_t end = fakeUi.text.find('\n');
  ASSERT_NE(end, std::string::npos) << fakeUi.text;
  EXPECT_EQ(fakeUi.text.substr(end + 1), "Testing cabling set-up...") << "the progress stays";

  // However many errors the MIDI system reports, it stays one line.
  tickInRealTimeUntil([] { return false; }, 2s);
  EXPECT_EQ(fakeUi.text.find('\n'), end);
  EXPECT_EQ(fakeUi.text.find('\n', end + 1), std::string::npos) << fakeUi.text;
}

// A client opened while the JACK library takes the server for gone makes the
// library close and free every client still open ("Jack server was closed but
// clients are still allocated, cleanup..."); closing one of those again
// crashed inside jack_client_close. That happened to the listing clients when
// the first load after a server restart opened its ports.
TEST_F(JackServerGone, ClientsTheLibraryFreedAreNotClosedAgain) {
  const auto backend = std::make_unique<midi::RtmidiBackend>(midi::RtmidiBackend::Api::Jack, tag + "-freed");
  ASSERT_FALSE(backend->endpoints(midi::Direction::Source).empty());
  ASSERT_FALSE(backend->endpoints(midi::Direction::Destination).empty());
  if (!restartServerOnceTheLibrarySeesItGone()) return;

  { const RtMidiIn opensAgain(RtMidi::UNIX_JACK, "rvq-gone-again" + tag); }
  ASSERT_EQ(countLines(traces.lines, "JACK: Jack server was closed but clients are still allocated, cleanup..."), 1)
      << "the library freed the listing clients";
  restartKeepsTheFreedAndSeesTheNewServer(
      *backend, "RtMidi JACK: 2 clients the JACK library closed itself are not closed again");
}

// The input and output connections open while the library frees their
// clients are kept, not closed: closing their ports crashed in
// jack_port_unregister.
TEST_F(JackServerGone, ConnectionsWhoseClientsTheLibraryFreedAreKept) {
  const auto backend = std::make_unique<midi::RtmidiBackend>(midi::RtmidiBackend::Api::Jack, tag + "-ports");
  const std::string source = keyOf(*backend, midi::Direction::Source, "rvq-gone-src" + tag + ":out");
  const std::string destination = keyOf(*backend, midi::Direction::Destination, "rvq-gone-dst" + tag + ":in");
  ASSERT_FALSE(source.empty());
  ASSERT_FALSE(destination.empty());
  struct : midi::InputReceiver {
    void deliver(const std::uint8_t*, std::size_t, std::uint64_t) noexcept override {}
  } receiver;
  std::unique_ptr<midi::InputConnection> in;
  std::unique_ptr<midi::OutputConnection> out;
  ASSERT_EQ(backend->openInput(source, "rvq-gone-tool", "in", &receiver, in), 0) << backend->lastError();
  ASSERT_EQ(backend->openOutput(destination, "rvq-gone-tool", "out", out), 0) << backend->lastError();
  if (!restartServerOnceTheLibrarySeesItGone()) return;

  { const RtMidiIn opensAgain(RtMidi::UNIX_JACK, "rvq-gone-again" + tag); }
  ASSERT_EQ(countLines(traces.lines, "JACK: Jack server was closed but clients are still allocated, cleanup..."), 1);
  in.reset();
  out.reset();
  EXPECT_EQ(countLines(traces.lines,
                       "RtMidi JACK: the input's client was closed by the JACK library itself; it is "
                       "not closed again"),
            1);
  EXPECT_EQ(countLines(traces.lines,
                       "RtMidi JACK: the output's client was closed by the JACK library itself; it is "
                       "not closed again"),
            1);
}

// A listing client whose own opening makes the library free the clients
// still open is alive: it is closed as usual, only the freed one is kept.
TEST_F(JackServerGone, ListingClientOpenedAfterTheFreeingIsClosedAsUsual) {
  const auto backend = std::make_unique<midi::RtmidiBackend>(midi::RtmidiBackend::Api::Jack, tag + "-list");
  ASSERT_FALSE(backend->endpoints(midi::Direction::Destination).empty());
  if (!restartServerOnceTheLibrarySeesItGone()) return;

  // The first client to open on the new server: the source listing's.
  EXPECT_TRUE(backend->endpoints(midi::Direction::Source).empty()) << "the new server has no MIDI ports yet";
  ASSERT_EQ(countLines(traces.lines, "JACK: Jack server was closed but clients are still allocated, cleanup..."), 1)
      << "the library freed the destination listing's client";
  restartKeepsTheFreedAndSeesTheNewServer(
      *backend, "RtMidi JACK: 1 client the JACK library closed itself is not closed again");
}

}  // namespace
}  // namespace rvq::test
