#include "midi/receiveRing.h"

#include <atomic>
#include <vector>

#include "model/reentryGuard.h"
#include "model/trace.h"
#include "model/unitConstants.h"

namespace rvq {
namespace {

constexpr std::int32_t kMaxRingIndex = 15;
constexpr std::uint8_t kRealtimeFirst = 0xF8;  // F8..FF: system realtime

struct Rings {
  // Receive rings: (IndexSize + 1) x (BufferSize + 1).
  std::vector<std::int32_t> event;
  std::vector<std::uint64_t> timeStamp;
  std::vector<std::int32_t> writeIndex;
  std::vector<std::int32_t> readIndex;
  std::int32_t bufferSize = 0;
  std::int32_t indexSize = 0;
  // The second set of rings: recorded, never read.
  std::int32_t secondSize = 0;
  std::int32_t secondCount = 0;
  // Notification and completion rings: a copy of each record, latest wins.
  RecordRing notifications;
  RecordRing completions;

  Rings() { initial(); }

  void initial() {
    bufferSize = 2047;
    indexSize = 0;
    event.assign(static_cast<std::size_t>(bufferSize) + 1, 0);
    timeStamp.assign(static_cast<std::size_t>(bufferSize) + 1, 0);
    writeIndex.assign(16, 0);
    readIndex.assign(16, 0);
    secondSize = secondCount = 0;
    notifications = RecordRing();
    completions = RecordRing();
  }

  bool validSource(std::int32_t s) const {
    return s >= 0 && s <= indexSize && static_cast<std::size_t>(s) < writeIndex.size() &&
           static_cast<std::size_t>(s) < readIndex.size();
  }
  std::size_t slot(std::int32_t s, std::int32_t position) const {
    return static_cast<std::size_t>(s) * (static_cast<std::size_t>(bufferSize) + 1) +
           static_cast<std::size_t>(position & bufferSize);
  }
  std::int32_t unread(std::int32_t s) const {
    const std::int32_t w = writeIndex[s];
    const std::int32_t r = readIndex[s];
    if (r <= w) return w - r;
    return bufferSize - r + w + 1;
  }
};

Rings& rings() {
  static Rings r;
  return r;
}

std::atomic<std::uint64_t> droppedInput{0};

bool validRingSize(std::int32_t size) {
  if (size == 0) return true;
  for (int k = 7; k <= 15; ++k)
    if (size == (1 << k) - 1) return true;
  return false;
}

MessageHandler& messageHandler() {
  static MessageHandler handler;
  return handler;
}

thread_local bool insidePump = false;

}  // namespace

std::recursive_mutex& CM_RingLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::int32_t CM_CoreMIDImoduleInit(std::int32_t kind, std::int32_t count, std::int32_t size) {
  if (!validRingSize(size)) return kStatusBadRingSize;
  std::lock_guard<std::recursive_mutex> guard(CM_RingLock());
  Rings& r = rings();
  switch (kind) {
    case 0: {
      if (count < 0 || count > kMaxRingIndex) return kStatusBadRingCount;
      const std::size_t cells = (static_cast<std::size_t>(count) + 1) * (static_cast<std::size_t>(size) + 1);
      r.event.assign(cells, 0);
      r.timeStamp.assign(cells, 0);
      r.writeIndex.assign(static_cast<std::size_t>(count) + 1, -1);
      r.readIndex.assign(static_cast<std::size_t>(count) + 1, -1);
      r.bufferSize = size;
      r.indexSize = count;
      return 0;
    }
    case 1:
      if (count < 0 || count > kMaxRingIndex) return kStatusBadRingCount;
      r.secondSize = size;
      r.secondCount = count;
      return 0;
    case 2: r.notifications.setUp(size); return 0;
    case 3: r.completions.setUp(size); return 0;
    default: return kStatusBadRingKind;
  }
}

std::int32_t CM_MIDIEventsNumber(std::int32_t sourceIndex) {
  std::lock_guard<std::recursive_mutex> guard(CM_RingLock());
  const Rings& r = rings();
  if (!r.validSource(sourceIndex)) return 0;
  return r.unread(sourceIndex);
}

std::int32_t CM_MIDIEvent(std::int32_t sourceIndex, std::int32_t position) {
  std::lock_guard<std::recursive_mutex> guard(CM_RingLock());
  const Rings& r = rings();
  if (!r.validSource(sourceIndex)) return 0;
  return r.event[r.slot(sourceIndex, position)];
}

std::int32_t CM_IncrementReadIndex(std::int32_t sourceIndex, std::int32_t n) {
  std::lock_guard<std::recursive_mutex> guard(CM_RingLock());
  Rings& r = rings();
  if (!r.validSource(sourceIndex)) return 0;
  const std::int64_t moved = static_cast<std::int64_t>(r.readIndex[sourceIndex]) + n;
  r.readIndex[sourceIndex] = static_cast<std::int32_t>(moved & r.bufferSize);
  return r.readIndex[sourceIndex];
}

void CM_MIDIReadProc(const MIDIPacketList* list, std::int32_t portConstant, std::int32_t /*connectionConstant*/) {
  if (list == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(CM_RingLock());
  Rings& r = rings();
  const std::int32_t ring = portConstant & 15;
  std::size_t dropped = 0;
  for (std::size_t i = 0; i < list->numPackets; ++i) {
    const MIDIPacket& packet = list->packet[i];
    if (packet.data == nullptr) continue;
    if (!r.validSource(ring)) {
      dropped += packet.length;
      continue;
    }
    for (std::size_t b = 0; b < packet.length; ++b) {
      const std::uint8_t byte = packet.data[b];
      // Realtime bytes (clock, active sensing, ...) may stand between any two
      // bytes, inside a SysEx too, and mean nothing to the units' protocol:
      // kept out here, they can neither split a message nor cost a tick.
      if (byte >= kRealtimeFirst) continue;
      // A full ring keeps its unread bytes: the newcomer is the one lost.
      if (r.unread(ring) >= r.bufferSize) {
        ++dropped;
        continue;
      }
      const std::int32_t w = (r.writeIndex[ring] + 1) & r.bufferSize;
      r.writeIndex[ring] = w;
      r.event[r.slot(ring, w)] = byte;
      r.timeStamp[r.slot(ring, w)] = packet.timeStamp;
    }
  }
  if (dropped > 0) addDroppedInput(dropped);
}

void resetReceiveRings() {
  std::lock_guard<std::recursive_mutex> guard(CM_RingLock());
  Rings& r = rings();
  for (std::int32_t s = 0; s <= r.indexSize; ++s) {
    if (!r.validSource(s)) break;
    r.writeIndex[s] = -1;
    r.readIndex[s] = -1;
  }
}

std::int32_t ringBufferSize() {
  std::lock_guard<std::recursive_mutex> guard(CM_RingLock());
  return rings().bufferSize;
}
std::int32_t ringIndexSize() {
  std::lock_guard<std::recursive_mutex> guard(CM_RingLock());
  return rings().indexSize;
}
std::int32_t ringWriteIndex(std::int32_t s) {
  std::lock_guard<std::recursive_mutex> guard(CM_RingLock());
  const Rings& r = rings();
  return (s >= 0 && static_cast<std::size_t>(s) < r.writeIndex.size()) ? r.writeIndex[s] : 0;
}
std::int32_t ringReadIndex(std::int32_t s) {
  std::lock_guard<std::recursive_mutex> guard(CM_RingLock());
  const Rings& r = rings();
  return (s >= 0 && static_cast<std::size_t>(s) < r.readIndex.size()) ? r.readIndex[s] : 0;
}
std::uint64_t ringTimeStamp(std::int32_t s, std::int32_t position) {
  std::lock_guard<std::recursive_mutex> guard(CM_RingLock());
  const Rings& r = rings();
  return r.validSource(s) ? r.timeStamp[r.slot(s, position)] : 0;
}
std::int32_t notificationRingSize() {
  std::lock_guard<std::recursive_mutex> guard(CM_RingLock());
  return rings().notifications.entries();
}
std::int32_t completionRingSize() {
  std::lock_guard<std::recursive_mutex> guard(CM_RingLock());
  return rings().completions.entries();
}

RecordRing& notificationRing() { return rings().notifications; }
RecordRing& completionRing() { return rings().completions; }

void addDroppedInput(std::size_t bytes) { droppedInput.fetch_add(bytes, std::memory_order_relaxed); }

void setMessageHandler(MessageHandler handler) { messageHandler() = std::move(handler); }

void resetReceiveRingsForTests() {
  std::lock_guard<std::recursive_mutex> guard(CM_RingLock());
  rings().initial();
  droppedInput.store(0);
}

namespace {

// Cuts the message (or the stray byte) at ring position p out of ring 0,
// seeing n unread bytes; returns how many bytes it takes. `message` gets the
// whole message once its F7 is there; `gaveUpStart` says an F0 was dropped
// because the full ring held no F7 behind it. Runs under the ring lock, so it
// traces nothing itself.
std::int32_t takeMessage(std::int32_t p, std::int32_t n, std::string& message, bool& gaveUpStart) {
  message.clear();
  gaveUpStart = false;
  if (CM_MIDIEvent(0, p) != kSysexStart) return 1;
  std::string scanned(1, static_cast<char>(kSysexStart));
  for (std::int32_t i = 1; i < n; ++i) {
    const std::int32_t byte = CM_MIDIEvent(0, p + i);
    scanned.push_back(static_cast<char>(byte));
    if (byte != kSysexEnd) continue;
    message = std::move(scanned);
    return i + 1;
  }
  // A full ring whose F0 never found its F7 would stop all input for good:
  // give up that F0 so the bytes behind it can be looked at.
  if (n >= ringBufferSize() && n > 0) {
    gaveUpStart = true;
    return 1;
  }
  return 0;
}

void dispatch(const std::string& message) {
  const MessageHandler& handler = messageHandler();
  if (!handler) {
    trace("RVQ: Received SYSEX, but nothing is installed to take it");
    return;
  }
  trace("RVQ: Received SYSEX = " + handler(message, true));
}

}  // namespace

void receiveData() {
  // The dispatcher may open a window whose event loop runs the timer again;
  // a nested tick must not hand on a message under the outer one.
  const ReentryGuard pump(insidePump);
  if (!pump.entered()) return;

  // The message leaves the ring before the dispatcher sees it, and the lock
  // is let go first: whatever the dispatcher does, a window or a nested event
  // loop included, the MIDI thread never waits for it. The trace (a syslog
  // call) waits until then as well.
  std::string message;
  std::uint64_t lost = 0;
  bool gaveUpStart = false;
  {
    std::lock_guard<std::recursive_mutex> guard(CM_RingLock());
    lost = droppedInput.exchange(0);
    if (const std::int32_t n = CM_MIDIEventsNumber(0); n > 0) {
      const std::int32_t p = CM_IncrementReadIndex(0, 1);
      CM_IncrementReadIndex(0, takeMessage(p, n, message, gaveUpStart) - 1);
    }
  }
  if (lost != 0) trace("RVQ: MIDI input bytes dropped (receive ring full or closed): ", static_cast<long long>(lost));
  if (gaveUpStart) trace("RVQ: receive ring full without an end of SysEx, dropping its start");
  if (!message.empty()) dispatch(message);
}

}  // namespace rvq
