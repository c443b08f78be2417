#include "protocol/configFile.h"

#include <QFile>

#include "model/modMcuGlobals.h"
#include "model/safeFile.h"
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

std::string configLineImage(std::string_view line) {
  std::string image = ConvertMessage(line);
  image.resize(kProgramImageSize, '\xFF');
  return image;
}

void ConfigFileParser::feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (done()) return;
    if (c == '\n' && afterCr_) {  // the LF of a CR LF pair
      afterCr_ = false;
      continue;
    }
    afterCr_ = false;
    if (c == '\r' || c == '\n') {
      afterCr_ = (c == '\r');
      endLine();
      continue;
    }
    lineOpen_ = true;
    ++lineLength_;
    if (line_.size() < kMaxKeptLineLength) line_.push_back(c);
  }
}

void ConfigFileParser::finish() {
  if (lineOpen_ && !done()) endLine();
  lineOpen_ = false;
}

void ConfigFileParser::endLine() {
  if (lineLength_ < kMinManualLineLength) {
    ++skipped_;
  } else {
    content_.manuals.push_back({skipped_, configLineImage(line_)});
    skipped_ = 0;
  }
  content_.skippedAfter = skipped_;
  line_.clear();
  lineLength_ = 0;
  lineOpen_ = false;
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
  // The result text names the file, not the folder it lives in.
  currentFileName = fileNameOf(*chosen);
  ui().showStatus();

  // The whole file is read before any record changes, so a read error leaves
  // the records as they were. Only what the loader can use is kept.
  QFile file;
  std::string reason;
  if (!openRegularFile(file, *chosen, reason)) {
    reportFailure(kOpenFailedText, *chosen, reason);
    return;
  }
  ConfigFileParser parser;
  std::string chunk(std::size_t{64} * 1024, '\0');
  long long total = 0;
  while (!parser.done() && total < kMaxConfigFileRead) {
    const qint64 got = file.read(chunk.data(), static_cast<qint64>(chunk.size()));
    if (got < 0) {
      reportFailure(kOpenFailedText, *chosen, file.errorString().toStdString());
      return;
    }
    if (got == 0) break;
    total += got;
    parser.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
  }
  parser.finish();
  file.close();

  numKeyboards = 0;
  currentKeyboard = 1;
  auto traceLine = [] { trace("Loading keyboard # " + std::to_string(currentKeyboard) + " from file "); };
  for (const ConfigFileContent::Manual& manual : parser.content().manuals) {
    for (std::size_t i = 0; i < manual.skippedBefore; ++i) traceLine();
    traceLine();
    ++numKeyboards;
    handleMcuProgram(manual.image);
    ++currentKeyboard;
  }
  if (!parser.done()) {
    for (std::size_t i = 0; i < parser.content().skippedAfter; ++i) traceLine();
  }

  ui().showManuals();
  state = STATE_FINISHED;
}

}  // namespace rvq
