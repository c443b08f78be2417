// The preferences reader on any file content found in the user's config
// folder: it takes the two device texts exactly when the file holds them
// (32-bit version, then two strings each after its one-byte length), leaves
// them alone otherwise, and what it took saves to a file that reads back the
// same.
//
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "model/modMcuGlobals.h"
#include "model/prefHandler.h"

namespace {

using namespace rvq;

std::filesystem::path prefFile() { return rvq::fuzz::privateHome() / ".config" / kPrefFileName; }

void writeFile(const std::uint8_t* data, std::size_t size) {
  std::ofstream out(prefFile(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) rvq::fuzz::fail("cannot write the preferences file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rvq::fuzz::setUpOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  writeFile(data, size);

  // What the file holds, read by hand from its layout.
  bool wellFormed = false;
  std::string in;
  std::string out;
  if (size >= 5) {
    const std::size_t inLength = data[4];
    if (size >= 6 + inLength) {
      const std::size_t outLength = data[5 + inLength];
      if (size >= 6 + inLength + outLength) {
        wellFormed = true;
        in.assign(reinterpret_cast<const char*>(data + 5), inLength);
        out.assign(reinterpret_cast<const char*>(data + 6 + inLength), outLength);
      }
    }
  }

  std::string readIn = "untouched in";
  std::string readOut = "untouched out";
  RVQ_FUZZ_CHECK(getPrefBin(kPrefFileName, readIn, readOut) == wellFormed);
  if (wellFormed) {
    RVQ_FUZZ_CHECK(readIn == in && readOut == out);
  } else {
    RVQ_FUZZ_CHECK(readIn == "untouched in" && readOut == "untouched out");
  }

  // Start-up reads the file into the remembered device texts.
  rvq::fuzz::resetModel();
  if (wellFormed) {
    RVQ_FUZZ_CHECK(MIDIinDeviceName == in && MIDIoutDeviceName == out);

    // Saved again and read back: the same two texts.
    RVQ_FUZZ_CHECK(savePrefBin(kPrefFileName, in, out));
    std::string backIn;
    std::string backOut;
    RVQ_FUZZ_CHECK(getPrefBin(kPrefFileName, backIn, backOut));
    RVQ_FUZZ_CHECK(backIn == in && backOut == out);
  } else {
    RVQ_FUZZ_CHECK(MIDIinDeviceName.empty() && MIDIoutDeviceName.empty());
  }
  return 0;
}
