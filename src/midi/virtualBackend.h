#pragma once
// An in-process MIDI system for tests: endpoints, entities and devices with
// unique IDs and properties, and traffic in both directions. The unit-ring
// emulator attaches here: what the tool sends to a destination goes to the
// send handler, and deliver() plays bytes into a source as a MIDI device
// would, on the caller's thread.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "midi/midiBackend.h"

namespace rvq::midi {

class VirtualBackend final : public MidiBackend {
 public:
  VirtualBackend();
  ~VirtualBackend() override;

  // Objects. Keys are returned; a unique ID of 0 means none.
  std::string addSource(const std::string& name, std::int32_t uniqueId = 0);
  std::string addDestination(const std::string& name, std::int32_t uniqueId = 0);
  std::string addDevice(const std::string& name, std::int32_t uniqueId = 0);
  std::string addEntity(const std::string& name, const std::string& deviceKey, std::int32_t uniqueId = 0);
  void setEntity(const std::string& endpointKey, const std::string& entityKey);
  void setName(const std::string& key, const std::string& name);
  void removeName(const std::string& key);  // "name" becomes unreadable
  // The "connUniqueID" data property: big-endian Int32 values.
  void setConnectedIds(const std::string& endpointKey, const std::vector<std::int32_t>& ids);
  void setData(const std::string& key, const std::string& property, const std::vector<std::uint8_t>& bytes);
  void removeEndpoint(const std::string& key);

  // Failures on request.
  void setOpenFails(bool fails) { openFails_ = fails; }
  void setSendFails(bool fails) { sendFails_ = fails; }
  void setRestartStatus(std::int32_t status) { restartStatus_ = status; }
  // Every send reports success and goes nowhere until each connection of the
  // backend has closed (what a JACK client the library left waiting for ever
  // does: only closing all of the process's clients clears it).
  void setSendsVanish(bool vanish);
  // The words lastError() gives for a failed open or send, as a MIDI system would.
  void setFailureReason(const std::string& words);
  // An error the MIDI system reports on its own, outside any call (what JACK
  // says when its server stops): parked as RtMidi and JACK park theirs. Any thread.
  static void reportError(const std::string& words);

  // Traffic. deliver() returns the number of open connections that got the
  // bytes; it may be called from any thread.
  std::size_t deliver(const std::string& sourceKey, const std::vector<std::uint8_t>& bytes);
  using SendHandler = std::function<void(const std::string& destinationKey, const std::vector<std::uint8_t>& bytes)>;
  void setSendHandler(SendHandler handler);
  struct Sent {
    std::string destination;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Sent> sent() const;
  void clearSent();
  int openInputs(const std::string& sourceKey) const;
  int openOutputs(const std::string& destinationKey) const;
  // Client names seen in opens, in order.
  std::vector<std::string> clientNames() const;

  // MidiBackend.
  std::string name() const override { return "virtual"; }
  std::int32_t restart() override { return restartStatus_; }
  // As JACK's: setSendsVanish is its way of dying.
  bool portsMayDieSilently() const override { return true; }
  std::string lastError() const override;
  std::vector<EndpointInfo> endpoints(Direction direction) override;
  std::int32_t openInput(const std::string& endpointKey, const std::string& clientName, const std::string& portName,
                         InputReceiver* receiver, std::unique_ptr<InputConnection>& out) override;
  std::int32_t openOutput(const std::string& endpointKey, const std::string& clientName, const std::string& portName,
                          std::unique_ptr<OutputConnection>& out) override;
  std::int32_t stringProperty(const std::string& objectKey, const std::string& property, std::string& value) override;
  std::int32_t dataProperty(const std::string& objectKey, const std::string& property,
                            std::vector<std::uint8_t>& value) override;
  std::int32_t findByUniqueId(std::int32_t uniqueId, std::string& objectKey, std::int32_t& type) override;
  std::int32_t endpointEntity(const std::string& endpointKey, std::string& entityKey) override;
  std::int32_t entityDevice(const std::string& entityKey, std::string& deviceKey) override;

 private:
  struct Obj {
    std::int32_t type = kObjectOther;
    std::int32_t uniqueId = 0;
    bool hasName = true;
    std::string name;
    std::string parent;  // entity of an endpoint, device of an entity
    std::map<std::string, std::vector<std::uint8_t>> data;
  };
  class Input;
  class Output;
  friend class Input;
  friend class Output;

  std::string add(std::int32_t type, const std::string& name, std::int32_t uniqueId, const std::string& parent);
  void detachInput(Input* input);
  void detachOutput(Output* output);
  // Forgets `connection` among `open`, mutex_ held.
  template <class Connection>
  void detach(std::multimap<std::string, Connection*>& open, Connection* connection);
  void clearVanishingWhenAllClosed();  // mutex_ held
  std::int32_t sendFrom(const std::string& destinationKey, const std::uint8_t* bytes, std::size_t size);

  mutable std::mutex mutex_;  // objects, sent log, counts
  std::mutex deliveryMutex_;  // held while receivers run; detach waits for it
  std::map<std::string, Obj> objects_;
  std::vector<std::string> order_;  // creation order
  std::multimap<std::string, Input*> inputs_;
  std::multimap<std::string, Output*> outputs_;
  std::vector<Sent> sent_;
  std::vector<std::string> clientNames_;
  SendHandler sendHandler_;
  int next_ = 1;
  bool openFails_ = false;
  bool sendFails_ = false;
  bool sendsVanish_ = false;
  std::int32_t restartStatus_ = 0;
  std::string failureReason_;
};

}  // namespace rvq::midi
