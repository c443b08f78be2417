#pragma once
// The one interface between the port layer (CoreMIDImodule_3_21) and a MIDI
// system: RtMidi on ALSA, RtMidi on JACK, or the in-process virtual backend of
// the tests. A backend lists endpoints, opens one input or output connection
// to an endpoint, and answers the few object properties the device dialog
// reads. Everything is called on the user-interface thread except
// InputReceiver::deliver, which a backend calls on its own thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rvq::midi {

// Status values of the MIDI system below the layer. The layer passes them on
// unchanged, so they are kept apart from its own 10xx codes.
inline constexpr std::int32_t kStatusInvalidObject = -201;    // unknown, stale or wrong kind of handle
inline constexpr std::int32_t kStatusUnknownProperty = -202;  // the object has no such property
inline constexpr std::int32_t kStatusObjectNotFound = -203;   // no object with that unique ID
inline constexpr std::int32_t kStatusNoEntity = -204;         // endpoint without entity, entity without device
inline constexpr std::int32_t kStatusOpenFailed = -205;       // the MIDI system refused to open a connection
inline constexpr std::int32_t kStatusEndpointGone = -206;     // the endpoint no longer exists
inline constexpr std::int32_t kStatusSendFailed = -207;       // the MIDI system refused the bytes
inline constexpr std::int32_t kStatusNoOutputPort = -208;     // a send with no live output port
inline constexpr std::int32_t kStatusTooManyObjects = -209;   // the handle space is used up

enum class Direction { Source, Destination };

struct EndpointInfo {
  std::string key;   // stable identity inside the backend
  std::string name;  // display name
};

// Object types of the unique-ID lookup.
enum ObjectType : std::int32_t {
  kObjectOther = 0,
  kObjectDevice = 1,
  kObjectEntity = 2,
  kObjectSource = 3,
  kObjectDestination = 4,
};

// Receives incoming bytes. deliver() runs on the backend's thread, which may
// be a realtime thread: it must neither block nor allocate.
class InputReceiver {
 public:
  virtual ~InputReceiver() = default;
  virtual void deliver(const std::uint8_t* bytes, std::size_t size, std::uint64_t timeStamp) noexcept = 0;
};

// An open input connection. Destroying it stops delivery before the
// destructor returns.
class InputConnection {
 public:
  virtual ~InputConnection() = default;
};

// An open output connection.
class OutputConnection {
 public:
  virtual ~OutputConnection() = default;
  // Sends one complete message; 0 or a status.
  virtual std::int32_t send(const std::uint8_t* bytes, std::size_t size) = 0;
  // The MIDI system's words for why the last send failed; empty when it gave none.
  virtual std::string lastError() const { return {}; }
};

class MidiBackend {
 public:
  virtual ~MidiBackend() = default;

  virtual std::string name() const = 0;
  // Forgets cached state so the next listing asks the MIDI system again.
  virtual std::int32_t restart() { return 0; }
  // Endpoints present now, in the MIDI system's order; empty when the
  // system is not there.
  virtual std::vector<EndpointInfo> endpoints(Direction direction) = 0;

  // clientName is the layer's client name; a backend may add to it to keep
  // its clients apart.
  virtual std::int32_t openInput(const std::string& endpointKey, const std::string& clientName,
                                 const std::string& portName, InputReceiver* receiver,
                                 std::unique_ptr<InputConnection>& out) = 0;
  virtual std::int32_t openOutput(const std::string& endpointKey, const std::string& clientName,
                                  const std::string& portName, std::unique_ptr<OutputConnection>& out) = 0;
  // The MIDI system's words for why the last open failed; empty when it gave none.
  virtual std::string lastError() const { return {}; }
  // True when a connection may open as if well and then carry nothing,
  // without a word, until every client of the process has closed (JACK's
  // client library, see the README): a load or a write whose first request
  // meets silence then opens the ports again.
  virtual bool portsMayDieSilently() const { return false; }

  // The object model of unique IDs, entities and devices. Keys name objects
  // inside the backend; endpoint keys are those of endpoints(). Backends
  // without such a model answer with a status.
  virtual std::int32_t stringProperty(const std::string& objectKey, const std::string& property, std::string& value) {
    (void)objectKey, (void)property, (void)value;
    return kStatusUnknownProperty;
  }
  virtual std::int32_t dataProperty(const std::string& objectKey, const std::string& property,
                                    std::vector<std::uint8_t>& value) {
    (void)objectKey, (void)property, (void)value;
    return kStatusUnknownProperty;
  }
  virtual std::int32_t findByUniqueId(std::int32_t uniqueId, std::string& objectKey, std::int32_t& type) {
    (void)uniqueId, (void)objectKey, (void)type;
    return kStatusObjectNotFound;
  }
  virtual std::int32_t endpointEntity(const std::string& endpointKey, std::string& entityKey) {
    (void)endpointKey, (void)entityKey;
    return kStatusNoEntity;
  }
  virtual std::int32_t entityDevice(const std::string& entityKey, std::string& deviceKey) {
    (void)entityKey, (void)deviceKey;
    return kStatusNoEntity;
  }
};

}  // namespace rvq::midi
