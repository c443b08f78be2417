#pragma once
// The receive rings of the port layer, the read callback that fills them and
// the receive pump that cuts one SysEx message per tick out of ring 0 for the
// dispatcher.
//
// Threads: CM_MIDIReadProc runs on the layer's own MIDI thread (never on the
// MIDI system's thread, which only hands bytes to a lock-free staging queue);
// the pump and everything else run on the user-interface thread. The ring
// lock makes the two exclusive; the pump holds it only while it cuts a
// message out, never while the dispatcher handles it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace rvq {

// Status codes of the ring set-up.
inline constexpr std::int32_t kStatusBadRingSize = 1060;
inline constexpr std::int32_t kStatusBadRingKind = 1061;
inline constexpr std::int32_t kStatusBadRingCount = 1062;

// One delivery of the MIDI system: bytes and the time they arrived.
struct MIDIPacket {
  std::uint64_t timeStamp = 0;
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
};
struct MIDIPacketList {
  const MIDIPacket* packet = nullptr;
  std::size_t numPackets = 0;
};

// The notification and completion rings: each entry holds a copy of one
// record; the write index wraps with the mask, so with one entry only the
// latest record is kept. Nothing in the tool reads them.
class RecordRing {
 public:
  void setUp(std::int32_t mask) {
    mask_ = mask;
    entries_.assign(static_cast<std::size_t>(mask) + 1, {});
    writeIndex_ = -1;
  }
  void store(std::vector<std::uint8_t> record) {
    if (entries_.empty()) return;
    writeIndex_ = (writeIndex_ + 1) & mask_;
    entries_[static_cast<std::size_t>(writeIndex_)] = std::move(record);
    ++stored_;
  }
  std::int32_t entries() const { return static_cast<std::int32_t>(entries_.size()); }
  std::int32_t writeIndex() const { return writeIndex_; }
  std::uint64_t stored() const { return stored_; }
  const std::vector<std::uint8_t>* latest() const {
    if (entries_.empty() || writeIndex_ < 0) return nullptr;
    return &entries_[static_cast<std::size_t>(writeIndex_)];
  }

 private:
  std::vector<std::vector<std::uint8_t>> entries_;
  std::int32_t mask_ = 0;
  std::int32_t writeIndex_ = -1;
  std::uint64_t stored_ = 0;
};

// Ring set-up: kind 0 receive rings, 1 the second (unused) set, 2 the
// notification ring, 3 the completion ring. Returns 0, 1060, 1061 or 1062.
std::int32_t CM_CoreMIDImoduleInit(std::int32_t kind, std::int32_t count, std::int32_t size);

// The pump's view of a ring; call only while holding CM_RingLock().
// A source index outside the rings gives 0 (and changes nothing).
std::int32_t CM_MIDIEventsNumber(std::int32_t sourceIndex);
std::int32_t CM_MIDIEvent(std::int32_t sourceIndex, std::int32_t position);
std::int32_t CM_IncrementReadIndex(std::int32_t sourceIndex, std::int32_t n);

// The read callback: appends every byte of every packet, realtime bytes
// (F8..FF) left out, to the ring named by the low four bits of the port
// constant. Bytes that arrive while the ring is full, or for a ring that does
// not exist, are dropped and counted.
void CM_MIDIReadProc(const MIDIPacketList* list, std::int32_t portConstant, std::int32_t connectionConstant);

// Recursive so that the ring operations can be called by one holding it.
std::recursive_mutex& CM_RingLock();

// Empties every receive ring (both indices -1); creating a client does it.
void resetReceiveRings();

// Read-only views for the port layer and tests.
std::int32_t ringBufferSize();
std::int32_t ringIndexSize();
std::int32_t ringWriteIndex(std::int32_t sourceIndex);
std::int32_t ringReadIndex(std::int32_t sourceIndex);
std::uint64_t ringTimeStamp(std::int32_t sourceIndex, std::int32_t position);
std::int32_t notificationRingSize();  // entries
std::int32_t completionRingSize();    // entries
// Only while holding CM_RingLock().
RecordRing& notificationRing();
RecordRing& completionRing();

// Counts bytes lost before they reached the ring (full ring, unknown ring,
// full staging queue). The pump reports and clears them.
void addDroppedInput(std::size_t bytes);

// The receive pump (`receiveData` of the device dialog): at most one message
// or one stray byte per call. It holds the ring lock only while it cuts the
// message out; the message's trace lines and the dispatcher come after.
void receiveData();

// Where the pump hands each complete message (the dispatcher, installed by
// start-up); it returns the message's description for the trace. With none
// installed a message is taken from the ring and dropped.
using MessageHandler = std::function<std::string(const std::string& message, bool act)>;
void setMessageHandler(MessageHandler handler);

// Tests only.
// The state before the first set-up (one ring of 2048 positions).
void resetReceiveRingsForTests();

}  // namespace rvq
