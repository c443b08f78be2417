// The console window's open, close and key events.
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include "console_fixture.h"
#include "midi/CoreMIDImodule_3_21.h"
#include "midi/virtualBackend.h"
#include "midi/widgets/frmMIDISetup.h"
#include "ui/division/frmMIDIChannels.h"
#include "ui/mnuMain.h"
#include "ui/piston/frmPiston.h"

namespace rvq::test {
namespace {

// Console tests with one manual and no preference file at the start or the end.
class ConsoleEventsTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    numKeyboards = 1;  // a manual to save: Save asks for a file name
    // The config folder must exist before the preference file can be written into it.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation));
    QFile::remove(prefPath());
  }
  void TearDown() override {
    QFile::remove(prefPath());
    ConsoleTest::TearDown();
  }

  static QString prefPath() {
    // The preference file is RVQconfig, in the platform's writable config folder.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)).filePath("RVQconfig");
  }
  static QByteArray prefBytes() {
    QFile file(prefPath());
    // A missing or unreadable file reads as an empty array.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
  }
  static void writePref(const QByteArray& bytes) {
    QFile file(prefPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  // The console's own trace lines, without the row refreshes between them.
  static std::vector<std::string> consoleLines(const TraceCapture& traces) {
    std::vector<std::string> out;
    for (const auto& line : traces.lines)
      if (line.rfind("RVQ/frmMain/", 0) == 0) out.push_back(line);
    return out;
  }
};

TEST_F(ConsoleEventsTest, OpenWithNewStartsALoadFromTheUnits) {
  // The explicit length of 8 is needed because the bytes start with zeros; the literal is split so
  // that "\x01" is not read together with the next digit as one hex escape.
  QByteArray remembered("\x00\x00\x00\x01\x01" "2" "\x01" "3", 8);
  writePref(remembered);
  setStartAction("New");
  // Nonzero device rows that opening must reset to 0.
  MIDIinDevice = 4;  // from an earlier run of the dialog: cleared on opening
  MIDIoutDevice = 4;
  bool rowsHiddenWhenDialogShown = false;
  const frmMain* seenFromDialog = nullptr;
  // Runs when the device dialog is shown during opening: it records what the console shows at that
  // moment, then cancels.
  fakeUi.onMidiDialog = [&] {
    // The dialog, shown from the open handler, reaches the console being opened.
    const frmMain* window = seenFromDialog = theFrmMain();
    rowsHiddenWhenDialogShown = window->recPistons[0]->isHidden() && window->recPistons[4]->isHidden();
    MidiSetupCancelled = true;  // the user cancels
  };
  TraceCapture traces;
  const frmMain* opened = openConsole();
  EXPECT_EQ(opened, seenFromDialog);
  EXPECT_EQ(consoleLines(traces), (std::vector<std::string>{"RVQ/frmMain/Form_Load", "RVQ/frmMain/loadOrgan"}));
  EXPECT_EQ(traces.lines.front(), "RVQ/frmMain/Form_Load");
  // "New" is used up: the start action is cleared once it has run.
  EXPECT_EQ(startAction(), "");
  EXPECT_EQ(fakeUi.midiDialogCount, 1);
  EXPECT_TRUE(rowsHiddenWhenDialogShown);
  // The remembered choice is read; the chosen rows are cleared, so the dialog came first.
  EXPECT_EQ(MIDIinDeviceName, "2");
  EXPECT_EQ(MIDIoutDeviceName, "3");
  EXPECT_EQ(MIDIinDevice, 0);
  EXPECT_EQ(MIDIoutDevice, 0);
  EXPECT_FALSE(midiSetup);
}

TEST_F(ConsoleEventsTest, OpenWithLoadAsksForAFile) {
  setStartAction("Load");
  TraceCapture traces;
  // The Load action opens the file dialog once, and every rail stays hidden.
  frmMain* window = openConsole();  // the fake file dialog is cancelled
  EXPECT_EQ(consoleLines(traces), (std::vector<std::string>{"RVQ/frmMain/Form_Load", "RVQ/frmMain/loadFile"}));
  EXPECT_EQ(startAction(), "");
  EXPECT_EQ(fakeUi.calls, (std::vector<std::string>{"chooseOpenFile"}));
  for (auto* rail : window->recPistons) EXPECT_TRUE(rail->isHidden());
}

TEST_F(ConsoleEventsTest, OpenWithAnyOtherTextOnlyTracesIt) {
  for (const std::string action : {"", "Wizard"}) {
    SCOPED_TRACE(action);
    setStartAction(action);
    // Each round needs a fresh init and a newly made console, which is released at the end.
    rearmInitAppForTests();
    TraceCapture traces;
    openConsole();
    EXPECT_EQ(consoleLines(traces),
              (std::vector<std::string>{"RVQ/frmMain/Form_Load", "RVQ/frmMain/no action: " + action}));
    EXPECT_EQ(startAction(), action);  // kept
    EXPECT_TRUE(fakeUi.calls.empty());
    releaseFrmMainForTests();
  }
}

TEST_F(ConsoleEventsTest, OpeningHidesTheRowsAndInitialisesTheModel) {
  TraceCapture traces;
  frmMain* window = openConsole();
  std::vector<std::string> rows;
  for (const auto& line : traces.lines)
    if (line.rfind("RVQ/createControls", 0) == 0) rows.push_back(line);
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "RVQ/createControls for manual #0=False", "RVQ/createControls for manual #1=False",
                      "RVQ/createControls for manual #2=False", "RVQ/createControls for manual #3=False",
                      "RVQ/createControls for manual #4=False"}));
  EXPECT_EQ(window->lblKeyboards[4]->text(), "Manual #5");
  // memoryValue 1 shows that initApp ran.
  EXPECT_EQ(memoryValue, 1);  // initApp ran
  EXPECT_TRUE(window->shaInstructions->isHidden());
}

TEST_F(ConsoleEventsTest, CloseWithBothDevicesRemembersThem) {
  openConsole();
  // Both devices are set and setup is done, so closing closes the ports and saves both names.
  midiSetup = true;
  MIDIinDevice = 2;
  MIDIoutDevice = 1;
  MIDIinDeviceName = "2";
  MIDIoutDeviceName = "1";
  theFrmMain()->close();
  EXPECT_EQ(fakeTransport.closeCount, 1);
  // Version 1 (32-bit big-endian), then "2" and "1", each with a length byte.
  EXPECT_EQ(prefBytes(), QByteArray("\x00\x00\x00\x01\x01\x32\x01\x31", 8));
  EXPECT_EQ(exitCodes, std::vector<int>{0});
}

TEST_F(ConsoleEventsTest, CloseWithADeviceMissingLeavesThePreferencesAlone) {
  const QByteArray before("\x00\x00\x00\x01\x01" "7" "\x01" "8", 8);
  writePref(before);
  openConsole();
  // Setup is not done and there is no output device, so neither the ports nor the preferences are
  // touched.
  midiSetup = false;
  MIDIinDevice = 3;
  MIDIoutDevice = 0;
  MIDIinDeviceName = "3";
  theFrmMain()->close();
  EXPECT_EQ(fakeTransport.closeCount, 0);  // ports not marked open
  EXPECT_EQ(prefBytes(), before);
  EXPECT_EQ(exitCodes, std::vector<int>{0});
}

TEST_F(ConsoleEventsTest, ClosingEndsTheEventLoopWithCodeZero) {
  // An empty quit function lets the real quit run, so the test can read the event loop's return
  // value.
  setQuitFunction({});  // the real quit
  openConsole();
  const bool quitOnLast = QApplication::quitOnLastWindowClosed();
  // Restored afterwards; otherwise the last window closing could end exec and hide whether the
  // console's own quit ran.
  QApplication::setQuitOnLastWindowClosed(false);  // only the console's own quit may end the loop
  QTimer::singleShot(0, [] { theFrmMain()->close(); });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  // If the console never quits, the watchdog ends exec with 99 after ten seconds instead of
  // letting the test hang.
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  watchdog.start(10000);
  EXPECT_EQ(QApplication::exec(), 0);
  QApplication::setQuitOnLastWindowClosed(quitOnLast);
}

// Clicking a piston shows the piston dialog and waits; the zero timer runs inside that wait,
// presses Escape and checks that the dialog hid.
TEST_F(ConsoleEventsTest, EscapeHidesTheDialogsAndLeavesThePistonAlone) {
  frmMain* window = openConsole();
  numKeyboards = 1;
  showManuals();
  pistonArray[3].setFunctionGroup(7);
  pistonArray[3].setProgramNumber(9);
  pistonArray[3].setMidiChannel(2);
  checkAssigned(3);
  bool hiddenByEscape = false;
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(theFrmPiston()->isVisible());
    // 27 is the Escape character; the key handler returns false for it.
    EXPECT_FALSE(window->Event_KeyDown(QString(QChar(27))));
    hiddenByEscape = !theFrmPiston()->isVisible();
    // Hides the dialog by hand if Escape failed, so the click can return and the checks still run.
    if (!hiddenByEscape) theFrmPiston()->hide();
  });
  QTest::mouseClick(window->cmdPiston[3], Qt::LeftButton);
  EXPECT_TRUE(hiddenByEscape);
  EXPECT_EQ(pistonArray[3].functionGroup(), 7);
  EXPECT_EQ(pistonArray[3].programNumber(), 9);
  // The tooltip still reads program 9 on channel 2, so the piston was not reassigned.
  EXPECT_EQ(window->cmdPiston[3]->toolTip(), "Program Change #9 on MIDI Channel 2");
  EXPECT_FALSE(frmMIDIChannelsExists() && theFrmMIDIChannels()->isVisible());
}

// The window manager keeps a window that is transient for the console with
// it: stacked above it, minimised and restored together.
TEST_F(ConsoleEventsTest, DialogsAndStatusWindowAreTransientForTheConsole) {
  // The device dialog lists the ports of a virtual MIDI layer, not the machine's.
  setMidiBackends({std::make_shared<midi::VirtualBackend>()});
  frmMain* console = openConsole();
  ASSERT_NE(console->windowHandle(), nullptr);
  const std::vector<std::pair<const char*, QWidget*>> windows = {
      {"piston dialog", theFrmPiston()},
      {"division dialog", theFrmMIDIChannels()},
      {"MIDI device dialog", theFrmMIDISetup()},
      {"status window", theFrmStatus()},
  };
  for (const auto& [name, window] : windows) {
    SCOPED_TRACE(name);
    // Showing creates the window handle; the window is hidden again so the next one is checked on
    // its own.
    window->show();
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_EQ(window->windowHandle()->transientParent(), console->windowHandle());
    window->hide();
  }
  // Drops the virtual backend so later tests do not see it.
  resetCoreMIDIForTests();
}

TEST_F(ConsoleEventsTest, KeysWithoutDialogsChangeNothing) {
  frmMain* window = openConsole();
  // Escape, a letter and Return all return false when no dialog is shown.
  for (const QString& key : {QString(QChar(27)), QString("a"), QString("\r")}) EXPECT_FALSE(window->Event_KeyDown(key));
  QTest::keyClick(window, Qt::Key_Escape);
  // A real Escape press neither closes nor exits the console.
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(exitCodes.empty());
}

TEST_F(ConsoleEventsTest, ToolbarItemsDispatchByName) {
  frmMain* window = openConsole();
  struct Case {
    const char* item;
    std::vector<std::string> calls;
    std::vector<std::string> lines;
  };
  // Dispatch uses the exact object name: "tbrLoadFIle" opens the file dialog, while "tbrLoadFile"
  // is traced as a bad toolbar event.
  const std::vector<Case> cases = {
      {"tbrLoadFIle", {"chooseOpenFile"}, {}},
      {"tbrSaveFile", {"chooseSaveFile"}, {}},
      {"tbrMidiSetup", {"showMidiSetupDialog"}, {}},
      {"ToolItem1", {}, {"RVQConfig: Bad Toolbar Event = ToolItem1"}},
      {"tbrLoadFile", {}, {"RVQConfig: Bad Toolbar Event = tbrLoadFile"}},  // the name has a capital I
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    fakeUi.calls.clear();
    // Cleared so the check after the loop shows that the rejected names never reached the MIDI
    // setup.
    midiSetupParent.clear();
    QAction item;
    item.setObjectName(c.item);
    TraceCapture traces;
    window->tbrMain1_Action(&item);
    EXPECT_EQ(fakeUi.calls, c.calls);
    if (!c.lines.empty()) {
      EXPECT_EQ(traces.lines, c.lines);
    }
  }
  EXPECT_EQ(midiSetupParent, "");  // the bad names did nothing
  window->tbrMain1_Action(nullptr);  // no item: only its trace line
  window->midiSetup();
  // A direct call records the console as the setup's parent.
  EXPECT_EQ(midiSetupParent, "frmMain");
}

TEST_F(ConsoleEventsTest, MenuHandlersRunTheirCommands) {
  frmMain* window = openConsole();
  // Each handler returns true and opens its own dialog once.
  EXPECT_TRUE(window->_mnuLoadFile_Action());
  EXPECT_TRUE(window->_mnuSave_Action());
  EXPECT_TRUE(window->_mnuMidiSetup_Action());
  EXPECT_EQ(fakeUi.calls, (std::vector<std::string>{"chooseOpenFile", "chooseSaveFile", "showMidiSetupDialog"}));
  // Save suggests data.rvq as the file name.
  EXPECT_EQ(fakeUi.lastDefaultName, "data.rvq");
  // The menu bar's items reach the same handlers.
  fakeUi.calls.clear();
  theMnuMain()->findEntry("mnuLoadFile")->trigger();
  EXPECT_EQ(fakeUi.calls, std::vector<std::string>{"chooseOpenFile"});
}

}  // namespace
}  // namespace rvq::test
