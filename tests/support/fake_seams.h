/*
 * Test doubles for the UI and transport seams. FakeUi answers from fields a test sets and logs
 * selected calls, in order, in `calls`; FakeTransport counts drains, pumps and closes and runs
 * optional hooks. The Scoped variants install themselves on construction and set the seam to null
 * on destruction.
 */
#pragma once
// Seams that record what the protocol asks of the windows and the transport.
// Install with ScopedFakeUi / ScopedFakeTransport; the previous seam comes back
// when the object goes out of scope.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/modSysex.h"
#include "protocol/seams.h"

namespace rvq::test {

class FakeUi : public UiSeam {
 public:
  // Only the title, show, hide, manuals, instructions, toolbar, device dialog and file choices are
  // logged in `calls`; setStatusText and reportConversionError are not.
  void setStatusTitle(const std::string& t) override { title = t; calls.push_back("setStatusTitle"); }
  std::string statusText() override { return text; }
  void setStatusText(const std::string& t) override { text = t; }
  void showStatus() override { visible = true; ++showCount; calls.push_back("showStatus"); }
  void hideStatus() override { visible = false; ++hideCount; calls.push_back("hideStatus"); }
  bool statusVisible() override { return visible; }
  void showManuals() override { ++showManualsCount; calls.push_back("showManuals"); }
  void hideInstructions() override { instructionsHidden = true; calls.push_back("hideInstructions"); }
  void activateToolbarFunctions() override { ++activateCount; calls.push_back("activateToolbarFunctions"); }
  std::optional<WindowArea> consoleArea() override { return console; }
  // The count is raised before onMidiDialog runs, so a test can act as the user, such as setting
  // the device globals, before this call returns.
  void showMidiSetupDialog() override {
    ++midiDialogCount;
    calls.push_back("showMidiSetupDialog");
    if (onMidiDialog) onMidiDialog();
  }
  std::optional<std::string> chooseOpenFile() override { calls.push_back("chooseOpenFile"); return openFile; }
  std::optional<SaveChoice> chooseSaveFile(const std::string& defaultName) override {
    lastDefaultName = defaultName;
    calls.push_back("chooseSaveFile");
    // An unset saveFile acts as a cancelled dialog; the default name is recorded either way.
    if (!saveFile) return std::nullopt;
    return SaveChoice{*saveFile, saveRefusal};
  }
  void reportConversionError(const std::string& t) override { conversionErrors.push_back(t); }

  std::string title;
  std::string text;
  bool visible = false;
  int showCount = 0, hideCount = 0, showManualsCount = 0, activateCount = 0, midiDialogCount = 0;
  bool instructionsHidden = false;
  std::vector<std::string> calls;
  std::vector<std::string> conversionErrors;
  std::optional<std::string> openFile, saveFile;
  std::string saveRefusal;  // the dialog's name reads like several files
  std::string lastDefaultName;
  std::optional<WindowArea> console;  // where the "console" stands
  std::function<void()> onMidiDialog;  // what the "user" does in the device dialog
};

class ScopedFakeUi : public FakeUi {
 public:
  ScopedFakeUi() {
    // The fake becomes the UI seam for its whole lifetime, and the destructor sets the seam back
    // to null.
    setUi(this);
    allowConversionBox();
  }
  ~ScopedFakeUi() override { setUi(nullptr); }
};

class FakeTransport : public TransportSeam {
 public:
  // The counters are raised before the hooks run, so a hook sees its own call already counted.
  void handleTransmitQueue() override { ++drainCount; if (onDrain) onDrain(); }
  void receiveData() override { ++pumpCount; if (onPump) onPump(); }
  void closeDevices() override { ++closeCount; }
  int drainCount = 0, pumpCount = 0, closeCount = 0;
  std::function<void()> onDrain, onPump;
};

class ScopedFakeTransport : public FakeTransport {
 public:
  ScopedFakeTransport() { setTransport(this); }
  ~ScopedFakeTransport() override { setTransport(nullptr); }
};

}  // namespace rvq::test
