/*
 * Answers the MidiBackend queries from an in-memory table of objects keyed "v1", "v2", … and
 * listed in creation order. Opening an endpoint hands out an Input or Output connection that
 * registers itself in a multimap under the endpoint key and removes itself in its destructor.
 * Outgoing sends run from Output through sendFrom, which logs them and calls the send handler.
 * Incoming bytes enter through deliver, which passes them to every Input open on the source.
 * mutex_ guards the tables; deliveryMutex_ is always taken before mutex_, and holding it keeps
 * opening and closing inputs out while receivers run.
 */
#include "midi/virtualBackend.h"

#include <algorithm>

#include "midi/libraryMessages.h"
#include "midi/timeStamp.h"

namespace rvq::midi {

// Destroying this connection is how an input closes: the destructor unregisters it and waits for
// any delivery in progress. receiver is public because deliver reads it.
class VirtualBackend::Input final : public InputConnection {
 public:
  Input(VirtualBackend* owner, InputReceiver* receiver) : owner_(owner), receiver(receiver) {}
  ~Input() override { owner_->detachInput(this); }

 private:
  VirtualBackend* owner_;

 public:
  InputReceiver* receiver;
};

// Keeps only the destination key, so each send is checked against the object table at send time; a
// removed endpoint then gives kStatusEndpointGone.
class VirtualBackend::Output final : public OutputConnection {
 public:
  Output(VirtualBackend* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
  ~Output() override { owner_->detachOutput(this); }
  std::int32_t send(const std::uint8_t* bytes, std::size_t size) override {
    return owner_->sendFrom(key_, bytes, size);
  }
  // All connections share the backend's single failure reason, so each one reports the same words.
  std::string lastError() const override { return owner_->lastError(); }

 private:
  VirtualBackend* owner_;
  std::string key_;
};

VirtualBackend::VirtualBackend() = default;
VirtualBackend::~VirtualBackend() = default;

void VirtualBackend::setFailureReason(const std::string& words) {
  std::lock_guard<std::mutex> guard(mutex_);
  failureReason_ = words;
}

void VirtualBackend::setSendsVanish(bool vanish) {
  std::lock_guard<std::mutex> guard(mutex_);
  sendsVanish_ = vanish;
}

// Runs with mutex_ held, from detach. Example: with one input and one output open, closing the
// output leaves vanishing on; closing the input then clears it, and sends reach the log again.
void VirtualBackend::clearVanishingWhenAllClosed() {
  if (inputs_.empty() && outputs_.empty()) sendsVanish_ = false;
}

// Static, and no backend state is touched: the words are parked with the "virtual: " prefix.
void VirtualBackend::reportError(const std::string& words) { parkLibraryMessage("virtual: ", words, true); }

std::string VirtualBackend::lastError() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return failureReason_;
}

// Keys come from a counter that is never reused. Example: three adds, then removeEndpoint("v2"),
// then another add gives "v4". New objects start with a readable name.
std::string VirtualBackend::add(std::int32_t type, const std::string& name, std::int32_t uniqueId,
                                const std::string& parent) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::string key = "v" + std::to_string(next_++);
  Obj o;
  o.type = type;
  o.name = name;
  o.uniqueId = uniqueId;
  o.parent = parent;
  objects_.emplace(key, std::move(o));
  order_.push_back(key);
  return key;
}

std::string VirtualBackend::addSource(const std::string& name, std::int32_t uniqueId) {
  return add(kObjectSource, name, uniqueId, {});
}
std::string VirtualBackend::addDestination(const std::string& name, std::int32_t uniqueId) {
  return add(kObjectDestination, name, uniqueId, {});
}
std::string VirtualBackend::addDevice(const std::string& name, std::int32_t uniqueId) {
  return add(kObjectDevice, name, uniqueId, {});
}
// The device key is stored unchecked; entityDevice checks that it exists when it is asked.
std::string VirtualBackend::addEntity(const std::string& name, const std::string& deviceKey, std::int32_t uniqueId) {
  return add(kObjectEntity, name, uniqueId, deviceKey);
}

// Unknown endpoint keys are ignored. The entity key is not checked here; endpointEntity checks it
// when it is read.
void VirtualBackend::setEntity(const std::string& endpointKey, const std::string& entityKey) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = objects_.find(endpointKey);
  if (it != objects_.end()) it->second.parent = entityKey;
}

void VirtualBackend::setName(const std::string& key, const std::string& name) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = objects_.find(key);
  if (it == objects_.end()) return;
  it->second.name = name;
  it->second.hasName = true;
}

// The stored name is kept but unreadable: endpoints() lists it as empty and stringProperty refuses
// it, until setName is called again.
void VirtualBackend::removeName(const std::string& key) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = objects_.find(key);
  if (it != objects_.end()) it->second.hasName = false;
}

// Four bytes per ID, most significant first. Example: 0x01020304 becomes 01 02 03 04, and -1
// becomes FF FF FF FF. An empty list still creates the property, with no bytes.
void VirtualBackend::setConnectedIds(const std::string& endpointKey, const std::vector<std::int32_t>& ids) {
  std::vector<std::uint8_t> bytes;
  for (std::int32_t id : ids) {
    const auto v = static_cast<std::uint32_t>(id);
    bytes.push_back(static_cast<std::uint8_t>(v >> 24));
    bytes.push_back(static_cast<std::uint8_t>(v >> 16));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    bytes.push_back(static_cast<std::uint8_t>(v));
  }
  setData(endpointKey, "connUniqueID", bytes);
}

// Replaces the whole property; an unknown object key is ignored.
void VirtualBackend::setData(const std::string& key, const std::string& property,
                             const std::vector<std::uint8_t>& bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = objects_.find(key);
  if (it != objects_.end()) it->second.data[property] = bytes;
}

// Erases any kind of object. Connections already open stay registered, so their sends return
// kStatusEndpointGone. Children whose parent was this key then get kStatusNoEntity.
void VirtualBackend::removeEndpoint(const std::string& key) {
  std::lock_guard<std::mutex> guard(mutex_);
  objects_.erase(key);
  order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
}

// Receivers are gathered under mutex_ and called after it is released, with deliveryMutex_ still
// held, so a receiver may call methods that take mutex_. All receivers share one time stamp. An
// unknown source, or one with no open input, returns 0.
std::size_t VirtualBackend::deliver(const std::string& sourceKey, const std::vector<std::uint8_t>& bytes) {
  std::lock_guard<std::mutex> delivery(deliveryMutex_);
  std::vector<InputReceiver*> receivers;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto range = inputs_.equal_range(sourceKey);
    for (auto it = range.first; it != range.second; ++it) receivers.push_back(it->second->receiver);
  }
  const std::uint64_t stamp = nowNanoseconds();
  for (InputReceiver* r : receivers) r->deliver(bytes.data(), bytes.size(), stamp);
  return receivers.size();
}

void VirtualBackend::setSendHandler(SendHandler handler) {
  std::lock_guard<std::mutex> guard(mutex_);
  sendHandler_ = std::move(handler);
}

// Returns a copy, so the log can be read while sends go on.
std::vector<VirtualBackend::Sent> VirtualBackend::sent() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return sent_;
}

void VirtualBackend::clearSent() {
  std::lock_guard<std::mutex> guard(mutex_);
  sent_.clear();
}

int VirtualBackend::openInputs(const std::string& sourceKey) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(inputs_.count(sourceKey));
}

int VirtualBackend::openOutputs(const std::string& destinationKey) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(outputs_.count(destinationKey));
}

std::vector<std::string> VirtualBackend::clientNames() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return clientNames_;
}

// Listed in creation order, filtered by type. at() cannot throw because add and removeEndpoint
// change order_ and objects_ together.
std::vector<EndpointInfo> VirtualBackend::endpoints(Direction direction) {
  std::lock_guard<std::mutex> guard(mutex_);
  const std::int32_t wanted = direction == Direction::Source ? kObjectSource : kObjectDestination;
  std::vector<EndpointInfo> list;
  for (const std::string& key : order_) {
    const Obj& o = objects_.at(key);
    if (o.type == wanted) list.push_back({key, o.hasName ? o.name : std::string()});
  }
  return list;
}

// The client name is recorded before any check, so failed opens show in clientNames() too. The
// checks run in order: unknown key, wrong type or null receiver, forced failure. The port name is
// ignored.
std::int32_t VirtualBackend::openInput(const std::string& endpointKey, const std::string& clientName,
                                       const std::string&, InputReceiver* receiver,
                                       std::unique_ptr<InputConnection>& out) {
  std::lock_guard<std::mutex> delivery(deliveryMutex_);
  std::lock_guard<std::mutex> guard(mutex_);
  clientNames_.push_back(clientName);
  auto it = objects_.find(endpointKey);
  if (it == objects_.end()) return kStatusEndpointGone;
  if (it->second.type != kObjectSource || receiver == nullptr) return kStatusInvalidObject;
  if (openFails_) return kStatusOpenFailed;
  auto input = std::make_unique<Input>(this, receiver);
  inputs_.emplace(endpointKey, input.get());
  out = std::move(input);
  return 0;
}

// Only mutex_ is taken: deliver never touches outputs.
std::int32_t VirtualBackend::openOutput(const std::string& endpointKey, const std::string& clientName,
                                        const std::string&, std::unique_ptr<OutputConnection>& out) {
  std::lock_guard<std::mutex> guard(mutex_);
  clientNames_.push_back(clientName);
  auto it = objects_.find(endpointKey);
  if (it == objects_.end()) return kStatusEndpointGone;
  if (it->second.type != kObjectDestination) return kStatusInvalidObject;
  if (openFails_) return kStatusOpenFailed;
  auto output = std::make_unique<Output>(this, endpointKey);
  outputs_.emplace(endpointKey, output.get());
  out = std::move(output);
  return 0;
}

// The search is by pointer, because one key may hold several connections. A connection that is not
// found is ignored.
template <class Connection>
void VirtualBackend::detach(std::multimap<std::string, Connection*>& open, Connection* connection) {
  const auto it = std::find_if(open.begin(), open.end(), [&](const auto& entry) { return entry.second == connection; });
  if (it == open.end()) return;
  open.erase(it);
  clearVanishingWhenAllClosed();
}

// Taking deliveryMutex_ makes an Input's destructor wait until a running delivery has finished
// with its receiver.
void VirtualBackend::detachInput(Input* input) {
  std::lock_guard<std::mutex> delivery(deliveryMutex_);
  std::lock_guard<std::mutex> guard(mutex_);
  detach(inputs_, input);
}

void VirtualBackend::detachOutput(Output* output) {
  std::lock_guard<std::mutex> guard(mutex_);
  detach(outputs_, output);
}

// The bytes are copied before locking. The checks run in order: endpoint gone, forced failure,
// vanishing; a vanishing send reports success but is neither logged nor handed to the handler. The
// handler is copied under the lock and called after it is released, on the sender's thread, so it
// may call deliver.
std::int32_t VirtualBackend::sendFrom(const std::string& destinationKey, const std::uint8_t* bytes, std::size_t size) {
  SendHandler handler;
  std::vector<std::uint8_t> copy(bytes, bytes + size);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (objects_.find(destinationKey) == objects_.end()) return kStatusEndpointGone;
    if (sendFails_) return kStatusSendFailed;
    if (sendsVanish_) return 0;
    sent_.push_back({destinationKey, copy});
    handler = sendHandler_;
  }
  if (handler) handler(destinationKey, copy);
  return 0;
}

// Only "name" is readable. A removed name gives kStatusUnknownProperty, not kStatusInvalidObject.
std::int32_t VirtualBackend::stringProperty(const std::string& objectKey, const std::string& property,
                                            std::string& value) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = objects_.find(objectKey);
  if (it == objects_.end()) return kStatusInvalidObject;
  if (property != "name" || !it->second.hasName) return kStatusUnknownProperty;
  value = it->second.name;
  return 0;
}

std::int32_t VirtualBackend::dataProperty(const std::string& objectKey, const std::string& property,
                                          std::vector<std::uint8_t>& value) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = objects_.find(objectKey);
  if (it == objects_.end()) return kStatusInvalidObject;
  auto d = it->second.data.find(property);
  if (d == it->second.data.end()) return kStatusUnknownProperty;
  value = d->second;
  return 0;
}

// A unique ID of 0 never matches, although every object starts with 0. With duplicate IDs, the
// earliest object created wins.
std::int32_t VirtualBackend::findByUniqueId(std::int32_t uniqueId, std::string& objectKey, std::int32_t& type) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (uniqueId == 0) return kStatusObjectNotFound;
  for (const std::string& key : order_) {
    const Obj& o = objects_.at(key);
    if (o.uniqueId == uniqueId) {
      objectKey = key;
      type = o.type;
      return 0;
    }
  }
  return kStatusObjectNotFound;
}

// The parent must name an object that still exists; its type is not checked.
std::int32_t VirtualBackend::endpointEntity(const std::string& endpointKey, std::string& entityKey) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = objects_.find(endpointKey);
  if (it == objects_.end()) return kStatusInvalidObject;
  if (it->second.type != kObjectSource && it->second.type != kObjectDestination) return kStatusInvalidObject;
  if (it->second.parent.empty() || objects_.find(it->second.parent) == objects_.end()) return kStatusNoEntity;
  entityKey = it->second.parent;
  return 0;
}

// A missing device also reports kStatusNoEntity.
std::int32_t VirtualBackend::entityDevice(const std::string& entityKey, std::string& deviceKey) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = objects_.find(entityKey);
  if (it == objects_.end() || it->second.type != kObjectEntity) return kStatusInvalidObject;
  if (it->second.parent.empty() || objects_.find(it->second.parent) == objects_.end()) return kStatusNoEntity;
  deviceKey = it->second.parent;
  return 0;
}

}  // namespace rvq::midi
