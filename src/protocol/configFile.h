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
inline constexpr std::size_t kMinManualLineLength = 700;  // shorter lines are not read (a saved one has 780)
inline constexpr std::size_t kSavedLineLength = kConfigLineBytes * 3;  // 780
inline constexpr int kMaxManualsInFile = kManuals;                     // later lines are not read
// Reading gives up here: five manual lines and a million blank lines fit
// many times over, and a huge file chosen by mistake cannot stall the tool.
inline constexpr std::size_t kMaxConfigFileRead = std::size_t{16} * 1024 * 1024;

// Status texts of a file that cannot be written or read.
inline constexpr const char* kSaveFailedText = "Could not write the RVQ configuration data file: ";
inline constexpr const char* kOpenFailedText = "Could not read the RVQ configuration data file: ";
// Status text of a refused file: the first line, then the file's name and
// what is wrong, then the second text.
inline constexpr const char* kInvalidFileText = "Invalid RVQ configuration data file detected. Sorry....";
inline constexpr const char* kNothingLoadedText = "Nothing was loaded; the configuration in memory is as it was.";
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

// What the loader takes from a file. The file is accepted only when no line
// read is bad and at least one is a manual; a refused file changes nothing.
struct ConfigFileContent {
  // The manual lines in file order (at most five), 256 bytes each: their
  // first 256 pairs, FF where a line has fewer.
  std::vector<std::string> images;
  std::size_t blankLines = 0;         // read and skipped
  std::size_t cutShortLines = 0;      // configuration text too short for a manual: read and skipped
  std::size_t firstCutShortLine = 0;  // its number (from 1); 0: none
  std::size_t firstCutShortLength = 0;
  std::string refusal;  // what is wrong with the file, naming the first bad line; empty: accepted

  bool accepted() const { return refusal.empty(); }
  // The result text's words on lines not read, e.g. "line 5 is cut short:
  // 300 of 780 characters, not read"; empty when there are none.
  std::string cutShortNote() const;
};

// Reads file bytes line by line as the loader does. A line ends at CR LF, LF
// or CR; a last line without a line end counts too; a UTF-8 byte-order mark
// at the start is skipped. A line is blank (white space only), configuration
// text (pairs of hex digits, either case, separated by white space), or bad.
// Text of at least 700 characters is a manual line. Reading stops at the first
// bad line, after the fifth manual line, or past kMaxConfigFileRead bytes.
// Keeps a few hundred bytes whatever it is fed.
class ConfigFileParser {
 public:
  // Feeds the next bytes of the file.
  void feed(std::string_view bytes);
  // Ends the file: takes a last line without a line end, and refuses a file
  // without a manual line.
  void finish();
  // Nothing more is read: five manual lines were read, or the file is refused.
  bool done() const {
    return content_.images.size() >= static_cast<std::size_t>(kMaxManualsInFile) || !content_.accepted();
  }
  const ConfigFileContent& content() const { return content_; }

 private:
  void take(unsigned char c);
  void refuseAt(std::size_t column, const std::string& what);
  void endLine();

  ConfigFileContent content_;
  std::size_t fed_ = 0;         // bytes fed, byte-order mark included
  std::size_t line_ = 1;        // number of the current line
  std::size_t column_ = 0;      // characters of the current line so far
  std::string image_;           // bytes of the current line's pairs, at most 256
  int firstDigit_ = -1;         // value of a pair's first digit still waiting for its second
  bool pairJustEnded_ = false;  // a pair ended on the last character: a blank or a line end must follow
  bool nonBlank_ = false;       // the current line holds a pair
  bool afterCr_ = false;        // the last byte was a CR (a following LF belongs to it)
  std::string start_;           // first bytes of the file while they may be a byte-order mark
  bool startChecked_ = false;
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
// and shows their rows. The whole file is read and checked first: a file
// that cannot be read, is no regular file (a named pipe never blocks), or is
// refused changes nothing and is reported with its reason in the status
// window. Lines cut short are named in the result text.
void loadFile();

}  // namespace rvq
