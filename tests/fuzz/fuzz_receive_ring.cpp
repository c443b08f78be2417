// The receive ring and the pump fed arbitrary chunks from the MIDI input: the
// pump hands on only whole SysEx messages (F0 .. first F7) without realtime
// bytes (F8 .. FF), and, while no byte was lost to a full ring, exactly the
// messages of the byte stream in order once its realtime bytes are left out;
// nothing it hands on crashes the dispatcher.
//
// Input: one set-up byte, then chunks.
//   set-up    low 2 bits: extra receive rings (0..3); bits 2-3: ring size
//             (127, 255, 1023 as the transport sets it up, 0); bits 4-5: state
//             the dispatcher is in (idle, waiting for ring tags, for an
//             identity reply, for a program response)
//   chunk     control byte, length byte, then that many bytes (fewer at the end)
//             control low 4 bits: port constant (ring 0 is the one the pump reads)
//                     bits 4-6: pump runs after the delivery
//                     bit 7: delivered as two packets in one list
//   a control byte of FF empties the rings (a new MIDI client) instead.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "midi/receiveRing.h"
#include "protocol/dispatcher.h"
#include "protocol/stateValues.h"

namespace {

using namespace rvq;

constexpr std::int32_t kSizes[] = {127, 255, 1023, 0};
constexpr std::int32_t kStates[] = {STATE_IDLE, STATE_WAIT_TAG, STATE_WAIT_GLOBAL_ID, STATE_WAIT_PROGRAM};
constexpr unsigned char kStart = 0xF0;
constexpr unsigned char kEnd = 0xF7;
constexpr unsigned char kRealtimeFirst = 0xF8;

std::vector<std::string> handedOn;
bool lostBytes = false;

// The messages of a byte stream: each F0 up to the next F7; bytes outside are strays.
std::vector<std::string> messagesOf(std::string_view stream) {
  std::vector<std::string> messages;
  std::size_t i = 0;
  while (i < stream.size()) {
    if (static_cast<unsigned char>(stream[i]) != kStart) {
      ++i;
      continue;
    }
    const std::size_t end = stream.find(static_cast<char>(kEnd), i + 1);
    if (end == std::string_view::npos) break;
    messages.emplace_back(stream.substr(i, end - i + 1));
    i = end + 1;
  }
  return messages;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rvq::fuzz::setUpOnce();
  setTraceSink([](std::string_view line) {
    if (line.find("dropped") != std::string_view::npos || line.find("ring full") != std::string_view::npos)
      lostBytes = true;
  });
  setMessageHandler([](const std::string& message, bool act) {
    handedOn.push_back(message);
    return ProcessMessage(message, act);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  rvq::fuzz::resetModel();
  handedOn.clear();
  lostBytes = false;

  const std::int32_t bufferSize = kSizes[(data[0] >> 2) & 3];
  resetReceiveRingsForTests();
  RVQ_FUZZ_CHECK(CM_CoreMIDImoduleInit(0, data[0] & 3, bufferSize) == 0);
  organOperation = OP_LOAD_ORGAN;
  state = kStates[(data[0] >> 4) & 3];
  if (state == STATE_WAIT_PROGRAM) ExpectedMessageSize = 256;

  std::string stream;  // bytes delivered to ring 0 since it was last emptied
  bool emptied = false;
  std::size_t pos = 1;
  while (pos < size) {
    const std::uint8_t control = data[pos++];
    if (control == 0xFF) {
      resetReceiveRings();
      emptied = true;
      stream.clear();
      continue;
    }
    std::size_t length = 0;
    if (pos < size) {
      length = data[pos++];
      length = std::min(length, size - pos);
    }
    const std::uint8_t* bytes = data + pos;
    pos += length;

    MIDIPacket packets[2];
    MIDIPacketList list{packets, 1};
    if (control & 0x80) {
      packets[0] = {1, bytes, length / 2};
      packets[1] = {2, bytes + length / 2, length - length / 2};
      list.numPackets = 2;
    } else {
      packets[0] = {1, bytes, length};
    }
    const std::int32_t port = control & 15;
    CM_MIDIReadProc(&list, port, 0);
    if (port == 0)
      for (std::size_t i = 0; i < length; ++i)
        if (bytes[i] < kRealtimeFirst) stream += static_cast<char>(bytes[i]);

    RVQ_FUZZ_CHECK(CM_MIDIEventsNumber(0) <= bufferSize);
    for (int k = 0; k < ((control >> 4) & 7); ++k) receiveData();
  }

  // Let the pump take what is left; each run takes a message or a byte, or
  // finds an unfinished message and takes nothing.
  for (std::int32_t k = 0; k <= bufferSize + 1 && CM_MIDIEventsNumber(0) > 0; ++k) {
    const std::int32_t before = CM_MIDIEventsNumber(0);
    receiveData();
    if (CM_MIDIEventsNumber(0) == before) break;
  }
  receiveData();  // reports bytes lost since the last run

  for (const std::string& message : handedOn) {
    RVQ_FUZZ_CHECK(message.size() >= 2);
    RVQ_FUZZ_CHECK(static_cast<unsigned char>(message.front()) == kStart);
    RVQ_FUZZ_CHECK(static_cast<unsigned char>(message.back()) == kEnd);
    RVQ_FUZZ_CHECK(message.find(static_cast<char>(kEnd)) == message.size() - 1);
    for (const char c : message) RVQ_FUZZ_CHECK(static_cast<unsigned char>(c) < kRealtimeFirst);
  }
  // Left in the ring: nothing, or the start of a message that has not ended.
  const std::int32_t left = CM_MIDIEventsNumber(0);
  if (left > 0) {
    const std::int32_t first = ringReadIndex(0) + 1;
    RVQ_FUZZ_CHECK(CM_MIDIEvent(0, first) == kStart);
    for (std::int32_t i = 1; i < left; ++i) RVQ_FUZZ_CHECK(CM_MIDIEvent(0, first + i) != kEnd);
  }
  if (!lostBytes && !emptied) RVQ_FUZZ_CHECK(handedOn == messagesOf(stream));
  return 0;
}
