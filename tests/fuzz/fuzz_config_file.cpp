// The configuration-file reader on any file text: what it takes or refuses
// must not depend on how the file was cut into reads, it never takes more
// than five manuals of 256 bytes, an accepted file has a manual and a refused
// one says why, a file that holds anything but hex digits, white space and
// line ends is never taken whole, a manual it took saves to a line that reads
// back the same, and the loader's record update runs on what it accepted.
//
// Input: the file's bytes.
#include <algorithm>
#include <cctype>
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
  return a.images == b.images && a.blankLines == b.blankLines && a.cutShortLines == b.cutShortLines &&
         a.firstCutShortLine == b.firstCutShortLine && a.firstCutShortLength == b.firstCutShortLength &&
         a.refusal == b.refusal;
}

bool onlyConfigurationCharacters(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return std::all_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return std::isxdigit(c) || c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
  });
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

  RVQ_FUZZ_CHECK(whole.images.size() <= static_cast<std::size_t>(kMaxManualsInFile));
  for (const std::string& image : whole.images) RVQ_FUZZ_CHECK(image.size() == kProgramImageSize);
  RVQ_FUZZ_CHECK(!whole.accepted() || !whole.images.empty());
  // A file that is read to its end is taken only when every character fits.
  if (whole.accepted() && whole.images.size() < static_cast<std::size_t>(kMaxManualsInFile))
    RVQ_FUZZ_CHECK(onlyConfigurationCharacters(text));

  // Reads of one byte, and of an odd size that splits CR LF pairs somewhere.
  RVQ_FUZZ_CHECK(sameContent(parseInChunks(text, 1), whole));
  RVQ_FUZZ_CHECK(sameContent(parseInChunks(text, 1 + size % 13), whole));

  // Save and open again: the line of a taken image gives that image back.
  for (const std::string& image : whole.images) {
    std::string lineBytes = image;
    lineBytes.append(kConfigLineBytes - kProgramImageSize, '\xFF');
    const ConfigFileContent again = parseConfigFile(formatConfigLine(lineBytes));
    RVQ_FUZZ_CHECK(again.accepted() && again.images.size() == 1 && again.images[0] == image);
  }

  // The loader's part past the file I/O: each taken image into its manual.
  if (!whole.accepted()) return 0;
  rvq::fuzz::resetModel();
  currentKeyboard = 1;
  for (const std::string& image : whole.images) {
    handleMcuProgram(image);
    ++currentKeyboard;
  }
  return 0;
}
