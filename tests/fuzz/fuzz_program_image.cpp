// The image reader on any block a unit or a file can hand it, and the writer
// on the records it leaves: records read from an image and written back must
// read back the same, so a load followed by a write or a save changes nothing
// the tool has understood.
//
// Input: one byte, then the image (256 bytes from a unit; a file line can
// give a shorter one, which reads as FF beyond its end, or a longer one).
//   byte 0  low 3 bits: manual being read (0..7; only 1..5 exist)
//           bits 3-4: the guard word of the last identity reply (0, 55, 2A, 7F)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "protocol/programImage.h"

namespace {

using namespace rvq;

constexpr std::uint8_t kGuardWords[] = {0x00, kFirstGuardValue, kSecondGuardValue, 0x7F};

std::string writtenImage() {
  if (currentKeyboard < 1 || currentKeyboard > kManuals) {
    std::string image(kProgramImageSize, '\x11');
    composeVqConfig(image, currentKeyboard, mcuGuardWord);
    RVQ_FUZZ_CHECK(image == std::string(kProgramImageSize, '\x11'));  // no such manual: nothing written
    return image;
  }
  std::string image(kProgramImageSize, '\xFF');
  composeVqConfig(image, currentKeyboard, mcuGuardWord);
  RVQ_FUZZ_CHECK(image.size() == kProgramImageSize);
  return image;
}

// Names the bytes that differ before failing, so a finding says where to look.
void checkSame(const std::string& a, const std::string& b, const char* what) {
  if (a == b) return;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i])
      std::fprintf(stderr, "image byte %zu: %02x then %02x\n", i, static_cast<unsigned char>(a[i]),
                   static_cast<unsigned char>(b[i]));
  }
  rvq::fuzz::fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rvq::fuzz::setUpOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  rvq::fuzz::resetModel();
  currentKeyboard = data[0] & 7;
  mcuGuardWord = kGuardWords[(data[0] >> 3) & 3];
  std::string image(reinterpret_cast<const char*>(data + 1), size - 1);

  // Reading one manual leaves the others alone; with no such manual, all of them.
  const std::int32_t manual = currentKeyboard;
  const bool exists = manual >= 1 && manual <= kManuals;
  const std::int32_t firstOther = exists ? manual % kManuals + 1 : 1;
  const std::int32_t lastOther = exists ? firstOther : kManuals;
  std::string before[kManuals];
  for (std::int32_t k = firstOther; k <= lastOther; ++k) {
    currentKeyboard = k;
    before[k - 1] = writtenImage();
  }
  currentKeyboard = manual;

  handleMcuProgram(image);

  for (std::int32_t k = firstOther; k <= lastOther; ++k) {
    currentKeyboard = k;
    checkSame(before[k - 1], writtenImage(), "reading one manual changed another");
  }
  currentKeyboard = manual;
  if (!exists) return 0;

  const std::string first = writtenImage();
  handleMcuProgram(first);
  const std::string second = writtenImage();
  checkSame(first, second, "an image read and written back reads back differently");

  // Padding a short block with FF reads the same as the short block.
  if (image.size() < kProgramImageSize) {
    std::string padded = image;
    padded.resize(kProgramImageSize, '\xFF');
    handleMcuProgram(padded);
    checkSame(first, writtenImage(), "a short block reads differently from the block padded with FF");
  }
  return 0;
}
