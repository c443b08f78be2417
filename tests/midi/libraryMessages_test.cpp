// The MIDI libraries' messages: traced at once on the thread that installed
// the handlers, parked without locks on any other and traced later in order.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "midi/libraryMessages.h"
#include "support/trace_capture.h"

namespace rvq::test {
namespace {

using midi::parkLibraryMessage;
using midi::traceParkedLibraryMessages;
using Lines = std::vector<std::string>;

class LibraryMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    midi::installLibraryMessageHandlers();
    traceParkedLibraryMessages();  // nothing left from earlier tests
  }
};

TEST_F(LibraryMessagesTest, MessagesFromOtherThreadsWaitAndKeepTheirOrder) {
  TraceCapture trace;
  std::thread([] {
    parkLibraryMessage("RtMidi: ", "first");
    parkLibraryMessage({}, "second");
  }).join();
  EXPECT_TRUE(trace.lines.empty());
  traceParkedLibraryMessages();
  EXPECT_EQ(trace.lines, (Lines{"RtMidi: first", "second"}));
  trace.lines.clear();
  traceParkedLibraryMessages();
  EXPECT_TRUE(trace.lines.empty()) << "each message is traced once";
}

TEST_F(LibraryMessagesTest, AFloodKeepsTheFirstInOrderAndCountsTheRest) {
  TraceCapture trace;
  const std::string longText(4000, 'x');
  std::thread([&] {
    parkLibraryMessage("RtMidi: ", longText);
    for (int i = 0; i < 100; ++i) parkLibraryMessage({}, "m" + std::to_string(i));
  }).join();
  traceParkedLibraryMessages();
  ASSERT_GE(trace.lines.size(), 3u);
  EXPECT_EQ(trace.lines[0].rfind("RtMidi: xxx", 0), 0u);
  EXPECT_LT(trace.lines[0].size(), longText.size()) << "cut to a slot";
  const std::size_t kept = trace.lines.size() - 2;  // besides the long one and the count
  for (std::size_t i = 0; i < kept; ++i) EXPECT_EQ(trace.lines[1 + i], "m" + std::to_string(i));
  EXPECT_EQ(trace.lines.back(), "MIDI library messages lost: " + std::to_string(100 - kept));

  trace.lines.clear();
  std::thread([] { parkLibraryMessage({}, "after"); }).join();
  traceParkedLibraryMessages();
  EXPECT_EQ(trace.lines, (Lines{"after"})) << "slots are free again";
}

// Errors parked by the MIDI system's threads (JACK's error function, an
// RtMidi error) are told from its notes and warnings: the newest error as
// traced is handed out once.
TEST_F(LibraryMessagesTest, TheNewestParkedErrorIsHandedOutOnce) {
  (void)midi::takeParkedLibraryError();
  TraceCapture trace;
  std::thread([] {
    jack_error_callback("Cannot read socket fd = 15 err = Success");
    jack_error_callback("JackSocketClientChannel read fail");
    jack_info_callback("a note");
    parkLibraryMessage("RtMidi: ", "a warning");
  }).join();
  EXPECT_EQ(midi::takeParkedLibraryError(), "") << "nothing traced yet";
  traceParkedLibraryMessages();
  EXPECT_EQ(trace.lines, (Lines{"JACK: Cannot read socket fd = 15 err = Success",
                                "JACK: JackSocketClientChannel read fail", "JACK: a note", "RtMidi: a warning"}));
  EXPECT_EQ(midi::takeParkedLibraryError(), "JACK: JackSocketClientChannel read fail");
  EXPECT_EQ(midi::takeParkedLibraryError(), "");

  std::thread([] {
    parkLibraryMessage("RtMidi: ", "MidiOutAlsa::sendMessage: error sending MIDI message", true);
  }).join();
  traceParkedLibraryMessages();
  EXPECT_EQ(midi::takeParkedLibraryError(), "RtMidi: MidiOutAlsa::sendMessage: error sending MIDI message");
}

// ALSA hands its handler a format of its own; the arguments are data, and the
// result reaches the trace as data.
TEST_F(LibraryMessagesTest, AlsaMessagesAreFormattedAsAlsaWouldPrintThem) {
  TraceCapture trace;
  snd_lib_error("seq_hw.c", 466, "snd_seq_hw_open", ENOENT, "open %s failed", "/dev/snd/seq");
  snd_lib_error("conf.c", 12, "parse", 0, "bad value %s (%d)", "%s%n", 7);
  EXPECT_EQ(trace.lines,
            (Lines{"ALSA lib seq_hw.c:466:(snd_seq_hw_open) open /dev/snd/seq failed: No such file or directory",
                   "ALSA lib conf.c:12:(parse) bad value %s%n (7)"}));

  trace.lines.clear();
  std::thread([] { snd_lib_error("pcm.c", 3, "open", 0, "from %s", "elsewhere"); }).join();
  EXPECT_TRUE(trace.lines.empty()) << "not traced on ALSA's thread";
  traceParkedLibraryMessages();
  EXPECT_EQ(trace.lines, (Lines{"ALSA lib pcm.c:3:(open) from elsewhere"}));
}

}  // namespace
}  // namespace rvq::test
