#pragma once
// RtMidi as a MIDI backend, for one RtMidi API (ALSA or JACK). RtMidi has no
// unique IDs, entities or devices: those requests get a status, so the device
// dialog shows each endpoint under its own name.
//
// RtMidi facts this code relies on: input drops SysEx unless ignoreTypes is
// told otherwise; the constructors throw when the MIDI system is missing (no
// ALSA sequencer); openPort can report success for a bad index, so ports are
// looked up by name here; each RtMidiIn/RtMidiOut is its own JACK client; and
// a JACK RtMidiOut must not be destroyed while JACK may still read its buffer;
// a constructor reports on std::cerr (no error callback exists yet), every
// later error goes to the error callback, which may run on a MIDI thread.
#include <cstdint>
#include <memory>
#include <string>

#include "midi/midiBackend.h"

class RtMidiIn;
class RtMidiOut;

namespace rvq::midi {

class RtErrorReport;

class RtmidiBackend final : public MidiBackend {
 public:
  enum class Api { Alsa, Jack };

  // `tag` is added to every client name (tests use it to keep runs apart).
  explicit RtmidiBackend(Api api, std::string tag = {});
  ~RtmidiBackend() override;

  std::string name() const override;
  std::int32_t restart() override;
  std::vector<EndpointInfo> endpoints(Direction direction) override;
  std::int32_t openInput(const std::string& endpointKey, const std::string& clientName, const std::string& portName,
                         InputReceiver* receiver, std::unique_ptr<InputConnection>& out) override;
  std::int32_t openOutput(const std::string& endpointKey, const std::string& clientName, const std::string& portName,
                          std::unique_ptr<OutputConnection>& out) override;
  std::int32_t stringProperty(const std::string& objectKey, const std::string& property, std::string& value) override;
  std::string lastError() const override { return lastError_; }
  bool portsMayDieSilently() const override { return api_ == Api::Jack; }

  // False when the last attempt to reach the MIDI system failed (for example
  // no ALSA sequencer, no JACK server).
  bool reachable() const { return reachable_; }

 private:
  RtMidiIn* inputProbe();
  RtMidiOut* outputProbe();
  template <typename Rt>
  Rt* probe(std::unique_ptr<Rt>& slot, std::uint64_t& madeAt, const std::string& clientName);
  // Closes the listing clients; a client the JACK library freed itself is
  // not closed again. Returns how many were kept so.
  int dropProbes(bool input, bool output);
  static void traceKeptProbes(int kept);

  Api api_;
  std::string tag_;
  std::string lastError_;
  // Before the probes: they report to it until they are gone.
  std::unique_ptr<RtErrorReport> probeReport_;
  std::unique_ptr<RtMidiIn> inProbe_;
  std::unique_ptr<RtMidiOut> outProbe_;
  // jackClientsFreed() when each probe was made.
  std::uint64_t inProbeMadeAt_ = 0;
  std::uint64_t outProbeMadeAt_ = 0;
  bool reachable_ = true;
};

}  // namespace rvq::midi
