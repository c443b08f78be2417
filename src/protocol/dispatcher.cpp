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
#include "protocol/sequencer.h"
#include "protocol/stateValues.h"

namespace rvq {
namespace {

// Shortest frames that carry every byte the dispatcher reads (F7 included).
constexpr std::size_t kTagReplyLength = kTagValuePos + 2;
constexpr std::size_t kProgramResponseMinLength = kFramePayloadPos + 1;  // packed data up to byte n-2
constexpr std::size_t kIdentityReplyLength = kIdentityGuardWordPos + 2;

int byteAt(std::string_view m, std::size_t i) { return static_cast<unsigned char>(m[i]); }

// `part` equals message bytes pos .. pos+len-1. An empty catalogue entry (the
// catalogue not built yet) matches nothing.
bool matchesAt(std::string_view message, std::size_t pos, std::string_view part) {
  return !part.empty() && message.size() >= pos + part.size() && message.substr(pos, part.size()) == part;
}

bool hasUnitHeader(std::string_view m) { return matchesAt(m, 0, CHR_ZQ); }

bool isUnitCommand(std::string_view m, const std::string& command) {
  return hasUnitHeader(m) && matchesAt(m, kFrameCommandPos, command);
}

// A universal identity message: every byte of `pattern` but the device.
bool matchesIdentity(std::string_view m, const std::string& pattern) {
  constexpr std::size_t kAfter = kIdentityDevicePos + 1;
  return pattern.size() > kAfter && matchesAt(m, 0, pattern.substr(0, kIdentityDevicePos)) &&
         matchesAt(m, kAfter, pattern.substr(kAfter));
}

int identityDevice(std::string_view m) { return byteAt(m, kIdentityDevicePos); }

// The invalid-count line has been shown in the running operation: the tag is
// re-sent every 3 s and each return would add it again.
bool invalidCountShown = false;

void handleTagReply(std::string_view m) {
  if (m.size() < kTagReplyLength) return;
  // The count is only kept when it is one a ring can have: a refused count
  // must not reach numKeyboards, where a file save or a later write would
  // take it for the number of manuals.
  const int count = byteAt(m, kTagValuePos) - 1;
  trace("Received notification that there are " + std::to_string(count) + " keyboards.");
  if (count >= 1 && count <= kManuals) {
    numKeyboards = count;
    appendStatusLine("Number of manuals detected = " + std::to_string(count));
    currentKeyboard = 1;
    state = STATE_NEXT_KEYBOARD;
  } else if (!invalidCountShown) {
    invalidCountShown = true;
    appendStatusLine("Invalid number of manuals detected. A valid RVQ can't be found!");
  }
}

// ---------------------------------------------------------------- program image
//
// A unit answers a program request with responses of 64 image bytes each. In
// bytes 8-10 it names either each response's own slice or, in every
// response, the address of the request, which is also where slice 0 goes. So
// until a response names another place in the image, the unit's responses
// are joined in arrival order and a request sent again starts the image over.
// Once one does, the unit is known to name its slices: the responses of that
// answer so far, and from then on every response of that manual, whichever
// answer it comes from, go to the places they name, and the image is complete
// only when each of its bytes has arrived. A response that names a place
// already filled adds nothing (with other bytes there it is not used), and
// one that names a place outside the image is not used. A response that
// names another unit in byte 4 is never used.

// What came of a manual's program responses since the last warning.
struct ProgramTrouble {
  bool used = false;       // a response brought image bytes
  bool repeated = false;   // one named a slice already there, with the same bytes
  bool misplaced = false;  // ... with other bytes, or a place outside the image
  bool cutShort = false;
  bool badBytes = false;
  bool otherUnit = false;  // byte 4 named another unit
};

struct Piece {
  long offset = 0;  // the place in the image the response names
  std::string data;
};

struct ImageGathering {
  int manual = 0;             // whose responses these are
  bool placed = false;        // the unit names the slice of each response
  std::vector<Piece> answer;  // the current answer's responses, while joined
  std::string image;          // once placed: the image so far ...
  std::vector<bool> have;     // ... and which of its bytes have arrived
  ProgramTrouble trouble;     // what came of the manual's responses since the last warning
} gathering;

void gatherFor(int manual) {
  if (gathering.manual == manual) return;
  gathering = ImageGathering{};
  gathering.manual = manual;
}

long namedOffset(std::string_view m) {
  long address = 0;
  for (std::size_t k = kAddressBytes; k-- > 0;) address = address * 128 + byteAt(m, kFrameAddressPos + k);
  return address - static_cast<long>(memoryValue - 1) * static_cast<long>(kProgramImageSize);
}

bool insideImage(const Piece& p) {
  return p.offset >= 0 && static_cast<std::size_t>(p.offset) + p.data.size() <= kProgramImageSize;
}

// What a placed piece would add: -1 when it disagrees with a byte already
// there, else the number of its bytes not there yet.
long newBytes(const Piece& p) {
  long added = 0;
  for (std::size_t i = 0; i < p.data.size(); ++i) {
    const std::size_t at = static_cast<std::size_t>(p.offset) + i;
    if (!gathering.have[at]) ++added;
    else if (gathering.image[at] != p.data[i]) return -1;
  }
  return added;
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

// Records why a response was not used, and traces that it was not.
void notUsed(bool& why) {
  why = true;
  trace("Program response not used");
}

// Puts a piece at its place when it brings bytes that are not there yet;
// returns whether it did.
bool placeIfNew(const Piece& p) {
  const long added = insideImage(p) ? newBytes(p) : -1;
  if (added > 0) {
    place(p);
    gathering.trouble.used = true;
    return true;
  }
  if (added == 0) {
    trace("Program response repeats a slice");
    gathering.trouble.repeated = true;
  } else {
    notUsed(gathering.trouble.misplaced);
  }
  return false;
}

// The unit names its slices: the answer joined so far goes to its places.
void startPlacing() {
  gathering.placed = true;
  gathering.image.assign(kProgramImageSize, '\0');
  gathering.have.assign(kProgramImageSize, false);
  partialProgramMessage.clear();
  for (const Piece& p : gathering.answer) placeIfNew(p);
  gathering.answer.clear();
}

// Only a unit that names its slices names a place other than the image's start.
bool namesItsSlice(const Piece& p) { return p.offset != 0 && insideImage(p); }

// Whether a clean response carries a whole slice, or all that is still missing.
bool wholeSlice(const Piece& p) {
  const double have = (gathering.placed || state == STATE_PARTIAL_PROGRAM) ? ProgramMessageSize : 0;
  const double missing = std::max(0.0, ExpectedMessageSize - have);
  return static_cast<double>(p.data.size()) >= std::min(static_cast<double>(kProgramSliceSize), missing);
}

// A response too short to hold its frame: cut short, when it is the current unit's.
void noteShortResponse(std::string_view m) {
  if (!waitsForProgram() || m.size() <= kFrameDevicePos || byteAt(m, kFrameDevicePos) != currentKeyboard) return;
  gatherFor(currentKeyboard);
  gathering.trouble.cutShort = true;
}

void handleProgramResponse(std::string_view m) {
  if (!waitsForProgram()) return;
  trace("PROGRAM RESPONSE length : " + std::to_string(m.size()) + "  State = " + std::to_string(state));
  gatherFor(currentKeyboard);
  ProgramTrouble& trouble = gathering.trouble;
  // An unused response counts as not received: the sequencer asks again.
  if (byteAt(m, kFrameDevicePos) != currentKeyboard) {
    notUsed(trouble.otherUnit);
    return;
  }
  bool clean = true;
  const std::string_view packed = m.substr(kFramePayloadPos, m.size() - kFramePayloadPos - 1);
  Piece piece{namedOffset(m), convertCharFromEightForSeven(packed, &clean)};
  if (!clean) {
    notUsed(trouble.badBytes);
    return;
  }
  if (!wholeSlice(piece)) {
    notUsed(trouble.cutShort);
    return;
  }

  const bool canPlace = ExpectedMessageSize == static_cast<double>(kProgramImageSize);
  if (!gathering.placed && canPlace && namesItsSlice(piece)) startPlacing();
  if (gathering.placed) {
    const bool added = placeIfNew(piece);
    ProgramMessageSize = static_cast<double>(partialProgramMessage.size());
    if (!added) return;  // nothing new: the wait goes on as it was
  } else {
    if (state == STATE_WAIT_PROGRAM) {
      partialProgramMessage.clear();
      gathering.answer.clear();
    }
    partialProgramMessage += piece.data;
    gathering.answer.push_back(std::move(piece));
    gathering.trouble.used = true;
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

bool waitsForProgram() { return state == STATE_WAIT_PROGRAM || state == STATE_PARTIAL_PROGRAM; }

void startProgramImage() { gathering = ImageGathering{}; }

void programRequestRepeated() {
  if (gathering.placed) return;  // what arrived is in its place and stays
  partialProgramMessage.clear();
  ProgramMessageSize = 0;
  gathering.answer.clear();
}

std::string takeProgramWarning() {
  const ProgramTrouble t = gathering.manual == currentKeyboard ? gathering.trouble : ProgramTrouble{};
  gathering.trouble = ProgramTrouble{};
  std::vector<std::string> why;
  if (t.cutShort) why.emplace_back("responses cut short");
  if (t.badBytes) why.emplace_back("bytes with bit 7 set");
  if (t.otherUnit) why.emplace_back("responses that name another unit");
  if (why.empty() && (t.used || t.repeated || t.misplaced)) why.emplace_back("slices that never complete the image");
  if (why.empty()) return {};
  std::string text = "The RVQ unit of manual #" + std::to_string(currentKeyboard) +
                     " answers, but its program data cannot be used: " + why.front();
  for (std::size_t k = 1; k < why.size(); ++k) text += ", " + why[k];
  return text + ".";
}

void unitOperationStarted() { invalidCountShown = false; }

void handleGlobalIdResponse(std::string_view m) {
  // A reply that ends before the guard word still answers the request; it
  // leaves the version and the guard word of the last whole one.
  if (m.size() < kIdentityReplyLength) return;
  const int year = byteAt(m, kIdentityYearPos);
  version = std::to_string(byteAt(m, kIdentityVersionPos)) + "." + std::to_string(byteAt(m, kIdentityVersionPos + 1)) +
            ", " + std::to_string(byteAt(m, kIdentityMonthDayPos)) + "/" +
            std::to_string(byteAt(m, kIdentityMonthDayPos + 1)) + (year < 10 ? "/200" : "/20") + std::to_string(year);
  mcuGuardWord = static_cast<std::uint8_t>(byteAt(m, kIdentityGuardWordPos));
}

std::string ProcessMessage(std::string_view message, bool act) {
  const std::string_view m = message;

  if (matchesAt(m, 0, CHR_LOOPBACK_MESSAGE)) {
    trace("PC: LOOPBACK TEST MESSAGE");
    return "PC: LOOPBACK TEST MESSAGE";
  }
  if (matchesAt(m, 0, CHR_TAG_MESSAGE)) {
    if (act && state == STATE_WAIT_TAG) tagAnswered();
    if (m.size() < kTagReplyLength) return "PC/MCU: TAG MESSAGE, too short";
    if (act && state == STATE_WAIT_TAG) handleTagReply(m);
    return "PC/MCU: TAG MESSAGE, value=" + std::to_string(byteAt(m, kTagValuePos));
  }
  if (hasUnitHeader(m)) {
    if (isUnitCommand(m, CHR_MCU_PROGRAM_REQUEST)) return "PC: PROGRAM_REQUEST";
    if (isUnitCommand(m, CHR_MCU_PROGRAM_RESPONSE)) {
      if (m.size() < kProgramResponseMinLength) {
        if (act) noteShortResponse(m);
        return "MCU: PROGRAM_RESPONSE, too short";
      }
      if (act) handleProgramResponse(m);
      return "MCU: PROGRAM_RESPONSE";
    }
    if (isUnitCommand(m, CHR_MCU_PROGRAM_UPDATE)) return "PC: PROGRAM_UPDATE";
    if (isUnitCommand(m, CHR_MCU_REBOOT)) return "PC: MCU_REBOOT, device=" + std::to_string(byteAt(m, kFrameDevicePos));
    return "PWF_ZQ";
  }
  if (matchesIdentity(m, CHR_GLOBAL_ID_REQUEST))
    return "PC: Global ID request, device=" + std::to_string(identityDevice(m));
  if (matchesIdentity(m, CHR_GLOBAL_ID_RESPONSE)) {
    if (act) handleIdentityReply(m);
    return "MCU: Global ID response, device=" + std::to_string(identityDevice(m)) +
           (m.size() < kIdentityReplyLength ? ", too short" : "");
  }
  return "Unknown message type: " + std::string(m);
}

}  // namespace rvq
