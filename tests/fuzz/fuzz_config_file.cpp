// The configuration-file reader on any file text: what it takes must not
// depend on how the file was cut into reads, it never takes more than five
// manuals of 256 bytes, a manual it took saves to a line that reads back the
// same, and the loader's record update runs on what it took.
//
// Input: the file's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "protocol/configFile.h"
#include "protocol/programImage.h"

namespace {

using namespace rvq;

bool sameContent(const ConfigFileContent& a, const ConfigFileContent& b) {
  if (a.skippedAfter != b.skippedAfter || a.manuals.size() != b.manuals.size()) return false;
  for (std::size_t i = 0; i < a.manuals.size(); ++i) {
    if (a.manuals[i].skippedBefore != b.manuals[i].skippedBefore || a.manuals[i].image != b.manuals[i].image)
      return false;
  }
  return true;
}

ConfigFileContent parseInChunks(std::string_view text, std::size_t chunk) {
  ConfigFileParser parser;
  for (std::size_t pos = 0; pos < text.size() && !parser.done(); pos += chunk)
    parser.feed(text.substr(pos, chunk));
  parser.finish();
  return parser.content();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rvq::fuzz::setUpOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = rvq::fuzz::asText(data, size);
  const ConfigFileContent whole = parseConfigFile(text);

  RVQ_FUZZ_CHECK(whole.manuals.size() <= static_cast<std::size_t>(kMaxManualsInFile));
  for (const ConfigFileContent::Manual& manual : whole.manuals)
    RVQ_FUZZ_CHECK(manual.image.size() == kProgramImageSize);

  // Reads of one byte, and of an odd size that splits CR LF pairs somewhere.
  RVQ_FUZZ_CHECK(sameContent(parseInChunks(text, 1), whole));
  RVQ_FUZZ_CHECK(sameContent(parseInChunks(text, 1 + size % 13), whole));

  // Save and open again: the line of a taken image gives that image back.
  for (const ConfigFileContent::Manual& manual : whole.manuals) {
    std::string lineBytes = manual.image;
    lineBytes.append(kConfigLineBytes - kProgramImageSize, '\xFF');
    const std::string line = formatConfigLine(lineBytes);
    const ConfigFileContent again = parseConfigFile(line);
    RVQ_FUZZ_CHECK(again.manuals.size() == 1 && again.manuals[0].image == manual.image);
  }

  // The loader's part past the file I/O: each taken image into its manual.
  rvq::fuzz::resetModel();
  currentKeyboard = 1;
  for (const ConfigFileContent::Manual& manual : whole.manuals) {
    handleMcuProgram(manual.image);
    ++currentKeyboard;
  }
  return 0;
}
