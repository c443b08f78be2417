/*
 * Emulates the units' side of the SysEx ring for tests. feed() walks a copy of each tool message
 * through the units in order: each unit either passes it on (the ring tag, broadcasts) or consumes
 * it, and unit commands answer through queueReply(). queueReply() applies at most one planned
 * fault and keeps replies_ sorted by due tick, so takeReply() only has to look at the front once
 * the test has moved now_ forward with advance(). Unit counters and the fed_ and delivered_ logs
 * let tests check what arrived and what left.
 */
#include "emulator/unit_ring.h"

#include <algorithm>
#include <random>
#include <stdexcept>

namespace rvq::emu {
namespace {

constexpr std::uint8_t kSysexStart = 0xF0;
constexpr std::uint8_t kSysexEnd = 0xF7;
constexpr std::uint8_t kAllUnits = 0x7F;

// Only the manufacturer prefix is checked here; callers read byte 4, the device, so five bytes is
// the shortest message accepted.
bool hasHeader(const Bytes& m) {
  return m.size() >= 5 && m[0] == 0xF0 && m[1] == 0x00 && m[2] == 0x20 && m[3] == 0x1C;
}

bool command(const Bytes& m, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  return hasHeader(m) && m.size() >= 8 && m[5] == a && m[6] == b && m[7] == c;
}

// The tag value in byte 7 must stay a data byte, which the wrap at 128 in feed() keeps.
bool isTag(const Bytes& m) {
  return m.size() == 9 && hasHeader(m) && m[4] == kAllUnits && m[5] == 0x04 && m[6] == 0x02 &&
         m[7] < 0x80;
}

bool isIdentityRequest(const Bytes& m) {
  return m.size() == 6 && m[0] == 0xF0 && m[1] == 0x7E && m[3] == 0x06 && m[4] == 0x01;
}

bool allDataBytes(const Bytes& m, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (m[i] >= 0x80) return false;
  return true;
}

// Reads count seven-bit groups, lowest first: bytes 01 02 00 give 1 + 2*128 = 257.
int field7(const Bytes& m, std::size_t at, int count) {
  int value = 0;
  for (int k = count - 1; k >= 0; --k) value = value * 128 + m[at + k];
  return value;
}

// Inverse of field7: 257 with count 3 writes 01 02 00; bits above count*7 are dropped.
void putField7(Bytes& out, int value, int count) {
  for (int k = 0; k < count; ++k) {
    out.push_back(static_cast<std::uint8_t>(value & 0x7F));
    value >>= 7;
  }
}

}  // namespace

// Each group of up to seven bytes costs one extra byte, so 64 bytes pack to 64 + 10 = 74, the
// packed size an update must have; bytes 80 01 become 40 00 01.
Bytes pack8for7(const Bytes& data) {
  Bytes out;
  for (std::size_t start = 0; start < data.size(); start += 7) {
    std::size_t end = std::min(start + 7, data.size());
    std::uint8_t top = 0;
    for (std::size_t i = start; i < end; ++i)
      if (data[i] & 0x80) top |= static_cast<std::uint8_t>(0x40 >> (i - start));
    out.push_back(top);
    for (std::size_t i = start; i < end; ++i) out.push_back(data[i] & 0x7F);
  }
  return out;
}

// A last group shorter than seven bytes stops at the end of the input, and a lone top byte at the
// end adds nothing.
std::optional<Bytes> unpack8for7(const Bytes& packed) {
  Bytes out;
  std::size_t i = 0;
  while (i < packed.size()) {
    std::uint8_t top = packed[i++];
    if (top & 0x80) return std::nullopt;
    for (int k = 0; k < 7 && i < packed.size(); ++k, ++i) {
      std::uint8_t low = packed[i];
      if (low & 0x80) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(low | ((top & (0x40 >> k)) ? 0x80 : 0)));
    }
  }
  return out;
}

std::string toHex(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
    text += ' ';
  }
  return text;
}

UnitRing::UnitRing(int units) {
  // Device numbers run from 1 to units and equal the vector index plus one, which unit() relies
  // on.
  if (units < 0 || units > 16) throw std::invalid_argument("ring of 0 to 16 units");
  for (int d = 1; d <= units; ++d) {
    Unit u;
    u.device = d;
    // A recognisable default memory: every byte differs between units and
    // offsets, and covers the whole byte range, top bits included.
    for (int i = 0; i < kMemoryBytes; ++i) u.memory[i] = static_cast<std::uint8_t>(i * 7 + d * 31);
    u.guardWord = static_cast<std::uint8_t>(0x10 + d);
    units_.push_back(u);
  }
}

Unit& UnitRing::unit(int device) { return units_.at(static_cast<std::size_t>(device - 1)); }
const Unit& UnitRing::unit(int device) const { return units_.at(static_cast<std::size_t>(device - 1)); }

Bytes UnitRing::block(int device, int index) const {
  const Unit& u = unit(device);
  auto first = u.memory.begin() + index * kBlockBytes;
  return Bytes(first, first + kBlockBytes);
}

void UnitRing::setBlock(int device, const Bytes& image, int index) {
  if (image.size() != kBlockBytes) throw std::invalid_argument("a block has 256 bytes");
  std::copy(image.begin(), image.end(), unit(device).memory.begin() + index * kBlockBytes);
}

void UnitRing::feed(const Bytes& message) {
  // Every message is logged with its arrival tick before any check, malformed ones included.
  fed_.push_back({message, now_});
  if (message.size() < 2 || message.front() != kSysexStart || message.back() != kSysexEnd) {
    ++malformed_;
    return;
  }
  // Works on a copy because each unit raises the tag's value, and a tag override may be written
  // after the loop.
  Bytes m = message;
  for (Unit& u : units_) {
    // Every unit records a tag and raises its value, wrapping at 128: v = 1 through three units
    // leaves as 4.
    if (isTag(m)) {
      u.received.push_back(m);
      m[7] = static_cast<std::uint8_t>((m[7] + 1) & 0x7F);
      continue;  // passes on to the next unit
    }
    // An identity request for 7F makes every unit answer and then goes on; one for a single device
    // stops at that unit.
    if (isIdentityRequest(m) && (m[2] == u.device || m[2] == kAllUnits)) {
      u.received.push_back(m);
      ++u.identityRequests;
      queueReply(u.device, ReplyKind::Identity, identityReply(u));
      if (m[2] == kAllUnits) continue;
      return;
    }
    // Broadcast commands are handled by every unit in turn; an addressed command ends at its unit,
    // so later units never see it.
    if (hasHeader(m) && (m[4] == u.device || m[4] == kAllUnits)) {
      u.received.push_back(m);
      handleUnitCommand(u, m);
      if (m[4] == kAllUnits) continue;
      return;  // consumed by its unit
    }
  }
  // Broadcast commands other than the tag end at the last unit; everything
  // else that no unit claimed comes back to the tool.
  if (isTag(m)) {
    if (tagOverride_) m[7] = *tagOverride_;
    queueReply(0, ReplyKind::Tag, m);
  } else if (!(hasHeader(m) && m[4] == kAllUnits) && !(isIdentityRequest(m) && m[2] == kAllUnits)) {
    queueReply(0, ReplyKind::Any, m);
  }
}

void UnitRing::handleUnitCommand(Unit& u, const Bytes& m) {
  // Only a reboot must be exactly nine bytes; requests and updates check their own lengths.
  if (m.size() == 9 && command(m, 0x04, 0x01, 0x20)) {
    ++u.reboots;
  } else if (command(m, 0x04, 0x01, 0x03)) {
    answerProgramRequest(u, m);
  } else if (command(m, 0x04, 0x01, 0x08)) {
    storeProgramUpdate(u, m);
  }
}

void UnitRing::answerProgramRequest(Unit& u, const Bytes& m) {
  // The request is counted before it is checked, so malformed requests still show in
  // programRequests.
  ++u.programRequests;
  if (m.size() != 14 || !allDataBytes(m, 1, 13)) return;
  int address = field7(m, 8, 3);
  int length = field7(m, 11, 2);
  if (address >= kMemoryBytes || length <= 0) return;
  // Length is clipped to the end of memory: address 1000 with length 100 yields 24 bytes.
  length = std::min(length, kMemoryBytes - address);
  std::vector<int> slices;
  // Slices start every 64 bytes from the request address: address 256 with length 200 gives 256,
  // 320, 384 and 448, the last carrying 8 bytes.
  for (int at = address; at < address + length; at += kSliceBytes) slices.push_back(at);
  if (!u.sliceOrder.empty()) {
    std::vector<int> chosen;
    for (int k : u.sliceOrder)
      if (k >= 0 && static_cast<std::size_t>(k) < slices.size()) chosen.push_back(slices[static_cast<std::size_t>(k)]);
    slices = chosen;
  } else if (responseOrder_ == ResponseOrder::Reversed) {
    std::reverse(slices.begin(), slices.end());
  } else if (responseOrder_ == ResponseOrder::Shuffled) {
    // A new order for every request, the same for every run.
    std::mt19937 rng(shuffleSeed_++);
    std::shuffle(slices.begin(), slices.end(), rng);
  }
  for (int at : slices) {
    int count = std::min(kSliceBytes, address + length - at);
    // Byte 4 names responseDevice when it is set, yet the reply is queued under the unit's own
    // device, so faults keyed by device still follow the sending unit.
    Bytes r = {0xF0, 0x00, 0x20, 0x1C, u.responseDevice.value_or(static_cast<std::uint8_t>(u.device)), 0x04, 0x01, 0x04};
    putField7(r, u.responsesNameSlice ? at : address, 3);
    Bytes slice(u.memory.begin() + at, u.memory.begin() + at + count);
    Bytes packed = pack8for7(slice);
    r.insert(r.end(), packed.begin(), packed.end());
    r.push_back(kSysexEnd);
    queueReply(u.device, ReplyKind::ProgramResponse, std::move(r));
  }
}

void UnitRing::storeProgramUpdate(Unit& u, const Bytes& m) {
  // F0 00 20 1C d 04 01 08 00 00 a0 a1 a2 4A <74 packed bytes> F7
  constexpr std::size_t kPacked = 74;
  // A valid update is exactly 89 bytes, with every byte between F0 and F7 a data byte, zeros at
  // bytes 8 and 9, and 74 in byte 13.
  if (m.size() != 14 + kPacked + 1 || !allDataBytes(m, 1, m.size() - 1) || m[8] != 0 || m[9] != 0 ||
      m[13] != kPacked) {
    ++u.updatesRefused;
    return;
  }
  int address = field7(m, 10, 3);
  auto data = unpack8for7(Bytes(m.begin() + 14, m.end() - 1));
  // The data must unpack to one whole 64-byte slice that ends inside memory; any failure is
  // counted as refused and leaves memory untouched.
  if (!data || data->size() != kSliceBytes || address + kSliceBytes > kMemoryBytes) {
    ++u.updatesRefused;
    return;
  }
  std::copy(data->begin(), data->end(), u.memory.begin() + address);
  ++u.updatesStored;
}

Bytes UnitRing::identityReply(const Unit& u) const {
  // F0 7E d 06 02, manufacturer 00 20 1C, family 01 00, version major/minor,
  // date year/month/day, five reserved bytes, guard word, F7.
  return {0xF0, 0x7E, static_cast<std::uint8_t>(u.device), 0x06, 0x02, 0x00, 0x20, 0x1C, 0x01, 0x00,
          u.versionMajor, u.versionMinor, u.year, u.month, u.day, 0x00, 0x00, 0x00, 0x00, 0x00,
          u.guardWord, kSysexEnd};
}

void UnitRing::queueReply(int device, ReplyKind kind, Bytes reply) {
  // Faults are scanned in order, and only the first one that applies changes the reply.
  long due = now_ + latency_;
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    bool kindMatches = it->kind == ReplyKind::Any || it->kind == kind;
    bool deviceMatches = it->device == 0 || it->device == device;
    if (!kindMatches || !deviceMatches) continue;
    if (it->every > 0) {
      // An every-N fault counts each matching reply and fires on every N-th: with every 3, it
      // fires on the third and the sixth.
      if (++it->seen % it->every != 0) continue;
    } else if (it->times <= 0) {
      continue;
    }
    Fault f = *it;
    // The fault is copied before it may be erased, since erase invalidates the iterator; the break
    // after the switch keeps the loop from using it again.
    if (f.every == 0 && --it->times == 0) faults_.erase(it);
    switch (f.what) {
      case Misbehaviour::Drop:
        return;
      case Misbehaviour::Late:
        due += f.delayTicks;
        break;
      case Misbehaviour::Truncate:
        // A keepBytes of 5 on the 22-byte identity reply leaves 5 bytes plus F7; a keepBytes of 0
        // leaves an empty reply.
        if (f.keepBytes < reply.size()) {
          reply.resize(f.keepBytes);
          if (f.keepBytes > 0) reply.push_back(kSysexEnd);
        }
        break;
      case Misbehaviour::Garble:
        if (f.position < reply.size()) reply[f.position] = f.value;
        break;
    }
    break;  // one misbehaviour per reply
  }
  // Keep the queue in leaving order; equal times keep their sending order.
  auto pos = std::find_if(replies_.begin(), replies_.end(), [due](const Reply& r) { return r.dueTick > due; });
  replies_.insert(pos, Reply{std::move(reply), due, kind, device});
}

std::optional<Bytes> UnitRing::takeReply() {
  // Checking only the front is enough because replies_ is sorted by due tick.
  if (replies_.empty() || replies_.front().dueTick > now_) return std::nullopt;
  Bytes b = std::move(replies_.front().bytes);
  replies_.pop_front();
  // The realtime byte lands at index size/2, index 11 of a 22-byte reply, and delivered_ records
  // the reply with it.
  if (realtimeInside_ && b.size() >= 2) b.insert(b.begin() + static_cast<long>(b.size() / 2), *realtimeInside_);
  delivered_.push_back(b);
  return b;
}

std::optional<std::size_t> UnitRing::realtimeAt(const Bytes& reply) {
  for (std::size_t i = 0; i < reply.size(); ++i)
    if (reply[i] >= 0xF8) return i;
  return std::nullopt;
}

std::size_t UnitRing::dueReplies() const {
  return static_cast<std::size_t>(
      std::count_if(replies_.begin(), replies_.end(), [this](const Reply& r) { return r.dueTick <= now_; }));
}

}  // namespace rvq::emu
