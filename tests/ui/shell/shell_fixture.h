#pragma once
// The console fixture plus what the application shell gives it: the real toolbar
// and About box installed in the console, menu handlers and the start window
// forgotten after each test, and a way to tell which command a click started.
#include <QAction>
#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <string>

#include "protocol/transmitQueue.h"
#include "ui/aboutBox.h"
#include "ui/console_fixture.h"
#include "ui/frmChoice.h"
#include "ui/mnuMain.h"
#include "ui/tbrMain.h"

namespace rvq::test {

class ShellTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    numKeyboards = 1;  // a manual to save: Save asks for a file name
    ConsoleShell shell;
    shell.makeToolbar = [](QWidget* parent) -> QToolBar* { return new tbrMain(parent); };
    shell.showAbout = [this] { ++aboutShown; };
    shell.openManual = [this] { ++manualOpened; };
    setConsoleShell(std::move(shell));
    setExitFunction([this](int code) { exitCodes.push_back(code); });
  }

  void TearDown() override {
    releaseFrmChoice();
    ConsoleTest::TearDown();
    theMnuMain()->removeMenuHandlersForTests();
    setConsoleShell({});
    setExitFunction({});
    midiOutQueue().clear();
    QApplication::processEvents();
  }

  bool traced(const std::string& line) const {
    return std::find(traces.lines.begin(), traces.lines.end(), line) != traces.lines.end();
  }

  // The one command that ran since the last call, as far as the fakes show
  // it: "loadFile", "saveFile", "loadOrgan", "writeChanges", "midiSetup",
  // "" for none, or a "+"-joined list when more than one ran.
  std::string commandsRun() {
    std::vector<std::string> seen;
    const auto called = [this](const char* call) {
      return std::count(fakeUi.calls.begin(), fakeUi.calls.end(), std::string(call));
    };
    if (called("chooseOpenFile")) seen.push_back("loadFile");
    if (called("chooseSaveFile")) seen.push_back("saveFile");
    const bool loadOrgan = traced("Opening status window from loadOrgan");
    const bool write = traced("Opening status window from writeChanges");
    if (loadOrgan) seen.push_back("loadOrgan");
    if (write) seen.push_back("writeChanges");
    // The device dialog alone, with no operation after it, is the MIDI set-up command.
    if (called("showMidiSetupDialog") && !loadOrgan && !write) seen.push_back("midiSetup");
    fakeUi.calls.clear();
    traces.lines.clear();
    std::string joined;
    for (const auto& s : seen) joined += (joined.empty() ? "" : "+") + s;
    return joined;
  }

  TraceCapture traces;
  int aboutShown = 0;
  int manualOpened = 0;
};

}  // namespace rvq::test
