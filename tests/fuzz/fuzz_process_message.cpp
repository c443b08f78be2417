// The dispatcher on whatever arrives at the MIDI input: a run of messages, one
// after another, with the 100 ms sequencer ticking between them as in the
// application, so that replies can carry a load or a write along.
//
// Input: four header bytes, then the messages, each ending after an F7 byte
// (a last one without F7 counts too).
//   byte 0  starting state (row of kStates)
//   byte 1  low 3 bits: last operation started; bit 3: both MIDI devices chosen
//   byte 2  manuals in the ring (low nibble, 0..5) and the current manual (high nibble, 1..5)
//   byte 3  sequencer ticks after each message (0..31)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "protocol/dispatcher.h"
#include "protocol/sequencer.h"
#include "protocol/stateValues.h"

namespace {

using namespace rvq;

constexpr std::int32_t kStates[] = {
    STATE_IDLE,         STATE_NEXT_KEYBOARD,     STATE_FINISHED,           STATE_SHOW_RESULT,
    STATE_WRITE_ACKNOWLEDGED, STATE_WAIT_GLOBAL_ID, STATE_WAIT_PROGRAM,    STATE_PARTIAL_PROGRAM,
    STATE_GLOBAL_ID_RECEIVED, STATE_RAISE_QUESTION, STATE_START_SAVE_SEQUENCE, STATE_WAIT_TAG,
};

bool knownState(std::int32_t s) {
  for (const std::int32_t k : kStates)
    if (k == s) return true;
  return false;
}

void checkModel() {
  RVQ_FUZZ_CHECK(numKeyboards >= 0 && numKeyboards <= kManuals);
  RVQ_FUZZ_CHECK(currentKeyboard >= 1 && currentKeyboard <= kManuals + 1);
  RVQ_FUZZ_CHECK(knownState(state));
  RVQ_FUZZ_CHECK(partialProgramMessage.size() == static_cast<std::size_t>(ProgramMessageSize));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rvq::fuzz::setUpOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  rvq::fuzz::resetModel();

  state = kStates[data[0] % std::size(kStates)];
  organOperation = data[1] & 7;
  if (data[1] & 8) {
    MIDIinDevice = 1;
    MIDIoutDevice = 1;
  }
  numKeyboards = (data[2] & 15) % (kManuals + 1);
  currentKeyboard = (data[2] >> 4) % kManuals + 1;
  const int ticks = data[3] % 32;

  const std::string_view rest = rvq::fuzz::asText(data + 4, size - 4);
  std::size_t begin = 0;
  while (begin < rest.size()) {
    std::size_t end = rest.find('\xF7', begin);
    end = end == std::string_view::npos ? rest.size() : end + 1;
    const std::string_view message = rest.substr(begin, end - begin);
    begin = end;

    const std::string described = ProcessMessage(message, false);
    RVQ_FUZZ_CHECK(!described.empty());
    RVQ_FUZZ_CHECK(ProcessMessage(message, true) == described);
    checkModel();
    for (int t = 0; t < ticks; ++t) {
      Timer1_Action();
      checkModel();
    }
  }
  return 0;
}
