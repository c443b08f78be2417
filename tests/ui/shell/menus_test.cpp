// The menu bar: its entries, the enabling routines, and which commands its
// items and shortcuts run from which window.
#include <gtest/gtest.h>

#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "app/RVQConfig.h"
#include "shell_fixture.h"

namespace rvq::test {
namespace {

// One row per menu-bar entry; the first test rebuilds each parent's expected order from kEntries.
struct Entry {
  const char* parent;  // name of the menu, or "mnuMain" for a top-level menu
  const char* name;
  const char* caption;
  const char* shortcut;  // portable text; "" for none
};

// Display order within the bar and within each menu.
const Entry kEntries[] = {
    {"mnuMain", "FileMenu", "&File", ""},
    {"FileMenu", "mnuLoadFile", "&Open Program Data File", "Ctrl+O"},
    {"FileMenu", "mnuSave", "&Save Program Data File", "Ctrl+S"},
    {"FileMenu", "mnuLoadOrgan", "&Load Program Data From RVQ", "Ctrl+L"},
    {"FileMenu", "mnuWrite", "&Write Program Data to RVQ", "Ctrl+W"},
    {"FileMenu", "FileQuit", "&Quit", "Ctrl+Q"},
    {"mnuMain", "mnuOptions", "&Options", ""},
    {"mnuOptions", "mnuMidiSetup", "&MIDI I/O Setup", ""},
    {"mnuMain", "EditMenu", "&Help", ""},
    {"EditMenu", "mnuViewDocs", "View On-line Docs", ""},
    {"EditMenu", "mnuAbout", "&About RVQConfig", ""},
};

// Collects object names in action order, so a whole menu's ordering compares in one check.
QStringList namesOf(const QList<QAction*>& actions) {
  QStringList names;
  for (QAction* a : actions) names << a->objectName();
  return names;
}

// The order matches controlControls indexes 0 to 3.
std::vector<QAction*> fourFileItems() { return {mnuLoadFile(), mnuSave(), mnuLoadOrgan(), mnuWrite()}; }

class ShellMenuTest : public ShellTest {};

TEST_F(ShellMenuTest, EveryEntryHasItsNameCaptionShortcutParentAndPlace) {
  mnuMain* bar = theMnuMain();
  EXPECT_EQ(bar, theMnuMain());  // one instance
  std::map<QString, QStringList> expectedOrder;
  for (const Entry& e : kEntries) {
    SCOPED_TRACE(e.name);
    // findEntry finds top-level menus and items alike by object name; an unknown name gives
    // nullptr.
    QAction* entry = bar->findEntry(e.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), e.caption);
    EXPECT_EQ(entry->shortcut(), QKeySequence(e.shortcut));
    EXPECT_TRUE(entry->isEnabled());
    // A top-level entry is its menu's own action, so the menu carries the same name and findMenu
    // returns it.
    if (QString(e.parent) == "mnuMain") {
      ASSERT_NE(entry->menu(), nullptr);
      EXPECT_EQ(entry->menu()->objectName(), e.name);
      EXPECT_EQ(bar->findMenu(e.name), entry->menu());
    } else {
      EXPECT_EQ(entry->parent(), bar->findMenu(e.parent));
      // Shortcuts reach the bar's commands from every window of the run.
      if (*e.shortcut) {
        EXPECT_EQ(entry->shortcutContext(), Qt::ApplicationShortcut);
      }
    }
    // Appending in kEntries order builds each parent's expected order; for example, FileMenu
    // collects mnuLoadFile, mnuSave, mnuLoadOrgan, mnuWrite, FileQuit.
    expectedOrder[e.parent] << e.name;
  }
  EXPECT_EQ(namesOf(bar->actions()), expectedOrder["mnuMain"]);
  for (const char* menu : {"FileMenu", "mnuOptions", "EditMenu"})
    EXPECT_EQ(namesOf(bar->findMenu(menu)->actions()), expectedOrder[menu]) << menu;
  // QuitRole is Qt's role for the application's quit item.
  EXPECT_EQ(bar->findEntry("FileQuit")->menuRole(), QAction::QuitRole);
  EXPECT_EQ(bar->findEntry("mnuNothing"), nullptr);
}

TEST_F(ShellMenuTest, LookupsFindTheFourFileItemsAfresh) {
  EXPECT_EQ(mnuLoadFile()->objectName(), "mnuLoadFile");
  EXPECT_EQ(mnuSave()->objectName(), "mnuSave");
  EXPECT_EQ(mnuLoadOrgan()->objectName(), "mnuLoadOrgan");
  EXPECT_EQ(mnuWrite()->objectName(), "mnuWrite");
  // Found while only the start window exists: the bar is the application's.
  theFrmChoice();
  EXPECT_FALSE(frmMainExists());
  // It matches the bar's own entry even without a console, so the lookups go through the single
  // bar and not through a window.
  EXPECT_EQ(mnuWrite(), theMnuMain()->findEntry("mnuWrite"));
}

TEST_F(ShellMenuTest, ControlControlsSetsItemZeroToThreeAndIgnoresOtherIndexes) {
  const auto items = fourFileItems();
  // After items 0 to i are disabled, item j stays enabled only when j > i; with i = 1, only
  // mnuLoadOrgan and mnuWrite remain enabled.
  for (int i = 0; i < 4; ++i) {
    controlControls(i, false);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(items[j]->isEnabled(), j > i) << i << "," << j;
  }
  // Out-of-range indexes, including the int extremes, must change nothing: all four items were
  // disabled by the loop above and stay disabled even when asked to enable.
  for (int index : {-1, 4, 5, 100, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
    controlControls(index, true);
    for (QAction* item : items) EXPECT_FALSE(item->isEnabled()) << index;
  }
  // Index 2 is mnuLoadOrgan; mnuWrite at index 3 is left disabled.
  controlControls(2, true);
  EXPECT_TRUE(mnuLoadOrgan()->isEnabled());
  EXPECT_FALSE(mnuWrite()->isEnabled());
  // Enables the four items again before the test ends.
  activateToolbarFunctions();
}

TEST_F(ShellMenuTest, ActivateToolbarFunctionsEnablesTheFourItemsAndLeavesTheToolbar) {
  frmMain* console = openConsole();
  auto* toolbar = qobject_cast<tbrMain*>(console->tbrMain1);
  ASSERT_NE(toolbar, nullptr);
  toolbar->tbrWriteOrgan->setEnabled(false);  // only to see that it is left alone
  for (int i = 0; i < 4; ++i) controlControls(i, false);
  // About is disabled so the test can show that activateToolbarFunctions touches only the four
  // file items.
  theMnuMain()->findEntry("mnuAbout")->setEnabled(false);

  activateToolbarFunctions();

  for (QAction* item : fourFileItems()) EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
  EXPECT_FALSE(toolbar->tbrWriteOrgan->isEnabled());
  EXPECT_FALSE(theMnuMain()->findEntry("mnuAbout")->isEnabled());
  theMnuMain()->findEntry("mnuAbout")->setEnabled(true);
}

TEST_F(ShellMenuTest, MenuUpdateEnablesTheBarAndLoadOrganOnly) {
  theMnuMain()->setEnabled(false);
  for (int i = 0; i < 4; ++i) controlControls(i, false);

  // The bar and mnuLoadOrgan come back on; the other three file items stay disabled from the loop
  // above.
  RVQConfig::Event_EnableMenuItems();

  EXPECT_TRUE(theMnuMain()->isEnabled());
  EXPECT_TRUE(mnuLoadOrgan()->isEnabled());
  EXPECT_FALSE(mnuLoadFile()->isEnabled());
  EXPECT_FALSE(mnuSave()->isEnabled());
  EXPECT_FALSE(mnuWrite()->isEnabled());
  activateToolbarFunctions();
}

TEST_F(ShellMenuTest, ItemsOfTheConsoleRunTheirCommands) {
  openConsole();
  // Clears the calls and traces from opening the console, so each trigger is checked alone.
  commandsRun();
  const std::pair<const char*, const char*> cases[] = {
      {"mnuLoadFile", "loadFile"},   {"mnuSave", "saveFile"},        {"mnuLoadOrgan", "loadOrgan"},
      {"mnuWrite", "writeChanges"},  {"mnuMidiSetup", "midiSetup"},
  };
  for (const auto& [item, command] : cases) {
    theMnuMain()->findEntry(item)->trigger();
    EXPECT_EQ(commandsRun(), command) << item;
  }
  // MIDI set-up was run with the console as its parent.
  EXPECT_EQ(midiSetupParent, "frmMain");
  theMnuMain()->findEntry("mnuViewDocs")->trigger();
  theMnuMain()->findEntry("mnuAbout")->trigger();
  // View docs and About reach the fixture's counters and run none of the tracked commands.
  EXPECT_EQ(manualOpened, 1);
  EXPECT_EQ(aboutShown, 1);
  EXPECT_EQ(commandsRun(), "");
}

// Makes `window` the active window, as a click on it would.
void activate(QWidget* window) {
  window->show();
  window->activateWindow();
  // Shortcuts go to the active window, so the test fails here if the window never becomes active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// Ctrl with each key must run the command of the matching File item's shortcut.
const std::pair<Qt::Key, const char*> kShortcuts[] = {
    {Qt::Key_O, "loadFile"}, {Qt::Key_S, "saveFile"}, {Qt::Key_L, "loadOrgan"}, {Qt::Key_W, "writeChanges"}};

TEST_F(ShellMenuTest, ShortcutsWorkFromTheConsoleAndTheStatusWindow) {
  frmMain* console = openConsole();
  activate(console);
  commandsRun();
  for (const auto& [key, command] : kShortcuts) {
    QTest::keyClick(console, key, Qt::ControlModifier);
    EXPECT_EQ(commandsRun(), command) << "console, " << command;
  }
  // The shortcuts have application scope, so they also reach the bar's commands from the status
  // window.
  QWidget* status = theFrmStatus();
  activate(status);
  for (const auto& [key, command] : kShortcuts) {
    QTest::keyClick(status, key, Qt::ControlModifier);
    EXPECT_EQ(commandsRun(), command) << "status window, " << command;
  }
}

TEST_F(ShellMenuTest, ShortcutsDoNothingWhileAModalDialogIsUp) {
  frmMain* console = openConsole();
  activate(console);
  commandsRun();
  QDialog dialog(console);
  std::vector<std::string> ran;
  // dialog.exec blocks until the dialog closes, so the keys are sent from a zero-delay timer that
  // runs inside the dialog's event loop.
  QTimer::singleShot(0, &dialog, [&] {
    for (const auto& [key, command] : kShortcuts) {
      QTest::keyClick(&dialog, key, Qt::ControlModifier);
      ran.push_back(commandsRun());
    }
    QTest::keyClick(&dialog, Qt::Key_Q, Qt::ControlModifier);
    // Quit runs no tracked command, so it is checked through the recorded exit codes.
    ran.push_back(exitCodes.empty() ? "" : "quit");
    dialog.reject();
  });
  dialog.exec();
  // Five empty results: the four commands and Quit were all blocked by the modal dialog.
  EXPECT_EQ(ran, std::vector<std::string>(5, ""));
  // Once the dialog is gone they work again.
  activate(console);
  QTest::keyClick(console, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(commandsRun(), "saveFile");
}

TEST_F(ShellMenuTest, WhileOnlyTheStartWindowExistsOnlyQuitRuns) {
  frmChoice* start = theFrmChoice();
  activate(start);
  EXPECT_FALSE(frmMainExists());
  for (const char* item : {"mnuLoadFile", "mnuSave", "mnuLoadOrgan", "mnuWrite", "mnuMidiSetup", "mnuViewDocs",
                           "mnuAbout"}) {
    // No handlers exist before the console does, so triggering these entries does nothing.
    EXPECT_FALSE(theMnuMain()->hasHandler(item)) << item;
    theMnuMain()->findEntry(item)->trigger();
  }
  // Ctrl+Q is left out here; the next test covers it.
  for (const auto& [key, command] : kShortcuts) QTest::keyClick(start, key, Qt::ControlModifier);
  EXPECT_EQ(commandsRun(), "");
  EXPECT_EQ(manualOpened + aboutShown, 0);
  EXPECT_FALSE(frmMainExists());
  EXPECT_TRUE(exitCodes.empty());
}

TEST_F(ShellMenuTest, QuitBeforeTheConsoleEndsTheRunWithCodeZero) {
  frmChoice* start = theFrmChoice();
  activate(start);
  int code = -1;
  // Ctrl+Q from the start window, inside the application's event loop.
  QTimer::singleShot(0, start, [start] { QTest::keyClick(start, Qt::Key_Q, Qt::ControlModifier); });
  QTimer::singleShot(5000, start, [] { QCoreApplication::exit(99); });  // deadline
  // exec returns the code passed to exit: 0 from Quit, or 99 if the deadline fired first.
  code = QCoreApplication::exec();
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(frmMainExists());
}

TEST_F(ShellMenuTest, QuitWithTheConsoleClosesItAsItsCloseBoxDoes) {
  frmMain* console = openConsole();
  activate(console);
  QTest::keyClick(console, Qt::Key_Q, Qt::ControlModifier);
  // The fixture records the code instead of ending the process.
  EXPECT_EQ(exitCodes, std::vector<int>{0});
  EXPECT_FALSE(console->isVisible());
}

}  // namespace
}  // namespace rvq::test
