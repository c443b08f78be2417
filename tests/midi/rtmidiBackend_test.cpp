// The RtMidi backend's failures: the libraries' words reach the trace lines
// of the calls that failed, never stderr.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "midi/rtmidiBackend.h"
#include "support/trace_capture.h"

namespace rvq::test {
namespace {

using midi::Direction;
using midi::RtmidiBackend;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// What reaches file descriptor 2 until stop().
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()) {
    std::cerr.flush();
    std::fflush(stderr);
    saved_ = dup(2);
    dup2(fileno(file_), 2);
  }
  ~StderrCapture() {
    stop();
    std::fclose(file_);
  }
  std::string stop() {
    if (saved_ >= 0) {
      std::cerr.flush();
      std::fflush(stderr);
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
    }
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  std::FILE* file_;
  int saved_ = -1;
};

struct NoReceiver final : midi::InputReceiver {
  void deliver(const std::uint8_t*, std::size_t, std::uint64_t) noexcept override {}
};

// Opening an input and an output both fail with `status` and RtMidi's words.
void expectOpensFail(RtmidiBackend& backend, std::int32_t status, const std::string& inWords,
                     const std::string& outWords) {
  NoReceiver receiver;
  std::unique_ptr<midi::InputConnection> in;
  EXPECT_EQ(backend.openInput("in:Keys", "MIDI_Control", "New Input Port", &receiver, in), status);
  EXPECT_EQ(backend.lastError(), inWords);
  std::unique_ptr<midi::OutputConnection> out;
  EXPECT_EQ(backend.openOutput("out:Ring", "MIDI_Control", "New Output Port", out), status);
  EXPECT_EQ(backend.lastError(), outWords);
  EXPECT_EQ(in, nullptr);
  EXPECT_EQ(out, nullptr);
}

TEST(RtmidiBackendTest, WithoutAlsaSequencerTheWordsGoToTheTraceAndNothingToStderr) {
  if (std::filesystem::exists("/dev/snd/seq")) GTEST_SKIP() << "this machine has an ALSA sequencer";
  TraceCapture trace;
  StderrCapture err;
  RtmidiBackend alsa(RtmidiBackend::Api::Alsa);
  EXPECT_TRUE(alsa.endpoints(Direction::Source).empty());
  alsa.restart();
  EXPECT_TRUE(alsa.endpoints(Direction::Destination).empty());

  expectOpensFail(alsa, midi::kStatusOpenFailed, "MidiInAlsa::initialize: error creating ALSA sequencer client object.",
                  "MidiOutAlsa::initialize: error creating ALSA sequencer client object.");

  EXPECT_EQ(err.stop(), "");
  const std::string rtmidiWords = "initialize: error creating ALSA sequencer client object.";
  EXPECT_THAT(trace.lines, Contains("RtMidi ALSA not reachable: MidiInAlsa::" + rtmidiWords));
  EXPECT_THAT(trace.lines, Contains("RtMidi ALSA not reachable: MidiOutAlsa::" + rtmidiWords));
  // ALSA's own words, as its default handler would have printed them.
  EXPECT_THAT(trace.lines, Contains(AllOf(StartsWith("ALSA lib "),
                                          HasSubstr(":(snd_seq_hw_open) open /dev/snd/seq failed: "
                                                    "No such file or directory"))));
}

// JACK's client library can leave a new client dead without a word, so JACK's
// ports are opened again when a load meets silence; ALSA's are left alone.
// Neither is opened to tell.
TEST(RtmidiBackendTest, OnlyJackPortsMayDieSilently) {
  TraceCapture trace;
  EXPECT_TRUE(RtmidiBackend(RtmidiBackend::Api::Jack).portsMayDieSilently());
  EXPECT_FALSE(RtmidiBackend(RtmidiBackend::Api::Alsa).portsMayDieSilently());
  EXPECT_TRUE(trace.lines.empty()) << trace.lines.front();
}

// No JACK server answers the tests: RtMidi's warnings and JACK's own words
// about it are traced, and nothing reaches stderr.
TEST(RtmidiBackendTest, WithoutJackServerTheWordsGoToTheTraceAndNothingToStderr) {
  TraceCapture trace;
  StderrCapture err;
  RtmidiBackend jack(RtmidiBackend::Api::Jack);
  EXPECT_TRUE(jack.endpoints(Direction::Source).empty());
  EXPECT_EQ(err.stop(), "");
  EXPECT_THAT(trace.lines, Contains("RtMidi: MidiInJack::initialize: JACK server not running?"));
  EXPECT_THAT(trace.lines, Contains(AllOf(StartsWith("JACK: "), HasSubstr("Cannot connect to server"))));
}

// A port chosen while JACK's server ran cannot open once it has gone: the
// reason is RtMidi's own words, for the device dialog to show.
TEST(RtmidiBackendTest, WithoutJackServerAnOpenGivesRtMidisReason) {
  TraceCapture trace;
  RtmidiBackend jack(RtmidiBackend::Api::Jack);
  expectOpensFail(jack, midi::kStatusEndpointGone, "MidiInJack::initialize: JACK server not running?",
                  "MidiOutJack::initialize: JACK server not running?");
}

}  // namespace
}  // namespace rvq::test
