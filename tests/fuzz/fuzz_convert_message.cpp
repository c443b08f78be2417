// The hex-text reader on any text (file lines and queue rows reach it): it
// ends, gives one byte per token (one byte 00 for a text without any), reads
// back the hex text of any message unchanged, and the sending path queues
// the message with its F7.
//
// Input: the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "protocol/transmitQueue.h"
#include "protocol/modSysex.h"

namespace {

using namespace rvq;

bool separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::size_t tokens(std::string_view text) {
  std::size_t count = 0;
  bool inToken = false;
  for (const char c : text) {
    if (separator(c)) {
      inToken = false;
    } else if (!inToken) {
      inToken = true;
      ++count;
    }
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rvq::fuzz::setUpOnce();
  rvq::fuzz::resetModel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = rvq::fuzz::asText(data, size);

  const std::string bytes = ConvertMessage(text);
  const std::size_t count = tokens(text);
  RVQ_FUZZ_CHECK(bytes.size() == (count == 0 ? 1 : count));
  if (count == 0) RVQ_FUZZ_CHECK(bytes == std::string(1, '\0'));

  // Any byte string survives its hex text.
  if (size > 0) RVQ_FUZZ_CHECK(ConvertMessage(convertCharStringToText(text)) == text);

  // The sending path: the same bytes, F7 at the end, one queue row.
  midiOutQueue().clear();
  ConvertMessageAndSend(text);
  std::string expected = bytes;
  if (static_cast<unsigned char>(expected.back()) != 0xF7) expected += '\xF7';
  RVQ_FUZZ_CHECK(midiOutQueue().count() == 1);
  RVQ_FUZZ_CHECK(*midiOutQueue().first() == convertCharStringToText(expected));
  midiOutQueue().clear();
  return 0;
}
