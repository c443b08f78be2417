#pragma once
// A ring of emulated RVQ units for tests. It speaks the units' side of the
// SysEx conversation byte for byte and builds every frame and its
// eight-for-seven packing by hand: it shares no code with the tool, so a fault
// in the tool's own packer or image code cannot cancel out in a test.
//
// Byte-level interface: feed() takes the bytes of one message from the tool's
// MIDI output (it enters unit 1); takeReply() hands out, one at a time, the
// messages that leave the last unit towards the tool's MIDI input. Time is
// counted in abstract ticks (advance()); nothing here reads a clock, so the
// same ring can be driven tick by tick in a test or from a wall-clock loop.
//
// What the emulated units do:
// - ring tag F0 00 20 1C 7F 04 02 v F7: every unit adds one to v and passes
//   it on, so it comes back with v + number of units;
// - identity request F0 7E d 06 01 F7: unit d (or every unit for 7F) answers
//   with the 22-byte identity reply (firmware version and date at bytes 10-14,
//   guard word at byte 20);
// - program request F0 00 20 1C d 04 01 03 a0 a1 a2 l0 l1 F7: unit d answers
//   with one program response per 64 bytes asked for:
//   F0 00 20 1C d 04 01 04 a0 a1 a2 <packed slice> F7 (address of the slice,
//   or of the request when the unit does not name its slices, then its bytes
//   eight-for-seven), in ascending order unless set otherwise (a unit may
//   also answer with chosen slices, and name another unit in byte 4);
// - program update F0 00 20 1C d 04 01 08 00 00 a0 a1 a2 4A <74 packed> F7:
//   unit d stores the 64 bytes at that address (a malformed update is refused
//   and counted, nothing is stored);
// - reboot F0 00 20 1C d 04 01 20 F7: unit d (every unit for 7F) counts it.
// Every reply may carry a realtime byte in its middle (setRealtimeInside).
// A unit consumes what it acts on; a message for a device that no unit has
// passes the whole ring and comes back to the tool, as do replies.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace rvq::emu {

using Bytes = std::vector<std::uint8_t>;

constexpr int kBlockBytes = 256;
constexpr int kBlocks = 4;  // memories per unit
constexpr int kMemoryBytes = kBlockBytes * kBlocks;
constexpr int kSliceBytes = 64;  // image bytes per program response / update

// Hand-written eight-for-seven packing: groups of up to seven bytes, each sent
// as a byte of their top bits (0x40 for the first of the group ... 0x01 for
// the seventh) followed by their low seven bits.
Bytes pack8for7(const Bytes& data);
// Returns nullopt when a byte has bit 7 set (the units refuse such data).
std::optional<Bytes> unpack8for7(const Bytes& packed);

enum class ReplyKind { Any, Tag, Identity, ProgramResponse };

enum class Misbehaviour {
  Drop,      // the reply is never sent
  Late,      // the reply leaves `delayTicks` ticks later than it would
  Truncate,  // only the first `keepBytes` bytes leave, then F7 (unless keepBytes is 0)
  Garble,    // byte `position` is replaced by `value` (positions past the end are ignored)
};

// One planned misbehaviour. It hits the next `times` replies of `kind` from
// unit `device` (0: from any unit), then it is used up. With `every` above 0
// it hits every `every`-th such reply instead, for the rest of the run.
struct Fault {
  ReplyKind kind = ReplyKind::Any;
  Misbehaviour what = Misbehaviour::Drop;
  int times = 1;
  int device = 0;
  int delayTicks = 0;
  std::size_t keepBytes = 0;
  std::size_t position = 0;
  std::uint8_t value = 0x80;
  int every = 0;
  int seen = 0;  // matching replies counted so far (for `every`)
};

struct Unit {
  int device = 0;  // 1-based position in the ring
  std::array<std::uint8_t, kMemoryBytes> memory{};
  // Identity reply content.
  std::uint8_t versionMajor = 2, versionMinor = 1;
  std::uint8_t year = 11, month = 3, day = 15;
  std::uint8_t guardWord = 0;
  // Program responses carry the address of their own slice in bytes 8-10;
  // when false, every response repeats the address of the request instead.
  bool responsesNameSlice = true;
  // When not empty: the slices (0 = the first 64 bytes asked for) the unit
  // answers every program request with, in this order, repeats and gaps
  // included, in place of each slice once.
  std::vector<int> sliceOrder;
  // When set, byte 4 of its program responses names this device instead of
  // the unit itself.
  std::optional<std::uint8_t> responseDevice;
  // What the unit has seen.
  int reboots = 0;
  int identityRequests = 0;
  int programRequests = 0;
  int updatesStored = 0;
  int updatesRefused = 0;
  std::vector<Bytes> received;  // every message the unit acted on, in order
};

struct Reply {
  Bytes bytes;
  long dueTick = 0;
  ReplyKind kind = ReplyKind::Any;
  int device = 0;
};

class UnitRing {
 public:
  explicit UnitRing(int units);

  int size() const { return static_cast<int>(units_.size()); }
  Unit& unit(int device);  // 1-based
  const Unit& unit(int device) const;

  Bytes block(int device, int index = 0) const;  // 256 bytes of memory `index`
  void setBlock(int device, const Bytes& image, int index = 0);

  // One message from the tool's output. Bytes that are not a complete
  // F0 ... F7 message are counted and ignored.
  void feed(const Bytes& message);

  void advance(long ticks = 1) { now_ += ticks; }
  long now() const { return now_; }

  // Reply latency in ticks for well-behaved replies: 0 means a reply can be
  // collected in the same tick as the message that caused it.
  void setLatency(long ticks) { latency_ = ticks; }

  // The oldest reply that is due, if any.
  std::optional<Bytes> takeReply();
  std::size_t dueReplies() const;
  std::size_t pendingReplies() const { return replies_.size(); }

  void addFault(const Fault& fault) { faults_.push_back(fault); }
  // While set, every reply leaves with this realtime byte (F8 clock, FE
  // active sensing, ...) in its middle, as a hardware ring may send it;
  // realtimeAt() tells where it stands in a reply.
  void setRealtimeInside(std::optional<std::uint8_t> byte) { realtimeInside_ = byte; }
  static std::optional<std::size_t> realtimeAt(const Bytes& reply);
  // The order in which a unit sends the program responses of one request.
  enum class ResponseOrder { Ascending, Reversed, Shuffled };
  void setResponseOrder(ResponseOrder order, unsigned seed = 1) {
    responseOrder_ = order;
    shuffleSeed_ = seed;
  }
  // Replaces the value of every returned ring tag while set (e.g. 1 for a
  // ring that reports 0 manuals, 7 for 6 manuals).
  void setReturnedTagValue(std::optional<std::uint8_t> value) { tagOverride_ = value; }

  // Everything fed in, with the tick at which it arrived.
  struct Fed {
    Bytes bytes;
    long tick;
  };
  const std::vector<Fed>& fed() const { return fed_; }
  int malformedFed() const { return malformed_; }
  // Every reply that left the ring (after misbehaviour), in leaving order.
  const std::vector<Bytes>& delivered() const { return delivered_; }

 private:
  void queueReply(int device, ReplyKind kind, Bytes reply);
  void handleUnitCommand(Unit& u, const Bytes& m);
  void answerProgramRequest(Unit& u, const Bytes& m);
  void storeProgramUpdate(Unit& u, const Bytes& m);
  Bytes identityReply(const Unit& u) const;

  std::vector<Unit> units_;
  std::deque<Reply> replies_;
  std::vector<Fault> faults_;
  std::optional<std::uint8_t> tagOverride_;
  std::optional<std::uint8_t> realtimeInside_;
  ResponseOrder responseOrder_ = ResponseOrder::Ascending;
  unsigned shuffleSeed_ = 1;
  std::vector<Fed> fed_;
  std::vector<Bytes> delivered_;
  long now_ = 0;
  long latency_ = 0;
  int malformed_ = 0;
};

std::string toHex(const Bytes& bytes);  // "f0 00 20 1c " form, for messages in test failures

}  // namespace rvq::emu
