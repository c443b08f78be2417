// The eight-for-seven unpacker on any program-response payload: it ends,
// never gives more bytes than it was handed, and undoes the packer exactly.
//
// Input: the packed bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "protocol/modSysex.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rvq::fuzz::setUpOnce();
  rvq::fuzz::resetModel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rvq;
  const std::string_view input = rvq::fuzz::asText(data, size);

  std::size_t dataBytes = 0;  // the bytes that can be SysEx data bytes
  for (const char c : input)
    if (static_cast<unsigned char>(c) < 0x80) ++dataBytes;
  const std::string unpacked = convertCharFromEightForSeven(input);
  // One byte in eight is a group header.
  RVQ_FUZZ_CHECK(unpacked.size() == dataBytes - (dataBytes + 7) / 8);

  // The same input read as data: packed, it is all SysEx data bytes and unpacks to itself.
  const std::string packed = convertCharToEightForSeven(input);
  RVQ_FUZZ_CHECK(packed.size() == size + (size + 6) / 7);
  for (const char c : packed) RVQ_FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);
  RVQ_FUZZ_CHECK(convertCharFromEightForSeven(packed) == input);
  return 0;
}
