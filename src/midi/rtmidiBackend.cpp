#include "midi/rtmidiBackend.h"

#include <rtmidi/RtMidi.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace rvq::midi {
namespace {

RtMidi::Api toRtApi(RtmidiBackend::Api api) {
  return api == RtmidiBackend::Api::Alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

// RtMidi reports through this instead of printing or throwing once it is set.
void noteError(RtMidiError::Type type, const std::string&, void* userData) {
  if (userData == nullptr) return;
  if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
  static_cast<std::atomic<bool>*>(userData)->store(true);
}

void silentError(RtMidiError::Type, const std::string&, void*) {}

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

template <typename Rt>
int findPort(Rt& rt, const std::string& portName) {
  const unsigned count = rt.getPortCount();
  for (unsigned i = 0; i < count; ++i)
    if (rt.getPortName(i) == portName) return static_cast<int>(i);
  return -1;
}

std::uint64_t nowNanoseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

class RtInput final : public InputConnection {
 public:
  explicit RtInput(std::unique_ptr<RtMidiIn> in) : in_(std::move(in)) {}
  ~RtInput() override {
    try {
      in_->cancelCallback();
      in_->closePort();
    } catch (...) {
    }
    in_.reset();
  }

  static void callback(double, std::vector<unsigned char>* message, void* userData) {
    // The MIDI system's thread (realtime on JACK): hand over and return.
    if (message == nullptr || message->empty() || userData == nullptr) return;
    static_cast<InputReceiver*>(userData)->deliver(message->data(), message->size(), nowNanoseconds());
  }

  std::atomic<bool> failed{false};

 private:
  std::unique_ptr<RtMidiIn> in_;
};

class RtOutput final : public OutputConnection {
 public:
  RtOutput(std::unique_ptr<RtMidiOut> out, bool jack) : out_(std::move(out)), jack_(jack) {}
  ~RtOutput() override {
    try {
      out_->closePort();
    } catch (...) {
    }
    // JACK may still be reading the buffer of a JACK output for a period or
    // two after the port closed; destroying it earlier can crash.
    if (jack_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    out_.reset();
  }

  std::int32_t send(const std::uint8_t* bytes, std::size_t size) override {
    if (size == 0) return 0;
    failed.store(false);
    try {
      out_->sendMessage(bytes, size);
    } catch (...) {
      return kStatusSendFailed;
    }
    return failed.load() ? kStatusSendFailed : 0;
  }

  std::atomic<bool> failed{false};

 private:
  std::unique_ptr<RtMidiOut> out_;
  bool jack_;
};

}  // namespace

RtmidiBackend::RtmidiBackend(Api api, std::string tag) : api_(api), tag_(std::move(tag)) {}

RtmidiBackend::~RtmidiBackend() = default;

std::string RtmidiBackend::name() const { return api_ == Api::Alsa ? "ALSA" : "JACK"; }

std::int32_t RtmidiBackend::restart() {
  inProbe_.reset();
  outProbe_.reset();
  reachable_ = true;
  return 0;
}

RtMidiIn* RtmidiBackend::inputProbe() {
  if (!inProbe_ && reachable_) {
    try {
      inProbe_ = std::make_unique<RtMidiIn>(toRtApi(api_), "RVQ Config list in" + tag_);
      inProbe_->setErrorCallback(&silentError, nullptr);
    } catch (...) {
      inProbe_.reset();
      // No ALSA sequencer: do not ask again until a restart.
      if (api_ == Api::Alsa) reachable_ = false;
    }
  }
  return inProbe_.get();
}

RtMidiOut* RtmidiBackend::outputProbe() {
  if (!outProbe_ && reachable_) {
    try {
      outProbe_ = std::make_unique<RtMidiOut>(toRtApi(api_), "RVQ Config list out" + tag_);
      outProbe_->setErrorCallback(&silentError, nullptr);
    } catch (...) {
      outProbe_.reset();
      if (api_ == Api::Alsa) reachable_ = false;
    }
  }
  return outProbe_.get();
}

std::vector<EndpointInfo> RtmidiBackend::endpoints(Direction direction) {
  std::vector<EndpointInfo> list;
  try {
    if (direction == Direction::Source) {
      RtMidiIn* in = inputProbe();
      if (in == nullptr) return list;
      const unsigned count = in->getPortCount();
      for (unsigned i = 0; i < count; ++i) {
        const std::string portName = in->getPortName(i);
        if (!portName.empty()) list.push_back({keyFor(direction, portName), portName});
      }
    } else {
      RtMidiOut* out = outputProbe();
      if (out == nullptr) return list;
      const unsigned count = out->getPortCount();
      for (unsigned i = 0; i < count; ++i) {
        const std::string portName = out->getPortName(i);
        if (!portName.empty()) list.push_back({keyFor(direction, portName), portName});
      }
    }
  } catch (...) {
    list.clear();
  }
  // A JACK probe from before a server (re)start sees nothing: ask a new one
  // next time.
  if (list.empty() && api_ == Api::Jack) {
    if (direction == Direction::Source) inProbe_.reset();
    else outProbe_.reset();
  }
  return list;
}

std::int32_t RtmidiBackend::openInput(const std::string& endpointKey, const std::string& clientName,
                                      const std::string& portName, InputReceiver* receiver,
                                      std::unique_ptr<InputConnection>& out) {
  std::string target;
  if (!splitKey(endpointKey, Direction::Source, target) || receiver == nullptr) return kStatusInvalidObject;
  try {
    auto in = std::make_unique<RtMidiIn>(toRtApi(api_), clientName + " in" + tag_);
    in->setErrorCallback(&silentError, nullptr);
    const int index = findPort(*in, target);
    if (index < 0) return kStatusEndpointGone;
    // Every byte counts here: SysEx, timing and active sensing alike.
    in->ignoreTypes(false, false, false);
    RtMidiIn& rt = *in;
    auto connection = std::make_unique<RtInput>(std::move(in));
    rt.setErrorCallback(&noteError, &connection->failed);
    rt.setCallback(&RtInput::callback, receiver);
    rt.openPort(static_cast<unsigned>(index), portName);
    if (connection->failed.load() || !rt.isPortOpen()) return kStatusOpenFailed;
    out = std::move(connection);
    return 0;
  } catch (...) {
    return kStatusOpenFailed;
  }
}

std::int32_t RtmidiBackend::openOutput(const std::string& endpointKey, const std::string& clientName,
                                       const std::string& portName, std::unique_ptr<OutputConnection>& out) {
  std::string target;
  if (!splitKey(endpointKey, Direction::Destination, target)) return kStatusInvalidObject;
  try {
    auto rt = std::make_unique<RtMidiOut>(toRtApi(api_), clientName + " out" + tag_);
    rt->setErrorCallback(&silentError, nullptr);
    const int index = findPort(*rt, target);
    if (index < 0) return kStatusEndpointGone;
    RtMidiOut& port = *rt;
    auto connection = std::make_unique<RtOutput>(std::move(rt), api_ == Api::Jack);
    port.setErrorCallback(&noteError, &connection->failed);
    port.openPort(static_cast<unsigned>(index), portName);
    if (connection->failed.load() || !port.isPortOpen()) return kStatusOpenFailed;
    out = std::move(connection);
    return 0;
  } catch (...) {
    return kStatusOpenFailed;
  }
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
