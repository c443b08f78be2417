#include "protocol/modSysex.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "model/modMcuGlobals.h"
#include "model/textChars.h"
#include "model/trace.h"
#include "model/unitConstants.h"
#include "protocol/programImage.h"
#include "protocol/seams.h"
#include "protocol/stateValues.h"
#include "protocol/transmitQueue.h"

namespace rvq {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The fixed bytes of the unit messages, written once for the catalogue and
// the builders.
template <std::size_t N>
using Bytes = std::array<std::uint8_t, N>;

// SysEx start and the manufacturer ID 00 20 1C: the start of every unit command.
constexpr Bytes<4> kUnitHeader{kSysexStart, 0x00, 0x20, 0x1C};
constexpr std::uint8_t kAllUnits = 0x7F;
constexpr Bytes<2> kTagCommand{0x04, 0x02};
constexpr Bytes<2> kLoopbackCommand{0x04, 0x03};
constexpr Bytes<3> kProgramRequestCommand{0x04, 0x01, 0x03};
constexpr Bytes<3> kProgramResponseCommand{0x04, 0x01, 0x04};
constexpr Bytes<3> kProgramUpdateCommand{0x04, 0x01, 0x08};
constexpr Bytes<3> kRebootCommand{0x04, 0x01, 0x20};
// Universal non-real-time identity request and reply; byte 2 is the device.
constexpr Bytes<5> kIdentityRequest{kSysexStart, 0x7E, 0x00, 0x06, 0x01};
constexpr Bytes<5> kIdentityReply{kSysexStart, 0x7E, 0x00, 0x06, 0x02};
// The value the ring tag leaves with; each unit adds one.
constexpr std::uint8_t kTagStartValue = 1;
// A program update carries two fixed zero bytes before the slice address,
// and the packed slice's length after it.
constexpr Bytes<2> kUpdateFixed{0x00, 0x00};
constexpr std::size_t kPackedSliceSize = kProgramSliceSize + (kProgramSliceSize + 6) / 7;
static_assert(kPackedSliceSize == 0x4A);

// The builders append the parts in frame order; the positions the
// dispatcher reads them at follow from the parts' lengths.
static_assert(kUnitHeader.size() == kFrameDevicePos && kFrameDevicePos + 1 == kFrameCommandPos);
static_assert(kFrameCommandPos + kTagCommand.size() == kTagValuePos);
static_assert(kFrameCommandPos + kProgramRequestCommand.size() == kFrameAddressPos);
static_assert(kProgramResponseCommand.size() == kProgramRequestCommand.size());
static_assert(kIdentityDevicePos < kIdentityRequest.size() && kIdentityRequest.size() == kIdentityReply.size());
// The reply's fields lie past the bytes the dispatcher compares.
static_assert(kIdentityReply.size() <= kIdentityVersionPos);

template <std::size_t N>
std::string byteString(const Bytes<N>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The header, the device byte (its low 8 bits; 7F: all units) and the command.
template <std::size_t N>
std::string unitMessage(int device, const Bytes<N>& command) {
  return byteString(kUnitHeader) + static_cast<char>(device & 0xFF) + byteString(command);
}

// Queues a message with its closing F7.
void sendClosed(std::string message) {
  message += static_cast<char>(kSysexEnd);
  sendMidiMessage(message);
}

// A unit's memory holds program blocks one image apart.
std::int64_t blockAddress(int block) {
  return static_cast<std::int64_t>(block) * static_cast<std::int64_t>(kProgramImageSize);
}

std::string g_CHR_ZQ;
std::string g_CHR_TAG_MESSAGE;
std::string g_CHR_LOOPBACK_MESSAGE;
std::string g_CHR_GLOBAL_ID_REQUEST;
std::string g_CHR_GLOBAL_ID_RESPONSE;
std::string g_CHR_MCU_PROGRAM_REQUEST;
std::string g_CHR_MCU_PROGRAM_RESPONSE;
std::string g_CHR_MCU_PROGRAM_UPDATE;
std::string g_CHR_MCU_REBOOT;

}  // namespace

const std::string& CHR_ZQ = g_CHR_ZQ;
const std::string& CHR_TAG_MESSAGE = g_CHR_TAG_MESSAGE;
const std::string& CHR_LOOPBACK_MESSAGE = g_CHR_LOOPBACK_MESSAGE;
const std::string& CHR_GLOBAL_ID_REQUEST = g_CHR_GLOBAL_ID_REQUEST;
const std::string& CHR_GLOBAL_ID_RESPONSE = g_CHR_GLOBAL_ID_RESPONSE;
const std::string& CHR_MCU_PROGRAM_REQUEST = g_CHR_MCU_PROGRAM_REQUEST;
const std::string& CHR_MCU_PROGRAM_RESPONSE = g_CHR_MCU_PROGRAM_RESPONSE;
const std::string& CHR_MCU_PROGRAM_UPDATE = g_CHR_MCU_PROGRAM_UPDATE;
const std::string& CHR_MCU_REBOOT = g_CHR_MCU_REBOOT;

// ---------------------------------------------------------------- text form

std::string hexStr(int value) {
  const unsigned v = static_cast<unsigned>(value) & 0xFFu;
  return std::string{kHexDigits[v >> 4], kHexDigits[v & 0x0F]};
}

std::string convertCharStringToText(std::string_view message) {
  std::string text;
  text.reserve(message.size() * 3);
  for (const char c : message) {
    const unsigned v = static_cast<unsigned char>(c);
    text += kHexDigits[v >> 4];
    text += kHexDigits[v & 0x0F];
    text += ' ';
  }
  return text;
}

std::string ConvertMessage(std::string_view text) {
  std::string bytes;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    while (i < n && isBlank(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= n) break;
    // One token: its leading hex digits (at most two) give the byte.
    int value = 0;
    int digits = 0;
    while (i < n && digits < 2) {
      const int d = hexDigitValue(static_cast<unsigned char>(text[i]));
      if (d < 0) break;
      value = value * 16 + d;
      ++digits;
      ++i;
    }
    bytes += static_cast<char>(value);
    // The rest of the token carries nothing.
    while (i < n && !isBlank(static_cast<unsigned char>(text[i]))) ++i;
  }
  if (bytes.empty()) bytes.assign(1, '\0');
  return bytes;
}

void sendMidiMessage(std::string_view message) {
  if (!midiSetup) checkMIDIPorts();
  midiOutQueue().append(convertCharStringToText(message));
}

void ConvertMessageAndSend(std::string_view text) {
  std::string message = ConvertMessage(text);
  if (static_cast<unsigned char>(message.back()) != kSysexEnd) message += static_cast<char>(kSysexEnd);
  sendMidiMessage(message);
}

void MIDIInOpen() { trace("MIDI Open"); }

void MIDIOutOpen() {}

void init_PWF() {
  g_CHR_ZQ = byteString(kUnitHeader);
  g_CHR_TAG_MESSAGE = unitMessage(kAllUnits, kTagCommand);
  g_CHR_LOOPBACK_MESSAGE = unitMessage(kAllUnits, kLoopbackCommand);
  g_CHR_GLOBAL_ID_REQUEST = byteString(kIdentityRequest);
  g_CHR_GLOBAL_ID_RESPONSE = byteString(kIdentityReply);
  g_CHR_MCU_PROGRAM_REQUEST = byteString(kProgramRequestCommand);
  g_CHR_MCU_PROGRAM_RESPONSE = byteString(kProgramResponseCommand);
  g_CHR_MCU_PROGRAM_UPDATE = byteString(kProgramUpdateCommand);
  g_CHR_MCU_REBOOT = byteString(kRebootCommand);
}

// ---------------------------------------------------------------- packing

std::string convertCharToEightForSeven(std::string_view data) {
  std::string packed;
  packed.reserve(data.size() + (data.size() + 6) / 7);
  std::string group;
  unsigned header = 0;
  int position = 1;
  for (const char c : data) {
    unsigned v = static_cast<unsigned char>(c);
    if (v >= 0x80) {
      header += 1u << (7 - position);
      v -= 0x80;
    }
    if (position == 7) {
      packed += static_cast<char>(header);
      packed += group;
      packed += static_cast<char>(v);
      group.clear();
      header = 0;
      position = 1;
    } else {
      group += static_cast<char>(v);
      ++position;
    }
  }
  if (position != 1) {
    packed += static_cast<char>(header);
    packed += group;
  }
  return packed;
}

namespace {
// Whether the running operation has shown its conversion box: a unit that
// keeps sending bad bytes must not bury the console under boxes.
bool conversionBoxShown = false;
}  // namespace

void allowConversionBox() { conversionBoxShown = false; }

std::string convertCharFromEightForSeven(std::string_view packed, bool* clean) {
  std::string data;
  data.reserve(packed.size());
  unsigned header = 0;
  int position = 1;  // 1: header, 2..8: data bytes of the group
  std::size_t badBytes = 0;
  std::size_t firstBad = 0;  // counted from 1
  for (std::size_t i = 0; i < packed.size(); ++i) {
    const unsigned v = static_cast<unsigned char>(packed[i]);
    if (v >= 0x80) {
      // Not a SysEx data byte: skipped, it takes no place in the group.
      if (badBytes++ == 0) firstBad = i + 1;
      continue;
    }
    if (position == 1) {
      header = v;
    } else if (header & (1u << (8 - position))) {
      data += static_cast<char>(v + 0x80);
    } else {
      data += static_cast<char>(v);
    }
    position = position == 8 ? 1 : position + 1;
  }
  if (clean) *clean = badBytes == 0;
  if (badBytes > 0) {
    // Reported once per stream: the hex text of a long stream is built once.
    const std::string where = "Error in conversion at pos" + std::to_string(firstBad);
    const std::string hex = convertCharStringToText(packed);
    trace(where + " (bad bytes: " + std::to_string(badBytes) + "): " + hex);
    if (!conversionBoxShown) {
      conversionBoxShown = true;
      ui().reportConversionError(where + ": " + hex);
    }
  }
  return data;
}

std::string addressString(std::int64_t value, int n) {
  std::string field;
  if (n <= 0) return field;
  field.reserve(static_cast<std::size_t>(n));
  const auto v = static_cast<std::uint64_t>(value);
  for (int k = 0; k < n; ++k) {
    const int shift = 7 * k;
    field += static_cast<char>(shift < 64 ? ((v >> shift) & 0x7F) : 0);
  }
  return field;
}

// ---------------------------------------------------------------- builders

void sendGlobalIDRequest(int device) {
  std::string request = byteString(kIdentityRequest);
  request[kIdentityDevicePos] = static_cast<char>(device & 0xFF);
  sendClosed(request);
  state = STATE_WAIT_GLOBAL_ID;
}

void sendStartTagging(bool quiet) {
  trace("RVQ: sendStartTagging()");
  if (!quiet) {
    trace("Opening status window from sendStartTagging");
    ui().setStatusText("Testing cabling set-up...");
  }
  sendClosed(unitMessage(kAllUnits, kTagCommand) + static_cast<char>(kTagStartValue));
  state = STATE_WAIT_TAG;
}

void sendMcuReboot(int device) { sendClosed(unitMessage(device, kRebootCommand)); }

void sendMcuProgramRequest(int device, int block, bool quiet) {
  if (!quiet) {
    trace("Opening status window from sendMcuProgramRequest");
    appendStatusLine("Requesting RVQ Program Data from Manual #" + std::to_string(currentKeyboard) + "...");
  }
  ui().setStatusTitle("Loading Program Data from RVQ");
  ExpectedMessageSize = static_cast<double>(kProgramImageSize);
  // The block's address and the image length, each in 7-bit groups.
  sendClosed(unitMessage(device, kProgramRequestCommand) + addressString(blockAddress(block), kAddressBytes) +
             addressString(static_cast<std::int64_t>(kProgramImageSize), 2));
  state = STATE_WAIT_PROGRAM;
}

void sendOneProgramUpdate(int device, int block, const std::string& image) {
  constexpr std::size_t kSlices = kProgramImageSize / kProgramSliceSize;
  if (image.size() < kProgramImageSize) {
    // Sending part of an image would write bytes the records never held.
    trace("sendOneProgramUpdate: image shorter than 256 bytes, nothing sent: ", static_cast<long long>(image.size()));
    return;
  }
  trace("program info: " + convertCharStringToText(image));
  for (std::size_t k = 0; k < kSlices; ++k) {
    std::string frame = unitMessage(device, kProgramUpdateCommand) + byteString(kUpdateFixed);
    frame += addressString(blockAddress(block) + static_cast<std::int64_t>(kProgramSliceSize * k), kAddressBytes);
    frame += static_cast<char>(kPackedSliceSize);
    frame += convertCharToEightForSeven(std::string_view(image).substr(kProgramSliceSize * k, kProgramSliceSize));
    sendClosed(frame);
  }
}

void sendMcuProgramUpdate(int device, int block) {
  // Kept for the whole run: 256 image bytes and five FF bytes that only
  // appear in the "program info: " trace line.
  constexpr std::size_t kScratchpadSize = kProgramImageSize + 5;
  // Refilled for each manual: all but the last byte, which nothing writes.
  constexpr std::size_t kRefilledSize = kScratchpadSize - 1;
  static bool firstTime = true;
  static std::string scratchpad;
  if (firstTime) {
    firstTime = false;
    scratchpad.assign(kScratchpadSize, '\xff');
  }
  // Nothing of an earlier manual's image may remain.
  for (std::size_t i = 0; i < kRefilledSize; ++i) scratchpad[i] = '\xff';
  composeVqConfig(scratchpad, currentKeyboard, mcuGuardWord);
  sendOneProgramUpdate(device, block, scratchpad);
}

}  // namespace rvq
