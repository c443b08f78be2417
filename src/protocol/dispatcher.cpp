#include "protocol/dispatcher.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/modMcuGlobals.h"
#include "model/trace.h"
#include "model/unitConstants.h"
#include "protocol/modSysex.h"
#include "protocol/operations.h"
#include "protocol/programImage.h"
#include "protocol/seams.h"
#include "protocol/stateValues.h"

namespace rvq {
namespace {

// Shortest frames that carry every byte the dispatcher reads (F7 included).
constexpr std::size_t kTagReplyLength = 9;             // value at byte 7
constexpr std::size_t kProgramResponseMinLength = 12;  // packed data from byte 11 to n-2
constexpr std::size_t kIdentityReplyLength = 22;       // guard word at byte 20

int byteAt(std::string_view m, std::size_t i) { return static_cast<unsigned char>(m[i]); }

// `part` equals message bytes pos .. pos+len-1. An empty catalogue entry (the
// catalogue not built yet) matches nothing.
bool matchesAt(std::string_view message, std::size_t pos, std::string_view part) {
  return !part.empty() && message.size() >= pos + part.size() && message.substr(pos, part.size()) == part;
}

bool hasUnitHeader(std::string_view m) { return matchesAt(m, 0, CHR_ZQ); }

bool isUnitCommand(std::string_view m, const std::string& command) {
  return hasUnitHeader(m) && matchesAt(m, 5, command);
}

// Bytes 0-1 and 3-4 of a universal identity message; byte 2 is the device.
bool matchesIdentity(std::string_view m, const std::string& pattern) {
  return pattern.size() == 5 && matchesAt(m, 0, pattern.substr(0, 2)) && matchesAt(m, 3, pattern.substr(3, 2));
}

void handleTagReply(std::string_view m) {
  if (m.size() < kTagReplyLength) return;
  // The count is only kept when it is one a ring can have: a refused count
  // must not reach numKeyboards, where a file save or a later write would
  // take it for the number of manuals.
  const int count = byteAt(m, 7) - 1;
  trace("Received notification that there are " + std::to_string(count) + " keyboards.");
  if (count >= 1 && count <= kManuals) {
    numKeyboards = count;
    appendStatusLine("Number of manuals detected = " + std::to_string(count));
    currentKeyboard = 1;
    state = STATE_NEXT_KEYBOARD;
  } else {
    appendStatusLine("Invalid number of manuals detected. A valid RVQ can't be found!");
  }
}

// ---------------------------------------------------------------- program image
//
// A unit answers a program request with responses of 64 image bytes each.
// They are joined in arrival order, and a request sent again starts the image
// over, so an image is never joined from two answers. Once two responses of
// one answer have named their unit (byte 4) and, in bytes 8-10, the addresses
// of two adjoining slices, in whichever order they came, the unit is known to
// name them: every response of that answer so far, and from then on each
// response of that manual, is put at its own place, whichever answer it comes
// from. One that names another unit, no place in the image, or a place
// already holding other bytes is not used. So the slices end up where they
// belong whatever order they arrive in, an image can be completed from
// several answers that each lost a slice, and a late slice of an earlier
// answer can never land in the wrong place. Among any three different
// slices of the four, two adjoin, so the image is placed before it can be
// complete.
// Units that name nothing there are read exactly as before.

struct Piece {
  int device = 0;
  long offset = 0;  // the place in the image the response names
  std::string data;
};

struct ImageGathering {
  int manual = 0;             // whose responses these are
  bool placed = false;        // the unit names device and slice in its responses
  std::vector<Piece> answer;  // used responses of the current answer, while joined
  std::string image;          // once placed: the image so far ...
  std::vector<bool> have;     // ... and which of its bytes have arrived
} gathering;

long namedOffset(std::string_view m) {
  const long address = byteAt(m, 8) + 128L * byteAt(m, 9) + 16384L * byteAt(m, 10);
  return address - static_cast<long>(memoryValue - 1) * static_cast<long>(kProgramImageSize);
}

bool namesItsPlace(const Piece& p) {
  return p.device == currentKeyboard && p.offset >= 0 &&
         static_cast<std::size_t>(p.offset) + p.data.size() <= kProgramImageSize;
}

// Whether the piece agrees with every byte already at its place.
bool fits(const Piece& p) {
  for (std::size_t i = 0; i < p.data.size(); ++i) {
    const std::size_t at = static_cast<std::size_t>(p.offset) + i;
    if (gathering.have[at] && gathering.image[at] != p.data[i]) return false;
  }
  return true;
}

// Keeps partialProgramMessage as the bytes that have arrived, in image order.
void place(const Piece& p) {
  for (std::size_t i = 0; i < p.data.size(); ++i) {
    const std::size_t at = static_cast<std::size_t>(p.offset) + i;
    gathering.image[at] = p.data[i];
    gathering.have[at] = true;
  }
  partialProgramMessage.clear();
  for (std::size_t at = 0; at < kProgramImageSize; ++at)
    if (gathering.have[at]) partialProgramMessage += gathering.image[at];
}

bool adjoining(const Piece& a, const Piece& b) {
  return namesItsPlace(a) && namesItsPlace(b) &&
         (b.offset == a.offset + static_cast<long>(a.data.size()) ||
          a.offset == b.offset + static_cast<long>(b.data.size()));
}

// Two adjoining slices named by the current unit: place the whole answer so far.
void learnPlaces() {
  const std::vector<Piece>& a = gathering.answer;
  if (a.size() < 2 || ExpectedMessageSize != static_cast<double>(kProgramImageSize)) return;
  const Piece& newest = a.back();
  if (std::none_of(a.begin(), a.end() - 1, [&](const Piece& p) { return adjoining(p, newest); })) return;
  gathering.placed = true;
  gathering.image.assign(kProgramImageSize, '\0');
  gathering.have.assign(kProgramImageSize, false);
  partialProgramMessage.clear();
  for (const Piece& p : a) {
    if (namesItsPlace(p) && fits(p)) place(p);
    else trace("Program response not used");
  }
  gathering.answer.clear();
}

// A response is used when it unpacks cleanly and carries a whole slice, or
// all that is still missing.
bool usable(const Piece& p, bool clean) {
  if (!clean) return false;
  const double have = (gathering.placed || state == STATE_PARTIAL_PROGRAM) ? ProgramMessageSize : 0;
  const double missing = std::max(0.0, ExpectedMessageSize - have);
  return static_cast<double>(p.data.size()) >= std::min(static_cast<double>(kProgramSliceSize), missing);
}

void handleProgramResponse(std::string_view m) {
  if (state != STATE_WAIT_PROGRAM && state != STATE_PARTIAL_PROGRAM) return;
  if (m.size() < kProgramResponseMinLength) return;  // not even the frame: ignored
  trace("PROGRAM RESPONSE length : " + std::to_string(m.size()) + "  State = " + std::to_string(state));
  if (gathering.manual != currentKeyboard) {
    gathering = ImageGathering{};
    gathering.manual = currentKeyboard;
  }
  bool clean = true;
  Piece piece{byteAt(m, 4), namedOffset(m),
              convertCharFromEightForSeven(m.substr(11, m.size() - kProgramResponseMinLength), &clean)};
  // An unusable response counts as not received: the sequencer asks again.
  if (!usable(piece, clean) || (gathering.placed && (!namesItsPlace(piece) || !fits(piece)))) {
    trace("Program response not used");
    return;
  }
  if (gathering.placed) {
    place(piece);
  } else {
    if (state == STATE_WAIT_PROGRAM) {
      partialProgramMessage.clear();
      gathering.answer.clear();
    }
    partialProgramMessage += piece.data;
    gathering.answer.push_back(std::move(piece));
    learnPlaces();
  }
  ProgramMessageSize = static_cast<double>(partialProgramMessage.size());
  if (ProgramMessageSize < ExpectedMessageSize) {
    state = STATE_PARTIAL_PROGRAM;
    trace("Received partial MIDI message, now received " + std::to_string(static_cast<long long>(ProgramMessageSize)) +
          " out of " + std::to_string(static_cast<long long>(ExpectedMessageSize)));
    return;
  }
  trace("Received full MIDI message, now handling program response message");
  if (organOperation != OP_LOAD_ORGAN) return;

  handleMcuProgram(partialProgramMessage);
  trace("Received MCU Program message! Old state = " + std::to_string(state));
  sendMcuReboot(currentKeyboard);
  ++currentKeyboard;
  if (pastLastManual()) {
    trace("We're done.");
    state = STATE_FINISHED;
    ui().showManuals();
  } else {
    trace("Next keyboard");
    state = STATE_NEXT_KEYBOARD;
  }
}

void handleIdentityReply(std::string_view m) {
  if (state != STATE_WAIT_GLOBAL_ID) return;
  handleGlobalIdResponse(m);
  if (organOperation == OP_WRITE_CHANGES) {
    if (currentKeyboard == 1) appendStatusLine("Writing RVQ Program Data to Manual #1... ok");
    else ui().setStatusText(ui().statusText() + " ok");
    state = STATE_WRITE_ACKNOWLEDGED;
    raiseQuestionBox();
    state = pastLastManual() ? STATE_FINISHED : STATE_START_SAVE_SEQUENCE;
  } else {
    state = STATE_GLOBAL_ID_RECEIVED;
  }
}

}  // namespace

void startProgramImage() { gathering = ImageGathering{}; }

void programRequestRepeated() {
  if (gathering.placed) return;  // what arrived is in its place and stays
  partialProgramMessage.clear();
  ProgramMessageSize = 0;
  gathering.answer.clear();
}

void handleGlobalIdResponse(std::string_view m) {
  // A reply that ends before the guard word still answers the request; it
  // leaves the version and the guard word of the last whole one.
  if (m.size() < kIdentityReplyLength) return;
  const int year = byteAt(m, 12);
  version = std::to_string(byteAt(m, 10)) + "." + std::to_string(byteAt(m, 11)) + ", " + std::to_string(byteAt(m, 13)) +
            "/" + std::to_string(byteAt(m, 14)) + (year < 10 ? "/200" : "/20") + std::to_string(year);
  mcuGuardWord = static_cast<std::uint8_t>(byteAt(m, 20));
}

std::string ProcessMessage(std::string_view message, bool act) {
  const std::string_view m = message;

  if (matchesAt(m, 0, CHR_LOOPBACK_MESSAGE)) {
    trace("PC: LOOPBACK TEST MESSAGE");
    return "PC: LOOPBACK TEST MESSAGE";
  }
  if (matchesAt(m, 0, CHR_TAG_MESSAGE)) {
    if (m.size() < kTagReplyLength) return "PC/MCU: TAG MESSAGE, too short";
    if (act && state == STATE_WAIT_TAG) handleTagReply(m);
    return "PC/MCU: TAG MESSAGE, value=" + std::to_string(byteAt(m, 7));
  }
  if (hasUnitHeader(m)) {
    if (isUnitCommand(m, CHR_MCU_PROGRAM_REQUEST)) return "PC: PROGRAM_REQUEST";
    if (isUnitCommand(m, CHR_MCU_PROGRAM_RESPONSE)) {
      if (m.size() < kProgramResponseMinLength) return "MCU: PROGRAM_RESPONSE, too short";
      if (act) handleProgramResponse(m);
      return "MCU: PROGRAM_RESPONSE";
    }
    if (isUnitCommand(m, CHR_MCU_PROGRAM_UPDATE)) return "PC: PROGRAM_UPDATE";
    if (isUnitCommand(m, CHR_MCU_REBOOT)) return "PC: MCU_REBOOT, device=" + std::to_string(byteAt(m, 4));
    return "PWF_ZQ";
  }
  if (matchesIdentity(m, CHR_GLOBAL_ID_REQUEST)) return "PC: Global ID request, device=" + std::to_string(byteAt(m, 2));
  if (matchesIdentity(m, CHR_GLOBAL_ID_RESPONSE)) {
    if (act) handleIdentityReply(m);
    return "MCU: Global ID response, device=" + std::to_string(byteAt(m, 2)) +
           (m.size() < kIdentityReplyLength ? ", too short" : "");
  }
  return "Unknown message type: " + std::string(m);
}

}  // namespace rvq
