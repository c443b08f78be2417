#include "midi/rtmidiBackend.h"

#include <rtmidi/RtMidi.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "midi/libraryMessages.h"
#include "midi/timeStamp.h"
#include "model/trace.h"

namespace rvq::midi {

namespace {

RtMidi::Api toRtApi(RtmidiBackend::Api api) {
  return api == RtmidiBackend::Api::Alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

// Runs `call`; the words of what it threw, if it threw.
template <typename Call>
std::optional<std::string> attempt(Call&& call) {
  try {
    call();
    return std::nullopt;
  } catch (const RtMidiError& e) {
    return e.getMessage();
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("unknown exception");
  }
}

}  // namespace

// RtMidi's error callback for one RtMidi object. Warnings, and errors outside
// one of our calls, become trace lines of their own; an error inside a call
// fails that call and its words are the call's reason. On any thread but the
// one that made the object (JACK's realtime thread) the words are only parked.
class RtErrorReport {
 public:
  void attach(RtMidi& rt) { rt.setErrorCallback(&RtErrorReport::onError, this); }

  // Runs `call`; true unless it threw or RtMidi reported an error meanwhile,
  // in which case `reason` holds the library's words.
  template <typename Call>
  bool run(Call&& call, std::string& reason) {
    failed_.store(false);
    reason_.clear();
    running_ = true;
    const auto thrown = attempt(std::forward<Call>(call));
    running_ = false;
    if (thrown) {
      reason = *thrown;
      return false;
    }
    if (!failed_.load()) return true;
    reason = reason_;
    return false;
  }

 private:
  static void onError(RtMidiError::Type type, const std::string& text, void* userData) {
    auto* self = static_cast<RtErrorReport*>(userData);
    if (self == nullptr) return;
    const bool warning = type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING;
    if (!warning) self->failed_.store(true);
    if (std::this_thread::get_id() != self->owner_) return parkLibraryMessage("RtMidi: ", text, !warning);
    if (warning || !self->running_) return trace("RtMidi: " + text);
    if (!self->reason_.empty()) self->reason_ += "; ";
    self->reason_ += text;
  }

  const std::thread::id owner_ = std::this_thread::get_id();
  std::atomic<bool> failed_{false};
  bool running_ = false;  // owner's thread only, like reason_
  std::string reason_;
};

namespace {

// A new RtMidiIn/RtMidiOut, or null with the library's words in `reason`;
// `madeAt` is jackClientsFreed() once its client is open (see keepIfFreed).
// What the constructor prints on std::cerr goes to the trace instead, and is
// the reason when it made an object that cannot reach the MIDI system (JACK's
// "server not running?"). Only the user-interface thread makes RtMidi objects,
// and no other thread of ours or of RtMidi's (they only call back) writes to
// std::cerr meanwhile.
template <typename Rt>
std::unique_ptr<Rt> make(RtmidiBackend::Api api, const std::string& clientName, std::string& reason,
                         std::uint64_t& madeAt) {
  std::ostringstream printed;
  std::streambuf* const cerr = std::cerr.rdbuf(printed.rdbuf());
  std::unique_ptr<Rt> rt;
  const auto thrown = attempt([&] { rt = std::make_unique<Rt>(toRtApi(api), clientName); });
  // Only now: opening this client may itself make the library free the others.
  madeAt = jackClientsFreed();
  std::cerr.rdbuf(cerr);
  std::istringstream lines(printed.str());
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line == thrown) continue;
    trace("RtMidi: " + line);
    reason = line;
  }
  if (thrown) {
    reason = *thrown;
    rt.reset();
  }
  return rt;
}

// Sources are keyed "in:<port name>", destinations "out:<port name>".
std::string keyFor(Direction direction, const std::string& portName) {
  return (direction == Direction::Source ? "in:" : "out:") + portName;
}

bool splitKey(const std::string& key, Direction direction, std::string& portName) {
  const std::string prefix = direction == Direction::Source ? "in:" : "out:";
  if (key.compare(0, prefix.size(), prefix) != 0) return false;
  portName = key.substr(prefix.size());
  return true;
}

// The JACK library closes and frees every client still open when a client
// opens while it takes the server for gone; closing one of those again, or
// its ports, crashes (jack_client_close, jack_port_unregister). Takes `rt`
// and keeps it, unused and unclosed, for the rest of the run when the library
// has freed clients since `madeAt` (see make); true if so. Every RtMidi object
// of a JACK backend goes through here before it is closed.
template <typename Rt>
bool keepIfFreed(std::unique_ptr<Rt>& rt, bool jack, std::uint64_t madeAt) {
  if (!rt || !jack || jackClientsFreed() == madeAt) return false;
  static auto* const kept = new std::vector<std::unique_ptr<Rt>>();  // never destroyed, on purpose
  kept->push_back(std::move(rt));
  return true;
}

template <typename Rt>
int findPort(Rt& rt, const std::string& portName) {
  const unsigned count = rt.getPortCount();
  for (unsigned i = 0; i < count; ++i)
    if (rt.getPortName(i) == portName) return static_cast<int>(i);
  return -1;
}

class RtInput final : public InputConnection {
 public:
  RtInput(std::unique_ptr<RtMidiIn> in, std::unique_ptr<RtErrorReport> report, bool jack, std::uint64_t madeAt)
      : report_(std::move(report)), in_(std::move(in)), jack_(jack), madeAt_(madeAt) {}
  ~RtInput() override {
    if (keepIfFreed(in_, jack_, madeAt_)) {
      trace("RtMidi JACK: the input's client was closed by the JACK library itself; it is not closed again");
      return;
    }
    if (const auto thrown = attempt([&] {
          in_->cancelCallback();
          in_->closePort();
        }))
      trace("RtMidi: " + *thrown);
    in_.reset();
  }

  static void callback(double, std::vector<unsigned char>* message, void* userData) {
    // The MIDI system's thread (realtime on JACK): hand over and return.
    if (message == nullptr || message->empty() || userData == nullptr) return;
    static_cast<InputReceiver*>(userData)->deliver(message->data(), message->size(), nowNanoseconds());
  }

 private:
  std::unique_ptr<RtErrorReport> report_;
  std::unique_ptr<RtMidiIn> in_;
  bool jack_;
  std::uint64_t madeAt_;
};

class RtOutput final : public OutputConnection {
 public:
  RtOutput(std::unique_ptr<RtMidiOut> out, std::unique_ptr<RtErrorReport> report, bool jack, std::uint64_t madeAt)
      : report_(std::move(report)), out_(std::move(out)), jack_(jack), madeAt_(madeAt) {}
  ~RtOutput() override {
    if (keepIfFreed(out_, jack_, madeAt_)) {
      trace("RtMidi JACK: the output's client was closed by the JACK library itself; it is not closed again");
      return;
    }
    if (const auto thrown = attempt([&] { out_->closePort(); })) trace("RtMidi: " + *thrown);
    // JACK may still be reading the buffer of a JACK output for a period or
    // two after the port closed; destroying it earlier can crash.
    if (jack_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    out_.reset();
  }

  std::int32_t send(const std::uint8_t* bytes, std::size_t size) override {
    if (size == 0) return 0;
    traceParkedLibraryMessages();
    lastError_.clear();
    return report_->run([&] { out_->sendMessage(bytes, size); }, lastError_) ? 0 : kStatusSendFailed;
  }

  std::string lastError() const override { return lastError_; }

 private:
  std::unique_ptr<RtErrorReport> report_;
  std::unique_ptr<RtMidiOut> out_;
  bool jack_;
  std::uint64_t madeAt_;
  std::string lastError_;
};

// Opens the port named `target` on a new RtMidi object. `wrap` readies the
// object and makes the connection that owns it before the port opens, so a
// failed open closes it as a connection would. The library's words for a
// failure go to `reason`.
template <typename Rt, typename Out, typename Wrap>
std::int32_t openPortNamed(RtmidiBackend::Api api, const std::string& clientName, const std::string& target,
                           const std::string& portName, std::string& reason, std::unique_ptr<Out>& out, Wrap wrap) {
  reason.clear();
  std::int32_t status = kStatusOpenFailed;
  const auto thrown = attempt([&] {
    // Made first, so it outlives the RtMidi object on every way out.
    auto report = std::make_unique<RtErrorReport>();
    std::uint64_t madeAt = 0;
    auto rt = make<Rt>(api, clientName, reason, madeAt);
    if (!rt) return;
    report->attach(*rt);
    const int index = findPort(*rt, target);
    if (index < 0) {
      status = kStatusEndpointGone;
      return;
    }
    Rt& port = *rt;
    RtErrorReport& opening = *report;
    auto connection = wrap(std::move(rt), std::move(report), madeAt);
    if (!opening.run([&] { port.openPort(static_cast<unsigned>(index), portName); }, reason) || !port.isPortOpen())
      return;
    out = std::move(connection);
    status = 0;
  });
  if (thrown) {
    reason = *thrown;
    status = kStatusOpenFailed;
  }
  return status;
}

}  // namespace

RtmidiBackend::RtmidiBackend(Api api, std::string tag)
    : api_(api), tag_(std::move(tag)), probeReport_(std::make_unique<RtErrorReport>()) {
  installLibraryMessageHandlers();
}

// No trace line here: the trace may be gone when the last backend goes at exit.
RtmidiBackend::~RtmidiBackend() { (void)dropProbes(true, true); }

std::string RtmidiBackend::name() const { return api_ == Api::Alsa ? "ALSA" : "JACK"; }

std::int32_t RtmidiBackend::restart() {
  traceParkedLibraryMessages();
  traceKeptProbes(dropProbes(true, true));
  reachable_ = true;
  return 0;
}

int RtmidiBackend::dropProbes(bool input, bool output) {
  const bool jack = api_ == Api::Jack;
  int kept = 0;
  if (input && keepIfFreed(inProbe_, jack, inProbeMadeAt_)) ++kept;
  if (output && keepIfFreed(outProbe_, jack, outProbeMadeAt_)) ++kept;
  if (input) inProbe_.reset();
  if (output) outProbe_.reset();
  return kept;
}

void RtmidiBackend::traceKeptProbes(int kept) {
  if (kept == 0) return;
  trace("RtMidi JACK: " + std::to_string(kept) + (kept == 1 ? " client" : " clients") +
        " the JACK library closed itself " + (kept == 1 ? "is" : "are") + " not closed again");
}

template <typename Rt>
Rt* RtmidiBackend::probe(std::unique_ptr<Rt>& slot, std::uint64_t& madeAt, const std::string& clientName) {
  if (!slot && reachable_) {
    std::string reason;
    slot = make<Rt>(api_, clientName + tag_, reason, madeAt);
    if (slot) {
      probeReport_->attach(*slot);
    } else {
      trace("RtMidi " + name() + " not reachable: " + reason);
      // No ALSA sequencer: do not ask again until a restart.
      if (api_ == Api::Alsa) reachable_ = false;
    }
  }
  return slot.get();
}

RtMidiIn* RtmidiBackend::inputProbe() { return probe(inProbe_, inProbeMadeAt_, "RVQ Config list in"); }

RtMidiOut* RtmidiBackend::outputProbe() { return probe(outProbe_, outProbeMadeAt_, "RVQ Config list out"); }

std::vector<EndpointInfo> RtmidiBackend::endpoints(Direction direction) {
  traceParkedLibraryMessages();
  std::vector<EndpointInfo> list;
  const auto thrown = attempt([&] {
    RtMidi* probe = direction == Direction::Source ? static_cast<RtMidi*>(inputProbe()) : outputProbe();
    if (probe == nullptr) return;
    const unsigned count = probe->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      const std::string portName = probe->getPortName(i);
      if (!portName.empty()) list.push_back({keyFor(direction, portName), portName});
    }
  });
  if (thrown) {
    list.clear();
    trace("RtMidi " + name() + " listing failed: " + *thrown);
  }
  // A JACK probe from before a server (re)start sees nothing: ask a new one
  // next time.
  if (list.empty() && api_ == Api::Jack)
    traceKeptProbes(dropProbes(direction == Direction::Source, direction == Direction::Destination));
  return list;
}

std::int32_t RtmidiBackend::openInput(const std::string& endpointKey, const std::string& clientName,
                                      const std::string& portName, InputReceiver* receiver,
                                      std::unique_ptr<InputConnection>& out) {
  std::string target;
  if (!splitKey(endpointKey, Direction::Source, target) || receiver == nullptr) return kStatusInvalidObject;
  traceParkedLibraryMessages();
  const bool jack = api_ == Api::Jack;
  return openPortNamed<RtMidiIn>(
      api_, clientName + " in" + tag_, target, portName, lastError_, out,
      [&](std::unique_ptr<RtMidiIn> in, std::unique_ptr<RtErrorReport> report, std::uint64_t madeAt) {
        // SysEx must come through (RtMidi drops it unless told). Clock and
        // active sensing come too; the read callback drops them, as it
        // drops those RtMidi leaves inside a SysEx.
        in->ignoreTypes(false, false, false);
        in->setCallback(&RtInput::callback, receiver);
        return std::make_unique<RtInput>(std::move(in), std::move(report), jack, madeAt);
      });
}

std::int32_t RtmidiBackend::openOutput(const std::string& endpointKey, const std::string& clientName,
                                       const std::string& portName, std::unique_ptr<OutputConnection>& out) {
  std::string target;
  if (!splitKey(endpointKey, Direction::Destination, target)) return kStatusInvalidObject;
  traceParkedLibraryMessages();
  const bool jack = api_ == Api::Jack;
  return openPortNamed<RtMidiOut>(
      api_, clientName + " out" + tag_, target, portName, lastError_, out,
      [&](std::unique_ptr<RtMidiOut> rt, std::unique_ptr<RtErrorReport> report, std::uint64_t madeAt) {
        return std::make_unique<RtOutput>(std::move(rt), std::move(report), jack, madeAt);
      });
}

std::int32_t RtmidiBackend::stringProperty(const std::string& objectKey, const std::string& property,
                                           std::string& value) {
  if (property != "name") return kStatusUnknownProperty;
  std::string portName;
  if (!splitKey(objectKey, Direction::Source, portName) && !splitKey(objectKey, Direction::Destination, portName))
    return kStatusInvalidObject;
  value = portName;
  return 0;
}

}  // namespace rvq::midi
