/*
 * Presents MIDI endpoints, clients, ports and property data from a list of MidiBackend objects as
 * integer handles held in one process-wide table, and routes input and system-exclusive output
 * through them. Input arrives on a backend callback thread and is copied into a per-connection
 * StagingQueue ring; a single MIDI thread drains every queue and passes the packets to
 * CM_MIDIReadProc under CM_RingLock. Sends parse hex text into bytes and go out through the newest
 * live output port's connection to the destination; on success CM_completionProc stores a copy of
 * the request in the completion ring. Statics are built in the order ring statics, MIDI thread,
 * module, so at exit the module closes its connections while the thread and rings still exist.
 * Handles are never reused within a run; a reset clears only the choices, not the table.
 */
#include "midi/CoreMIDImodule_3_21.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <semaphore>
#include <thread>

#include "midi/rtmidiBackend.h"
#include "model/textChars.h"

namespace rvq {
namespace {

using midi::Direction;
using midi::MidiBackend;

// ---------------------------------------------------------------------------
// Staging queue: single producer (the backend's callback thread), single
// consumer (the MIDI thread). Records are [length:4][timeStamp:8][bytes].

void wakeMidiThread() noexcept;

// A 64 KiB ring addressed by ever-growing 64-bit head and tail counters: head - tail is the number
// of bytes in use and a byte's position is its counter modulo kCapacity, so the counters
// themselves never wrap.
class StagingQueue final : public midi::InputReceiver {
 public:
  static constexpr std::size_t kCapacity = 1 << 16;
  // 4 bytes of length plus 8 of time stamp, both little-endian as written by deliver and read back
  // by drain.
  static constexpr std::size_t kHeader = 12;

  // portConstant and connectionConstant are passed unchanged to CM_MIDIReadProc with every batch
  // drained from this queue.
  StagingQueue(std::int32_t portConstant, std::int32_t connectionConstant)
      : portConstant(portConstant), connectionConstant(connectionConstant), buffer_(kCapacity) {}

  // Runs on the backend's callback thread. A record is written whole or not at all: if the free
  // space is less than header plus bytes, the byte count goes to dropped_ instead. Example: with
  // 65,530 bytes in use only 6 are free, so even a 1-byte message, which needs 13, is dropped.
  void deliver(const std::uint8_t* bytes, std::size_t size, std::uint64_t timeStamp) noexcept override {
    if (size == 0 || bytes == nullptr) return;
    // A queue removed from the MIDI thread takes no more input, even while its connection is still
    // closing.
    if (!alive.load(std::memory_order_relaxed)) return;
    const std::size_t need = kHeader + size;
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    // Acquire pairs with the consumer's release of tail_, so space it has freed is really no
    // longer read before it is overwritten.
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    if (need > kCapacity - static_cast<std::size_t>(head - tail)) {
      dropped_.fetch_add(size, std::memory_order_relaxed);
      // The MIDI thread is still woken so it reports the loss through takeDropped without waiting
      // for its timeout.
      wakeMidiThread();
      return;
    }
    std::uint8_t header[kHeader];
    const auto length = static_cast<std::uint32_t>(size);
    for (int i = 0; i < 4; ++i) header[i] = static_cast<std::uint8_t>(length >> (8 * i));
    for (int i = 0; i < 8; ++i) header[4 + i] = static_cast<std::uint8_t>(timeStamp >> (8 * i));
    put(head, header, kHeader);
    put(head + kHeader, bytes, size);
    // Release publishes the new head only after header and bytes are written, so the consumer
    // never sees a half-written record.
    head_.store(head + need, std::memory_order_release);
    wakeMidiThread();
  }

  // Moves every complete record into `bytes` and `packets` (consumer side).
  void drain(std::vector<std::uint8_t>& bytes, std::vector<MIDIPacket>& packets) {
    // Only the consumer writes tail_, so a relaxed load is enough; the acquire load of head_ makes
    // the producer's bytes visible.
    std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    struct Span {
      std::size_t offset, length;
      std::uint64_t stamp;
    };
    spans_.clear();
    // Head is published only after a whole record, so any kHeader or more bytes in use begin a
    // complete record.
    while (head - tail >= kHeader) {
      std::uint8_t header[kHeader];
      get(tail, header, kHeader);
      std::uint32_t length = 0;
      std::uint64_t stamp = 0;
      for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(header[i]) << (8 * i);
      for (int i = 0; i < 8; ++i) stamp |= static_cast<std::uint64_t>(header[4 + i]) << (8 * i);
      const std::size_t offset = bytes.size();
      // The vector may reallocate as it grows, which is why packet data pointers are filled in
      // only after the loop.
      bytes.resize(offset + length);
      get(tail + kHeader, bytes.data() + offset, length);
      spans_.push_back({offset, length, stamp});
      tail += kHeader + length;
    }
    // Freeing the space before the packets are built is fine because every record has already been
    // copied into bytes.
    tail_.store(tail, std::memory_order_release);
    // Packets are appended with null data first; packets may already hold earlier entries, so the
    // first new one sits at packets.size() - spans_.size() when the pointer loop runs.
    for (const auto& s : spans_) packets.push_back({s.stamp, nullptr, s.length});
    // Pointers only once `bytes` has stopped growing.
    std::size_t k = packets.size() - spans_.size();
    for (const auto& s : spans_) packets[k++].data = bytes.data() + s.offset;
  }

  // Returns the byte count dropped since the last call and resets it to zero.
  std::size_t takeDropped() { return dropped_.exchange(0, std::memory_order_relaxed); }

  const std::int32_t portConstant;
  const std::int32_t connectionConstant;
  // Cleared by MidiThread::remove; checked by deliver and again by the MIDI thread under the ring
  // lock.
  std::atomic<bool> alive{true};

 private:
  struct SpanRecord {
    std::size_t offset, length;
    std::uint64_t stamp;
  };
  // Byte-wise copy that wraps at kCapacity, so a header or payload may straddle the end of
  // buffer_.
  void put(std::uint64_t at, const std::uint8_t* src, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) buffer_[(at + i) % kCapacity] = src[i];
  }
  void get(std::uint64_t at, std::uint8_t* dst, std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i) dst[i] = buffer_[(at + i) % kCapacity];
  }

  std::vector<std::uint8_t> buffer_;
  std::atomic<std::uint64_t> head_{0};
  std::atomic<std::uint64_t> tail_{0};
  std::atomic<std::size_t> dropped_{0};
  std::vector<SpanRecord> spans_;
};

// ---------------------------------------------------------------------------
// The MIDI thread: moves staged bytes into the receive ring.

class MidiThread {
 public:
  // The ring's statics must outlive this thread, which uses them until it
  // is joined at exit: they are made first, so they are destroyed last.
  MidiThread() {
    (void)CM_RingLock();
    (void)ringBufferSize();
  }
  // Stops and joins the thread; as the instance is a function-local static this runs at static
  // destruction.
  ~MidiThread() { stop(); }

  // Registers the queue before starting the thread so its first pass already sees it; start does
  // nothing once a thread runs.
  void add(const std::shared_ptr<StagingQueue>& queue) {
    {
      std::lock_guard<std::mutex> guard(registryMutex_);
      queues_.push_back(queue);
    }
    start();
  }
  // Marks the queue dead first, then unregisters it. A pass that already copied the queue into its
  // snapshot may still drain it, but the alive check under the ring lock keeps it from writing
  // into the rings.
  void remove(const std::shared_ptr<StagingQueue>& queue) {
    queue->alive.store(false);
    std::lock_guard<std::mutex> guard(registryMutex_);
    queues_.erase(std::remove(queues_.begin(), queues_.end(), queue), queues_.end());
  }
  void wake() noexcept {
    // Only the first wake after the thread clears pending_ releases the semaphore, so a burst of
    // deliveries costs one release.
    if (!pending_.exchange(true, std::memory_order_acq_rel)) semaphore_.release();
  }
  // True once a pass found nothing staged.
  bool flush(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Waits for two more finished passes: the first may already be under way, so only the second
    // surely began after everything staged before this call. Returns false if the deadline comes
    // first.
    const std::uint64_t target = passes_.load() + 2;
    // Passes are counted but not signalled, so this wakes the thread repeatedly and polls every
    // millisecond.
    while (std::chrono::steady_clock::now() < deadline) {
      wake();
      if (passes_.load() >= target) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Does nothing if the thread was never started or has already been joined.
  void stop() {
    if (!thread_.joinable()) return;
    stopping_.store(true);
    wake();
    thread_.join();
  }

 private:
  // startMutex_ keeps two concurrent add calls from both starting a thread.
  void start() {
    std::lock_guard<std::mutex> guard(startMutex_);
    if (thread_.joinable()) return;
    // Reset so a thread started again after stop runs its loop.
    stopping_.store(false);
    thread_ = std::thread([this] { run(); });
  }

  void run() {
    std::vector<std::shared_ptr<StagingQueue>> snapshot;
    std::vector<std::uint8_t> bytes;
    std::vector<MIDIPacket> packets;
    // One drain can take at most kCapacity bytes, so this reservation is made once.
    bytes.reserve(StagingQueue::kCapacity);
    while (!stopping_.load()) {
      // Every delivery wakes us; the timeout is only a safety net, kept long so
      // an idle console with open ports costs next to nothing.
      (void)semaphore_.try_acquire_for(std::chrono::seconds(1));
      // Cleared after waking, so deliveries during the pass release the semaphore again and cause
      // another pass.
      pending_.exchange(false, std::memory_order_acq_rel);
      {
        std::lock_guard<std::mutex> guard(registryMutex_);
        // Works on a copy so registryMutex_ is not held while draining or writing to the rings,
        // and add and remove never wait for a pass.
        snapshot = queues_;
      }
      for (const auto& queue : snapshot) {
        bytes.clear();
        packets.clear();
        queue->drain(bytes, packets);
        // Losses are reported even when no packets arrived.
        if (const std::size_t lost = queue->takeDropped()) addDroppedInput(lost);
        if (packets.empty()) continue;
        // The ring lock is recursive and is shared with the completion and notification paths.
        std::lock_guard<std::recursive_mutex> ring(CM_RingLock());
        // A connection closed meanwhile must not write into rings that a
        // new client has emptied since.
        if (!queue->alive.load()) continue;
        const MIDIPacketList list{packets.data(), packets.size()};
        // All records drained from one queue in this pass go out as one packet list with that
        // queue's constants.
        CM_MIDIReadProc(&list, queue->portConstant, queue->connectionConstant);
      }
      // Drops the snapshot's references so a removed queue can be freed before the next wake.
      snapshot.clear();
      // Counted only after every queue has been handled; flush waits on this count.
      passes_.fetch_add(1);
    }
  }

  std::mutex startMutex_;
  std::mutex registryMutex_;
  std::vector<std::shared_ptr<StagingQueue>> queues_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> pending_{false};
  std::atomic<std::uint64_t> passes_{0};
  // Counting: a wake between the thread's acquire and its clearing of
  // pending_ may release once more than a binary semaphore allows.
  std::counting_semaphore<> semaphore_{0};
};

// Built on first use; statics are destroyed in reverse order of construction, so it outlives the
// Module that forces its construction.
MidiThread& midiThread() {
  static MidiThread thread;
  return thread;
}

void wakeMidiThread() noexcept { midiThread().wake(); }

// ---------------------------------------------------------------------------
// Handle table.

enum class Kind { Endpoint, BackendObject, Data, Client, InputPort, OutputPort };

// One tagged record for every handle kind; only the fields for its kind are used. alive false
// means disposed or released: lookups treat it as absent, but the entry stays in the table.
struct Object {
  Kind kind = Kind::Data;
  bool alive = true;
  // Endpoints and other backend objects.
  std::shared_ptr<MidiBackend> backend;
  std::string key;
  // Used only by endpoints; a source and a destination with the same key get different handles.
  Direction direction = Direction::Source;
  // Data objects.
  std::vector<std::uint8_t> data;
  // Clients.
  std::string name;
  // 0 means CM_NotifySetupChanged skips this client.
  std::int32_t notifyConstant = 0;
  // Handles of this client's ports in creation order, walked by disposeClient.
  std::vector<std::int32_t> ports;
  // Ports.
  std::int32_t client = 0;
  // Checked to be 0..15 when the input port is made.
  std::int32_t portIndex = 0;
  std::string portName;
  // Shared with the MIDI thread's registry; set only while a source is connected.
  std::shared_ptr<StagingQueue> staging;
  std::unique_ptr<midi::InputConnection> input;
  // Opened lazily by outputConnection, at most one per destination handle.
  std::map<std::int32_t, std::unique_ptr<midi::OutputConnection>> outputs;  // per destination
};

// What a reset of the layer puts back to its start.
struct ModuleChoices {
  // Empty and unchosen until first use, when activeBackends fills it with defaultMidiBackends.
  std::vector<std::shared_ptr<MidiBackend>> backends;
  bool backendsChosen = false;
  // Handles of the endpoints found by the last refresh, in backend order; CM_MIDIGetSource and
  // CM_MIDIGetDestination index into these.
  std::vector<std::int32_t> sources, destinations;
  // Owns the bytes that request.data points into; replaced by every send.
  std::vector<std::uint8_t> sysexData;
  MIDISysexSendRequest request;
  // Copied from the request's complete flag by CM_completionProc.
  bool sysexCompletion = false;
  std::string lastErrorReason;  // of the last connect or send
};

// The handle table outlives a reset, so a handle is never given out twice in
// a run and an old one finds only a dead object.
struct Module : ModuleChoices {
  // Ordered by handle, and handles only grow, so walking it in reverse meets the newest object
  // first.
  std::map<std::int32_t, std::unique_ptr<Object>> objects;
  // Gives a backend object the same handle on every refresh and lookup.
  std::map<std::string, std::int32_t> backendHandles;  // backend identity + key -> handle
  // Handles start here and 0 is returned on failure, so no valid handle is 0.
  std::int32_t nextHandle = 0x1000;

  // The MIDI thread is made first so that it is still there when the
  // module closes its connections at exit.
  Module() { (void)midiThread(); }
  // Disposes every live client at static destruction, stopping input delivery while the MIDI
  // thread still exists.
  ~Module() { closeEverything(); }

  // Disposing a client disposes its ports; data and backend objects stay as they are.
  void closeEverything() {
    for (auto& [handle, object] : objects)
      if (object->kind == Kind::Client && object->alive) disposeClient(*object);
  }

  // Lazy, so when setMidiBackends is called before first use the default backends are never made.
  std::vector<std::shared_ptr<MidiBackend>>& activeBackends() {
    if (!backendsChosen) {
      backends = defaultMidiBackends();
      backendsChosen = true;
    }
    return backends;
  }

  std::int32_t newHandle(std::unique_ptr<Object> object) {
    // Once the counter reaches INT32_MAX no handle is given out; callers turn the 0 into
    // kStatusTooManyObjects.
    if (nextHandle == std::numeric_limits<std::int32_t>::max()) return 0;
    const std::int32_t handle = nextHandle++;
    objects.emplace(handle, std::move(object));
    return handle;
  }

  // An unknown handle, a dead object and a wrong kind all give nullptr.
  Object* find(std::int32_t handle, Kind kind) {
    auto it = objects.find(handle);
    if (it == objects.end() || !it->second->alive || it->second->kind != kind) return nullptr;
    return it->second.get();
  }
  Object* findBackendObject(std::int32_t handle) {
    auto it = objects.find(handle);
    if (it == objects.end() || !it->second->alive) return nullptr;
    if (it->second->kind != Kind::Endpoint && it->second->kind != Kind::BackendObject) return nullptr;
    return it->second.get();
  }

  std::int32_t handleFor(const std::shared_ptr<MidiBackend>& backend, Kind kind, Direction direction,
                         const std::string& key) {
    // Identity is the backend's address, a kind tag (S or D for a source or destination endpoint,
    // O otherwise) and the key: a source key x on a backend at address 1234 gives 1234/S/x. Each
    // object keeps its backend alive, so the address stays bound to it.
    const std::string identity = std::to_string(reinterpret_cast<std::uintptr_t>(backend.get())) + '/' +
                                 (kind == Kind::Endpoint ? (direction == Direction::Source ? "S" : "D") : "O") + '/' +
                                 key;
    auto it = backendHandles.find(identity);
    if (it != backendHandles.end()) return it->second;
    auto object = std::make_unique<Object>();
    object->kind = kind;
    object->backend = backend;
    object->key = key;
    object->direction = direction;
    const std::int32_t handle = newHandle(std::move(object));
    // A failed handle is not remembered, so a later call tries again.
    if (handle != 0) backendHandles.emplace(identity, handle);
    return handle;
  }

  // Rebuilds the whole list from the backends on each call; endpoints already seen keep their old
  // handles.
  void refresh(Direction direction) {
    auto& list = direction == Direction::Source ? sources : destinations;
    list.clear();
    for (const auto& backend : activeBackends()) {
      if (!backend) continue;
      for (const auto& endpoint : backend->endpoints(direction)) {
        const std::int32_t handle = handleFor(backend, Kind::Endpoint, direction, endpoint.key);
        if (handle != 0) list.push_back(handle);
      }
    }
  }

  // Repeated calls do nothing. The queue is unregistered and marked dead before the input
  // connection closes, and the queue is freed only after delivery has stopped.
  void disposePort(Object& port) {
    if (!port.alive) return;
    port.alive = false;
    if (port.staging) midiThread().remove(port.staging);
    port.input.reset();  // delivery has stopped when this returns
    port.staging.reset();
    port.outputs.clear();
  }

  // Ports are disposed even when the client already was; each port guards itself with alive.
  void disposeClient(Object& client) {
    for (std::int32_t handle : client.ports) {
      auto it = objects.find(handle);
      if (it != objects.end()) disposePort(*it->second);
    }
    client.alive = false;
  }

  // The newest live output port: sends leave through it.
  Object* liveOutputPort() {
    // Reverse map order is descending handle order, so the newest port of any client is found
    // first.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
      if (it->second->kind == Kind::OutputPort && it->second->alive) return it->second.get();
    return nullptr;
  }
};

// Its constructor builds the MIDI thread first, so the module is destroyed before the thread.
Module& module() {
  static Module m;
  return m;
}

// Valid UTF-8 without NUL: what the MIDI system accepts as a name.
bool convertibleName(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0) return false;
    int extra = 0;
    // The lead byte sets the count of continuation bytes: C2..DF one, E0..EF two, F0..F4 three;
    // C0, C1, F5..FF and stray continuation bytes fail. Example: C3 A9 passes, since C3 wants one
    // more byte and A9 & C0 is 80.
    if (c < 0x80) extra = 0;
    else if ((c & 0xE0) == 0xC0 && c >= 0xC2) extra = 1;
    else if ((c & 0xF0) == 0xE0) extra = 2;
    else if ((c & 0xF8) == 0xF0 && c <= 0xF4) extra = 3;
    else return false;
    for (int k = 1; k <= extra; ++k) {
      // A sequence cut off by the end of the text fails.
      if (i + k >= text.size()) return false;
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

void setMidiBackends(std::vector<std::shared_ptr<midi::MidiBackend>> backends) {
  // Closes every client on the old backends before replacing them and clears both endpoint lists,
  // so the next count asks the new backends. Old handles stay in the table and still refer to
  // their old backend.
  Module& m = module();
  m.closeEverything();
  m.backends = std::move(backends);
  m.backendsChosen = true;
  m.sources.clear();
  m.destinations.clear();
}

// A fresh pair on each call, ALSA then JACK, which is also the order their endpoints are listed
// in.
std::vector<std::shared_ptr<midi::MidiBackend>> defaultMidiBackends() {
  return {std::make_shared<midi::RtmidiBackend>(midi::RtmidiBackend::Api::Alsa),
          std::make_shared<midi::RtmidiBackend>(midi::RtmidiBackend::Api::Jack)};
}

namespace {

// Entry n of an endpoint list; 0 when there is none.
std::int32_t endpointAt(const std::vector<std::int32_t>& list, std::int32_t n) {
  // A negative or too large index gives 0, which is never a handle.
  if (n < 0 || static_cast<std::size_t>(n) >= list.size()) return 0;
  return list[static_cast<std::size_t>(n)];
}

}  // namespace

// Counting refreshes the list; CM_MIDIGetSource only reads it, so it sees the list as of the last
// count.
std::int32_t CM_MIDIGetNumberOfSources() {
  module().refresh(Direction::Source);
  return static_cast<std::int32_t>(module().sources.size());
}

std::int32_t CM_MIDIGetSource(std::int32_t sourceNumber) { return endpointAt(module().sources, sourceNumber); }

std::int32_t CM_MIDIGetNumberOfDestinations() {
  module().refresh(Direction::Destination);
  return static_cast<std::int32_t>(module().destinations.size());
}

std::int32_t CM_MIDIGetDestination(std::int32_t destinationNumber) {
  return endpointAt(module().destinations, destinationNumber);
}

// value is cleared first, so it is empty after any failure.
std::int32_t CM_MIDIObjectGetStringProperty(std::int32_t object, const std::string& propertyName, std::string& value) {
  value.clear();
  if (!convertibleName(propertyName)) return kStatusBadName;
  Object* o = module().findBackendObject(object);
  if (o == nullptr) return midi::kStatusInvalidObject;
  std::string text;
  const std::int32_t status = o->backend->stringProperty(o->key, propertyName, text);
  // Only a successful call replaces value.
  if (status == 0) value = std::move(text);
  return status;
}

// On success data receives a new Data handle holding the bytes, one per call; CM_CFRelease kills
// it.
std::int32_t CM_MIDIObjectGetDataProperty(std::int32_t object, const std::string& propertyName, std::int32_t& data) {
  if (!convertibleName(propertyName)) return kStatusBadName;
  Object* o = module().findBackendObject(object);
  if (o == nullptr) return midi::kStatusInvalidObject;
  std::vector<std::uint8_t> bytes;
  const std::int32_t status = o->backend->dataProperty(o->key, propertyName, bytes);
  if (status != 0) return status;
  auto holder = std::make_unique<Object>();
  holder->kind = Kind::Data;
  holder->data = std::move(bytes);
  const std::int32_t handle = module().newHandle(std::move(holder));
  if (handle == 0) return midi::kStatusTooManyObjects;
  data = handle;
  return 0;
}

// Reads the Data object as big-endian 32-bit values and appends them to list. Bytes beyond the
// last whole group of four are ignored. Example: 00 00 01 02 gives 258; fewer than four bytes give
// kStatusEmptyIdList.
std::int32_t CM_GetListOfDevicesWithUniqueID(std::int32_t data, std::vector<std::int32_t>& list) {
  if (data == 0) return kStatusNoData;
  Object* o = module().find(data, Kind::Data);
  if (o == nullptr) return kStatusNoData;
  const std::size_t count = o->data.size() / 4;
  if (count < 1) return kStatusEmptyIdList;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t v = (static_cast<std::uint32_t>(o->data[4 * i]) << 24) |
                            (static_cast<std::uint32_t>(o->data[4 * i + 1]) << 16) |
                            (static_cast<std::uint32_t>(o->data[4 * i + 2]) << 8) |
                            static_cast<std::uint32_t>(o->data[4 * i + 3]);
    list.push_back(static_cast<std::int32_t>(v));
  }
  return 0;
}

// Asks each backend in order and the first that knows the ID wins. Sources and destinations get
// the same endpoint handles refresh gives; any other type gets a BackendObject handle.
std::int32_t CM_MIDIObjectFindByUniqueID(std::int32_t uniqueId, std::int32_t& object, std::int32_t& objectType) {
  Module& m = module();
  for (const auto& backend : m.activeBackends()) {
    if (!backend) continue;
    std::string key;
    std::int32_t type = midi::kObjectOther;
    if (backend->findByUniqueId(uniqueId, key, type) != 0) continue;
    const bool endpoint = type == midi::kObjectSource || type == midi::kObjectDestination;
    const std::int32_t handle = m.handleFor(
        backend, endpoint ? Kind::Endpoint : Kind::BackendObject,
        type == midi::kObjectDestination ? Direction::Destination : Direction::Source, key);
    if (handle == 0) return midi::kStatusTooManyObjects;
    object = handle;
    objectType = type;
    return 0;
  }
  return midi::kStatusObjectNotFound;
}

namespace {
// Endpoint -> entity -> device: the backend names the linked object, we hand out its handle.
using BackendLink = std::int32_t (MidiBackend::*)(const std::string&, std::string&);
// Calls the given member of the object's backend with its key; the key it returns becomes a
// BackendObject handle, the same one for the same backend and key.
std::int32_t followBackendLink(std::int32_t from, std::int32_t& to, BackendLink link) {
  Module& m = module();
  Object* o = m.findBackendObject(from);
  if (o == nullptr) return midi::kStatusInvalidObject;
  std::string key;
  const std::int32_t status = ((*o->backend).*link)(o->key, key);
  if (status != 0) return status;
  const std::int32_t handle = m.handleFor(o->backend, Kind::BackendObject, Direction::Source, key);
  if (handle == 0) return midi::kStatusTooManyObjects;
  to = handle;
  return 0;
}
}  // namespace

std::int32_t CM_MIDIEndpointGetEntity(std::int32_t endpoint, std::int32_t& entity) {
  return followBackendLink(endpoint, entity, &MidiBackend::endpointEntity);
}

std::int32_t CM_MIDIEntityGetDevice(std::int32_t entity, std::int32_t& device) {
  return followBackendLink(entity, device, &MidiBackend::entityDevice);
}

// Only Data objects are released; 0 and other kinds are ignored. The handle stays dead for the
// rest of the run.
void CM_CFRelease(std::int32_t object) {
  if (object == 0) return;
  if (Object* o = module().find(object, Kind::Data)) {
    o->alive = false;
    o->data.clear();
  }
}

// Restarts every backend and returns the first non-zero status; later failures are not reported.
std::int32_t CM_MIDIRestart() {
  std::int32_t result = 0;
  for (const auto& backend : module().activeBackends()) {
    if (!backend) continue;
    const std::int32_t status = backend->restart();
    if (result == 0) result = status;
  }
  return result;
}

std::int32_t CM_MIDIClientCreate(const std::string& name, std::int32_t notifyConstant, std::int32_t& client) {
  // Unread input goes, whatever follows.
  resetReceiveRings();
  // The rings are emptied even when the name is then refused.
  if (!convertibleName(name)) return kStatusBadName;
  auto object = std::make_unique<Object>();
  object->kind = Kind::Client;
  object->name = name;
  object->notifyConstant = notifyConstant;
  const std::int32_t handle = module().newHandle(std::move(object));
  if (handle == 0) return midi::kStatusTooManyObjects;
  client = handle;
  return 0;
}

// Disposes the client's ports; a second dispose of the same handle gives kStatusInvalidObject.
std::int32_t CM_MIDIClientDispose(std::int32_t client) {
  Object* o = module().find(client, Kind::Client);
  if (o == nullptr) return midi::kStatusInvalidObject;
  module().disposeClient(*o);
  return 0;
}

namespace {

// Gives a new port of `client` its handle; a full handle table refuses it.
std::int32_t addPort(Module& m, std::int32_t client, std::unique_ptr<Object> object, std::int32_t& port) {
  const std::int32_t handle = m.newHandle(std::move(object));
  if (handle == 0) return midi::kStatusTooManyObjects;
  // Callers look the client up as live first, so find returns it here.
  m.find(client, Kind::Client)->ports.push_back(handle);
  port = handle;
  return 0;
}

}  // namespace

std::int32_t CM_MIDIInputPortCreate(std::int32_t client, const std::string& portName, std::int32_t index,
                                    std::int32_t& port) {
  // The index is checked before the client, so a bad index is reported even for a bad client.
  if (index < 0 || index > 15) return kStatusBadPortIndex;
  Module& m = module();
  Object* c = m.find(client, Kind::Client);
  if (c == nullptr) return midi::kStatusInvalidObject;
  if (!convertibleName(portName)) return kStatusBadName;
  auto object = std::make_unique<Object>();
  object->kind = Kind::InputPort;
  object->client = client;
  object->portIndex = index;
  object->portName = portName;
  return addPort(m, client, std::move(object), port);
}

std::int32_t CM_MIDIOutputPortCreate(std::int32_t client, const std::string& portName, std::int32_t& port) {
  // The name is made into a system string before the client is looked at.
  if (!convertibleName(portName)) return kStatusBadName;
  Module& m = module();
  Object* c = m.find(client, Kind::Client);
  if (c == nullptr) return midi::kStatusInvalidObject;
  auto object = std::make_unique<Object>();
  object->kind = Kind::OutputPort;
  object->client = client;
  object->portName = portName;
  return addPort(m, client, std::move(object), port);
}

std::int32_t CM_MIDIPortConnectSource(std::int32_t port, std::int32_t source, std::int32_t index) {
  Module& m = module();
  // Cleared so midiFailureReason reports only this call's reason.
  m.lastErrorReason.clear();
  if (index < 0 || index > 15) return kStatusBadConnectionIndex;
  Object* p = m.find(port, Kind::InputPort);
  if (p == nullptr) return midi::kStatusInvalidObject;
  Object* e = m.find(source, Kind::Endpoint);
  if (e == nullptr || e->direction != Direction::Source) return midi::kStatusInvalidObject;
  Object* c = m.find(p->client, Kind::Client);
  if (c == nullptr) return midi::kStatusInvalidObject;
  // One source per port here: a new connection replaces the old one.
  if (p->staging) {
    // The old queue is unregistered and dead before the old connection closes, so late input from
    // the old source never reaches the rings.
    midiThread().remove(p->staging);
    p->input.reset();
    p->staging.reset();
  }
  // The port constant is 16 plus the port's index, 16..31 for indexes 0..15; the connection
  // constant is the index as given.
  auto staging = std::make_shared<StagingQueue>(16 + p->portIndex, index);
  // Registered before the open so the thread is running when the first input arrives.
  midiThread().add(staging);
  std::unique_ptr<midi::InputConnection> connection;
  const std::int32_t status = e->backend->openInput(e->key, c->name, p->portName, staging.get(), connection);
  // On failure the port is left with no source, since the old connection was already closed.
  if (status != 0 || !connection) {
    midiThread().remove(staging);
    m.lastErrorReason = e->backend->lastError();
    return status != 0 ? status : midi::kStatusOpenFailed;
  }
  p->staging = std::move(staging);
  p->input = std::move(connection);
  return 0;
}

namespace {

// The connection of output port `port` to `destination`, opened on its first
// use; a failed open leaves none and its words in lastErrorReason.
std::int32_t outputConnection(Module& m, Object* port, std::int32_t destination, midi::OutputConnection*& connection) {
  // The destination is checked before the port, so a bad destination is reported even with no
  // output port.
  Object* d = m.find(destination, Kind::Endpoint);
  if (d == nullptr || d->direction != Direction::Destination) return midi::kStatusInvalidObject;
  if (port == nullptr) return midi::kStatusNoOutputPort;
  // operator[] makes an empty slot; a failed open erases it, so the map holds only open
  // connections.
  auto& slot = port->outputs[destination];
  if (!slot) {
    Object* c = m.find(port->client, Kind::Client);
    // A port whose client is gone still opens, under this fixed client name.
    const std::string clientName = c ? c->name : std::string("MIDI_Control");
    const std::int32_t status = d->backend->openOutput(d->key, clientName, port->portName, slot);
    if (status != 0 || !slot) {
      port->outputs.erase(destination);
      m.lastErrorReason = d->backend->lastError();
      return status != 0 ? status : midi::kStatusOpenFailed;
    }
  }
  connection = slot.get();
  return 0;
}

}  // namespace

// Opens the connection now instead of at the first send to this destination.
std::int32_t CM_MIDIPortConnectDestination(std::int32_t port, std::int32_t destination) {
  Module& m = module();
  m.lastErrorReason.clear();
  Object* p = m.find(port, Kind::OutputPort);
  if (p == nullptr) return midi::kStatusInvalidObject;
  midi::OutputConnection* connection = nullptr;
  return outputConnection(m, p, destination, connection);
}

// True only for a live endpoint whose backend says its ports may die silently.
bool CM_MIDIEndpointMayDieSilently(std::int32_t endpoint) {
  const Object* e = module().find(endpoint, Kind::Endpoint);
  return e != nullptr && e->backend && e->backend->portsMayDieSilently();
}

// Splits on single spaces; each field gives its leading hex digits, kept modulo 256 at every step,
// as a decimal number. Example: 0F 1a2 zz gives 15 162, since 1a2 is 418 and 418 & 0xFF is 162,
// while zz has no leading digit and is skipped, as are empty fields.
std::string HexToDecimal(const std::string& hexText) {
  std::string result;
  std::size_t start = 0;
  // Allowing start to equal the size lets a trailing empty field be visited; the break then ends
  // the loop.
  while (start <= hexText.size()) {
    std::size_t end = hexText.find(' ', start);
    if (end == std::string::npos) end = hexText.size();
    // The leading hex digits of the field, modulo 256; none: no number.
    int value = 0;
    bool any = false;
    for (std::size_t i = start; i < end; ++i) {
      const int d = hexDigitValue(static_cast<unsigned char>(hexText[i]));
      if (d < 0) break;
      value = (value * 16 + d) & 0xFF;
      any = true;
    }
    if (any) {
      if (!result.empty()) result.push_back(' ');
      result += std::to_string(value);
    }
    if (end == hexText.size()) break;
    start = end + 1;
  }
  return result;
}

std::string withMidiErrorReason(std::string line) {
  const std::string& reason = module().lastErrorReason;
  if (!reason.empty()) line += ": " + reason;
  return line;
}

std::string midiFailureReason(std::int32_t status) {
  const std::string& reason = module().lastErrorReason;
  if (!reason.empty()) return reason;
  switch (status) {
    case midi::kStatusInvalidObject: return "no such MIDI port";
    case midi::kStatusOpenFailed: return "the MIDI system refused to open it";
    case midi::kStatusEndpointGone: return "the port is gone";
    case midi::kStatusSendFailed: return "the MIDI system refused the message";
    case midi::kStatusNoOutputPort: return "no MIDI output is open";
    default: return "status " + std::to_string(status);
  }
}

std::int32_t CM_SendSysExHex(std::int32_t destination, const std::string& hexText, std::int32_t completionConstant) {
  module().lastErrorReason.clear();
  std::string text(hexText);
  while (!text.empty() && isBlank(static_cast<unsigned char>(text.back()))) text.pop_back();
  const std::string decimal = HexToDecimal(text);
  if (decimal.empty()) return kStatusNoSysExBytes;
  std::vector<std::uint8_t> bytes;
  std::size_t start = 0;
  while (start < decimal.size()) {
    std::size_t end = decimal.find(' ', start);
    if (end == std::string::npos) end = decimal.size();
    // Each field is a decimal 0..255 written by HexToDecimal, so stoi always has a number to read.
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(decimal.substr(start, end - start)) & 0xFF));
    start = end + 1;
  }

  Module& m = module();
  // The module keeps the bytes and request after the call; MIDISysexData and
  // privateMIDISysexSendRequest hand them out.
  m.sysexData = std::move(bytes);
  m.request = MIDISysexSendRequest{};
  m.request.destination = destination;
  m.request.data = m.sysexData.data();
  m.request.bytesToSend = static_cast<std::uint32_t>(m.sysexData.size());
  m.request.complete = false;
  m.request.completionProc = &CM_completionProc;
  m.request.completionRefCon = completionConstant;

  // Sends through the newest live output port of any client; with none, outputConnection returns
  // kStatusNoOutputPort once the destination has been checked.
  Object* port = m.liveOutputPort();
  midi::OutputConnection* connection = nullptr;
  if (const std::int32_t status = outputConnection(m, port, destination, connection); status != 0) return status;
  const std::int32_t status = connection->send(m.sysexData.data(), m.sysexData.size());
  if (status != 0) {
    m.lastErrorReason = connection->lastError();
    // A connection that failed once is opened afresh on the next send.
    port->outputs.erase(destination);
    return status;
  }
  // Completion is signalled synchronously and only after a successful send; on failure complete
  // stays false and nothing is stored.
  m.request.complete = true;
  if (m.request.completionProc) m.request.completionProc(&m.request);
  return 0;
}

// Stores a byte copy of the whole request struct, pointer fields included, in the completion ring
// under the ring lock.
void CM_completionProc(MIDISysexSendRequest* request) {
  if (request == nullptr) return;
  std::vector<std::uint8_t> copy(sizeof(MIDISysexSendRequest));
  std::memcpy(copy.data(), request, sizeof(MIDISysexSendRequest));
  std::lock_guard<std::recursive_mutex> guard(CM_RingLock());
  completionRing().store(std::move(copy));
  module().sysexCompletion = request->complete;
}

void CM_MIDINotifyProc(const MIDINotification& notification, std::int32_t notifyConstant) {
  std::vector<std::uint8_t> copy(notification.body);
  // The body is cut or zero-padded to messageSize, then the notify constant is appended
  // little-endian: 0x0102 adds 02 01 00 00.
  copy.resize(notification.messageSize);
  for (int i = 0; i < 4; ++i)
    copy.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(notifyConstant) >> (8 * i)));
  std::lock_guard<std::recursive_mutex> guard(CM_RingLock());
  notificationRing().store(std::move(copy));
}

// Posts one notification to each live client with a non-zero notify constant, in handle order.
void CM_NotifySetupChanged() {
  MIDINotification n;
  n.messageID = 1;  // set-up changed
  n.messageSize = 8;
  n.body = {1, 0, 0, 0, 8, 0, 0, 0};
  for (const auto& [handle, object] : module().objects)
    if (object->kind == Kind::Client && object->alive && object->notifyConstant != 0)
      CM_MIDINotifyProc(n, object->notifyConstant);
}

const std::vector<std::uint8_t>& MIDISysexData() { return module().sysexData; }
const MIDISysexSendRequest& privateMIDISysexSendRequest() { return module().request; }
bool SysExCompletion() { return module().sysexCompletion; }

// Returns whether two passes of the MIDI thread finished within timeoutMs.
bool CM_FlushInputForTests(int timeoutMs) { return midiThread().flush(timeoutMs); }

// Closes all clients and resets the choices, so the default backends are made again on next use.
// The handle table and counter survive, so old handles stay dead and new ones stay unique.
void resetCoreMIDIForTests() {
  Module& m = module();
  m.closeEverything();
  static_cast<ModuleChoices&>(m) = ModuleChoices{};
}

}  // namespace rvq
