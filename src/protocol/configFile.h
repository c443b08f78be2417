#pragma once
// The configuration file: one line per manual, manuals 1..numKeyboards in
// order. A line is the hex text of 260 bytes (the manual's program image and
// four FF bytes), "xx " per byte, ended by CR LF. No header, no count.
//
// The text handling below is pure (no file, no window, no trace) so it can be
// tested and fuzzed on its own; saveFile and loadFile add the dialogs, the
// file I/O, the status window and the trace lines.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/unitConstants.h"
#include "protocol/programImage.h"

namespace rvq {

inline constexpr const char* kDefaultConfigFileName = "data.rvq";
inline constexpr std::size_t kConfigLineBytes = kProgramImageSize + 4;  // image + FF FF FF FF
inline constexpr std::size_t kMinManualLineLength = 700;  // shorter lines are skipped (a saved one has 780)
inline constexpr int kMaxManualsInFile = kManuals;        // later lines are not read
// Only this much of a line is kept for conversion. A saved line has 780
// characters; the rest of an overlong line (a binary file) is counted, not kept.
inline constexpr std::size_t kMaxKeptLineLength = std::size_t{64} * 1024;
// Reading stops here as at the end of the file, so that a huge file chosen by
// mistake (an endless line) cannot stall the tool. A saved file of five
// manuals has 3910 bytes.
inline constexpr long long kMaxConfigFileRead = 16LL * 1024 * 1024;

// Status texts of a file that cannot be written or read.
inline constexpr const char* kSaveFailedText = "Could not write the RVQ configuration data file: ";
inline constexpr const char* kOpenFailedText = "Could not read the RVQ configuration data file: ";
// Status texts of a save that writes nothing: no manual has been loaded or
// opened, or a load from the units has not finished.
inline constexpr const char* kNothingToSaveText =
    "Nothing to save: no RVQ configuration data has been loaded or opened.";
inline constexpr const char* kLoadRunningText = "Not saved: RVQ configuration data is still being loaded from the RVQ.";

// ------------------------------------------------------------ pure text

// One file line: the hex text of `bytes` followed by CR LF.
std::string formatConfigLine(std::string_view bytes);

// The text of a whole file for the images of manuals 1..numKeyboards, from
// the records (composeVqConfig for each manual). A count outside 0..5 gives
// the empty text. Changes no global.
std::string composeConfigFileText();

// A counted line's image: ConvertMessage of the line, padded with FF to 256
// bytes when it gives fewer, cut to 256 when it gives more.
std::string configLineImage(std::string_view line);

// What the loader takes from a file: the manual lines in file order (at most
// five) with the number of skipped (short) lines read before each, and the
// skipped lines read after the last one.
struct ConfigFileContent {
  struct Manual {
    std::size_t skippedBefore = 0;
    std::string image;  // 256 bytes
  };
  std::vector<Manual> manuals;
  std::size_t skippedAfter = 0;
};

// Splits file bytes into lines as the loader reads them. A line ends at CR LF,
// LF or CR; a last line without a line end counts too. Bytes are characters
// (the file is ASCII hex). Reading stops after the fifth manual line.
class ConfigFileParser {
 public:
  // Feeds the next bytes of the file.
  void feed(std::string_view bytes);
  // Ends the file: a last line without a line end is taken.
  void finish();
  // Five manual lines have been read: nothing more is read.
  bool done() const { return content_.manuals.size() >= kMaxManualsInFile; }
  const ConfigFileContent& content() const { return content_; }

 private:
  void endLine();

  ConfigFileContent content_;
  std::string line_;            // kept part of the current line
  std::size_t lineLength_ = 0;  // full length of the current line
  bool lineOpen_ = false;       // bytes of a line are pending
  bool afterCr_ = false;        // the last byte was a CR (a following LF belongs to it)
  std::size_t skipped_ = 0;
};

// The whole file at once.
ConfigFileContent parseConfigFile(std::string_view bytes);

// ------------------------------------------------------------ commands

// Saves manuals 1..numKeyboards to the file the user chooses (default name
// "data.rvq"). A save that cannot put every byte on
// disk, or whose target is no regular file, keeps the old file, is reported
// with its reason in the status window and does not end in the success text.
void saveFile();

// Reads up to five manuals from the file the user chooses into the records
// and shows their rows. A file that cannot be read, or is no regular file (a
// named pipe never blocks), changes nothing and is reported with its reason
// in the status window.
void loadFile();

}  // namespace rvq
