#include "protocol/configFile.h"

#include <QFile>

#include <utility>

#include "model/modMcuGlobals.h"
#include "model/safeFile.h"
#include "model/textChars.h"
#include "model/trace.h"
#include "protocol/modSysex.h"
#include "protocol/operations.h"
#include "protocol/programImage.h"
#include "protocol/seams.h"
#include "protocol/stateValues.h"

namespace rvq {

// ------------------------------------------------------------ pure text

std::string formatConfigLine(std::string_view bytes) { return convertCharStringToText(bytes) + "\r\n"; }

std::string composeConfigFileText() {
  std::string text;
  if (numKeyboards < 0 || numKeyboards > kManuals) return text;
  std::string buffer(kConfigLineBytes, '\xFF');
  for (int k = 1; k <= numKeyboards; ++k) {
    buffer.assign(kConfigLineBytes, '\xFF');  // nothing of the previous manual remains
    composeVqConfig(buffer, k, mcuGuardWord);
    text += formatConfigLine(buffer);
  }
  return text;
}

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string cutShortText(std::size_t line, std::size_t length) {
  return "line " + std::to_string(line) + " is cut short: " + std::to_string(length) + " of " +
         std::to_string(kSavedLineLength) + " characters";
}

// A character as the user can find it: itself when it is plain and visible,
// else its byte value.
std::string characterName(unsigned char c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (c > ' ' && c < 0x7F && c != '"') return std::string("\"") + static_cast<char>(c) + "\"";
  return std::string("byte ") + kDigits[c >> 4] + kDigits[c & 0x0F];
}

}  // namespace

std::string ConfigFileContent::cutShortNote() const {
  if (cutShortLines == 0) return {};
  std::string note = cutShortText(firstCutShortLine, firstCutShortLength) + ", not read";
  if (cutShortLines > 1) note += "; " + count(cutShortLines - 1, "more line is", "more lines are") + " cut short";
  return note;
}

void ConfigFileParser::feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (done()) return;
    if (++fed_ > kMaxConfigFileRead) {
      content_.refusal = "the file goes on past " + std::to_string(kMaxConfigFileRead >> 20) +
                         " MB, far longer than configuration data";
      return;
    }
    if (startChecked_) {
      take(static_cast<unsigned char>(c));
      continue;
    }
    // The first bytes wait until they are known to be a byte-order mark or not.
    start_.push_back(c);
    if (kByteOrderMark.starts_with(start_)) {
      if (start_.size() < kByteOrderMark.size()) continue;
      start_.clear();
    }
    startChecked_ = true;
    for (const char s : std::exchange(start_, {})) take(static_cast<unsigned char>(s));
  }
}

void ConfigFileParser::take(unsigned char c) {
  if (done()) return;
  if (c == '\n' && afterCr_) {  // the LF of a CR LF pair
    afterCr_ = false;
    return;
  }
  afterCr_ = false;
  if (c == '\r' || c == '\n') {
    afterCr_ = (c == '\r');
    endLine();
    return;
  }
  ++column_;
  if (isBlank(c)) {
    if (firstDigit_ >= 0) return refuseAt(column_ - 1, "a single hex digit where a pair belongs");
    pairJustEnded_ = false;
    return;
  }
  const int digit = hexDigitValue(c);
  if (digit < 0) return refuseAt(column_, characterName(c) + " is not a hex digit");
  if (pairJustEnded_) return refuseAt(column_, "more than two hex digits without a blank");
  if (firstDigit_ < 0) {
    firstDigit_ = digit;
    return;
  }
  if (image_.size() < kProgramImageSize) image_.push_back(static_cast<char>(firstDigit_ * 16 + digit));
  firstDigit_ = -1;
  pairJustEnded_ = true;
  nonBlank_ = true;
}

void ConfigFileParser::refuseAt(std::size_t column, const std::string& what) {
  content_.refusal = "line " + std::to_string(line_) + ", character " + std::to_string(column) + ": " + what;
}

void ConfigFileParser::endLine() {
  if (firstDigit_ >= 0) return refuseAt(column_, "a single hex digit where a pair belongs");
  if (!nonBlank_) {
    ++content_.blankLines;
  } else if (column_ < kMinManualLineLength) {
    if (content_.cutShortLines++ == 0) {
      content_.firstCutShortLine = line_;
      content_.firstCutShortLength = column_;
    }
  } else {
    image_.resize(kProgramImageSize, '\xFF');
    content_.images.push_back(image_);
  }
  ++line_;
  column_ = 0;
  image_.clear();
  pairJustEnded_ = false;
  nonBlank_ = false;
}

void ConfigFileParser::finish() {
  if (!startChecked_) {  // a file shorter than a byte-order mark
    startChecked_ = true;
    for (const char s : std::exchange(start_, {})) take(static_cast<unsigned char>(s));
  }
  if (done()) return;
  if (column_ > 0) endLine();  // a last line without a line end
  if (!content_.accepted() || !content_.images.empty()) return;
  if (content_.cutShortLines > 0) {
    content_.refusal = "no manual line; " + cutShortText(content_.firstCutShortLine, content_.firstCutShortLength);
  } else if (content_.blankLines > 0) {
    content_.refusal = "no manual line, only " + count(content_.blankLines, "blank line", "blank lines");
  } else {
    content_.refusal = "the file is empty";
  }
}

ConfigFileContent parseConfigFile(std::string_view bytes) {
  ConfigFileParser parser;
  parser.feed(bytes);
  parser.finish();
  return parser.content();
}

// ------------------------------------------------------------ commands

namespace {

// The status text carries the reason: it is all the user learns of the failure.
void reportFailure(const char* statusText, const std::string& fileName, const std::string& reason) {
  const std::string text = std::string(statusText) + fileName + " (" + reason + ")";
  trace(text);
  ui().setStatusText(text);
}

}  // namespace

void saveFile() {
  // Refused before anything changes: the dialog of a save would set
  // organOperation, and a load whose operation changed stops at its next
  // manual. A refusal during a load goes below the load's progress.
  const bool nothingToSave = numKeyboards < 1 || numKeyboards > kManuals;
  const bool loadRunning = loadFromUnitsUnfinished();
  if (nothingToSave || loadRunning) {
    const std::string refusal = nothingToSave ? kNothingToSaveText : kLoadRunningText;
    if (loadRunning) appendStatusLine(refusal);
    else ui().setStatusText(refusal);
    ui().showStatus();
    return;
  }
  organOperation = OP_SAVE_FILE;
  const std::optional<SaveChoice> chosen = ui().chooseSaveFile(kDefaultConfigFileName);
  if (!chosen) return;
  ui().showStatus();
  // Not STATE_FINISHED on a refusal or failure: that would make the sequencer announce success.
  if (!chosen->refusal.empty()) {
    reportFailure(kSaveFailedText, chosen->path, chosen->refusal);
    return;
  }

  const std::string text = composeConfigFileText();
  currentKeyboard = numKeyboards;  // a save leaves the last manual written as the current one
  currentFileName.clear();

  // A failed save leaves the previous file as it was.
  std::string reason;
  if (!replaceFileContent(chosen->path, text, reason, &saveNote)) {
    reportFailure(kSaveFailedText, chosen->path, reason);
    return;
  }
  state = STATE_FINISHED;
}

void loadFile() {
  organOperation = OP_LOAD_FILE;
  const std::optional<std::string> chosen = ui().chooseOpenFile();
  if (!chosen) return;
  ui().showStatus();

  // The whole file is read and checked before anything changes, so a file
  // that cannot be read or is refused leaves the console, the records and a
  // later save as they were.
  QFile file;
  std::string reason;
  if (!openRegularFile(file, *chosen, reason)) {
    reportFailure(kOpenFailedText, *chosen, reason);
    return;
  }
  ConfigFileParser parser;
  std::string chunk(std::size_t{64} * 1024, '\0');
  while (!parser.done()) {
    const qint64 got = file.read(chunk.data(), static_cast<qint64>(chunk.size()));
    if (got < 0) {
      reportFailure(kOpenFailedText, *chosen, file.errorString().toStdString());
      return;
    }
    if (got == 0) break;
    parser.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
  }
  parser.finish();
  file.close();

  // The result text names the file, not the folder it lives in.
  const std::string name = fileNameOf(*chosen);
  const ConfigFileContent& content = parser.content();
  if (!content.accepted()) {
    // Not STATE_FINISHED: the sequencer's result would show the rows again.
    const std::string text = std::string(kInvalidFileText) + "\n" + name + ": " + content.refusal + ". " +
                             kNothingLoadedText;
    trace("Configuration file refused: " + name + ": " + content.refusal);
    ui().setStatusText(text);
    return;
  }

  currentFileName = name;
  currentFileNote = content.cutShortNote();
  numKeyboards = 0;
  currentKeyboard = 1;
  for (const std::string& image : content.images) {
    trace("Loading keyboard # " + std::to_string(currentKeyboard) + " from file ");
    ++numKeyboards;
    handleMcuProgram(image);
    ++currentKeyboard;
  }
  // One line for all skipped lines: a file of many blank lines costs no more.
  if (const std::size_t skipped = content.blankLines + content.cutShortLines; skipped > 0)
    trace("Lines skipped in file (blank or cut short): " + std::to_string(skipped));

  ui().showManuals();
  state = STATE_FINISHED;
}

}  // namespace rvq
