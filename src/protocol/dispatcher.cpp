#include "protocol/dispatcher.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/modMcuGlobals.h"
#include "model/trace.h"
#include "protocol/modSysex.h"
#include "protocol/operations.h"
#include "protocol/programImage.h"
#include "protocol/seams.h"
#include "protocol/stateValues.h"

namespace rvq {
namespace {

// Shortest frames that carry every byte the dispatcher reads (F7 included).
constexpr std::size_t kTagReplyLength = 9;           // value at byte 7
constexpr std::size_t kProgramResponseMinLength = 12;  // packed data from byte 11 to n-2
constexpr std::size_t kIdentityReplyLength = 22;     // guard word at byte 20

constexpr int kMaxManuals = 5;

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

void appendStatusLine(const std::string& line) { ui().setStatusText(ui().statusText() + "\n" + line); }

void handleTagReply(std::string_view m) {
  if (m.size() < kTagReplyLength) return;
  // The count is only kept when it is one a ring can have: a refused count
  // must not reach numKeyboards, where a file save or a later write would
  // take it for the number of manuals.
  const int count = byteAt(m, 7) - 1;
  trace("Received notification that there are " + std::to_string(count) + " keyboards.");
  if (count >= 1 && count <= kMaxManuals) {
    numKeyboards = count;
    appendStatusLine("Number of manuals detected = " + std::to_string(count));
    currentKeyboard = 1;
    state = STATE_NEXT_KEYBOARD;
  } else {
    appendStatusLine("Invalid number of manuals detected. A valid RVQ can't be found!");
  }
}

void handleProgramResponse(std::string_view m) {
  if (state != STATE_WAIT_PROGRAM && state != STATE_PARTIAL_PROGRAM) return;
  if (m.size() < kProgramResponseMinLength) return;  // not even the frame: ignored
  if (state == STATE_WAIT_PROGRAM) {
    ProgramMessageSize = 0;
    partialProgramMessage.clear();
  }
  trace("PROGRAM RESPONSE length : " + std::to_string(m.size()) + "  State = " + std::to_string(state));
  partialProgramMessage += convertCharFromEightForSeven(m.substr(11, m.size() - kProgramResponseMinLength));
  ProgramMessageSize = static_cast<double>(partialProgramMessage.size());
  if (ProgramMessageSize < ExpectedMessageSize) {
    state = STATE_PARTIAL_PROGRAM;
    trace("Received partial MIDI message, now received " +
          std::to_string(static_cast<long long>(ProgramMessageSize)) + " out of " +
          std::to_string(static_cast<long long>(ExpectedMessageSize)));
    return;
  }
  trace("Received full MIDI message, now handling program response message");
  if (organOperation != OP_LOAD_ORGAN) return;

  handleMcuProgram(partialProgramMessage);
  trace("Received MCU Program message! Old state = " + std::to_string(state));
  sendMcuReboot(currentKeyboard);
  ++currentKeyboard;
  if (currentKeyboard > kMaxManuals || currentKeyboard > numKeyboards) {
    trace("We're done.");
    state = STATE_FINISHED;
    ui().showManuals();
  } else {
    trace("Next keyboard");
    state = STATE_NEXT_KEYBOARD;
  }
}

void handleIdentityReply(std::string_view m) {
  if (state != STATE_WAIT_GLOBAL_ID || m.size() < kIdentityReplyLength) return;
  handleGlobalIdResponse(m);
  if (organOperation == OP_WRITE_CHANGES) {
    if (currentKeyboard == 1)
      appendStatusLine("Writing RVQ Program Data to Manual #1... ok");
    else
      ui().setStatusText(ui().statusText() + " ok");
    state = STATE_WRITE_ACKNOWLEDGED;
    raiseQuestionBox();
    state = (currentKeyboard > kMaxManuals || currentKeyboard > numKeyboards) ? STATE_FINISHED
                                                                              : STATE_START_SAVE_SEQUENCE;
  } else {
    state = STATE_GLOBAL_ID_RECEIVED;
  }
}

}  // namespace

void handleGlobalIdResponse(std::string_view m) {
  if (m.size() < kIdentityReplyLength) return;
  const int year = byteAt(m, 12);
  version = std::to_string(byteAt(m, 10)) + "." + std::to_string(byteAt(m, 11)) + ", " +
            std::to_string(byteAt(m, 13)) + "/" + std::to_string(byteAt(m, 14)) +
            (year < 10 ? "/200" : "/20") + std::to_string(year);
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
    std::string description = "MCU: Global ID response, device=" + std::to_string(byteAt(m, 2));
    if (m.size() < kIdentityReplyLength) return description + ", too short";
    if (act) handleIdentityReply(m);
    return description;
  }
  return "Unknown message type: " + std::string(m);
}

}  // namespace rvq
