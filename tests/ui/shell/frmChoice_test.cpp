// The start window: credits, then the choices; a choice hides the window and
// opens the console with its action; Exit ends the run and writes nothing.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include "model/prefHandler.h"
#include "app/RVQConfig.h"
#include "shell_fixture.h"

namespace rvq::test {
namespace {

// Counts the close events a widget receives.
class CloseCounter : public QObject {
 public:
  // Incremented by eventFilter once for each Close event; the choice test expects it to stay zero,
  // so a choice hides the window without closing it.
  int closes = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) ++closes;
    // Returning false passes the event on, so the window still handles its own close and the
    // counter only watches.
    return false;
  }
};

class ShellStartWindowTest : public ShellTest {
 protected:
  // Which of the window's controls are shown, in creation order.
  static std::vector<bool> shown(frmChoice* w) {
    // The order must match kCredits and kChoices element by element: exit button, wizard panel and
    // label, credits, notice, load panel and label.
    return {w->cmdExit->isVisible(), w->shpWizard->isVisible(), w->lblWizard->isVisible(),
            w->lblCredits->isVisible(), w->lblNotice->isVisible(), w->shpLoad->isVisible(),
            w->lblLoad->isVisible()};
  }
  static QString prefPath() {
    // The file a close would write the preferences to; the Exit test removes it first, so its
    // absence at the end shows nothing was written.
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + "/" + kPrefFileName;
  }
  static std::vector<std::string> listRows(frmChoice* w) {
    std::vector<std::string> rows;
    // Reads the list widget's rows top to bottom so they can be compared with queueRows.
    for (int i = 0; i < w->midiOutQueue->count(); ++i) rows.push_back(w->midiOutQueue->item(i)->text().toStdString());
    return rows;
  }
  static std::vector<std::string> queueRows() {
    // Copies the transmit queue's rows into strings so the two sequences compare directly with
    // EXPECT_EQ.
    return {midiOutQueue().rows().begin(), midiOutQueue().rows().end()};
  }
};

// During the credits only lblCredits and lblNotice are shown; kChoices is the exact complement, so
// one timer firing swaps every control.
const std::vector<bool> kCredits = {false, false, false, true, true, false, false};
const std::vector<bool> kChoices = {true, true, true, false, false, true, true};

TEST_F(ShellStartWindowTest, OpensWithTheCreditsAndTheChoicesHidden) {
  frmChoice* window = theFrmChoice();
  // A second call returns the same pointer, so the window is created once and later calls reuse
  // it.
  EXPECT_EQ(window, theFrmChoice());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->size(), QSize(499, 264));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());  // not resizable
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(window->windowTitle().isEmpty());
  EXPECT_EQ(window->txtAction, "");
  // Exactly one trace, although theFrmChoice was called twice above, shows the form's load step
  // ran only once.
  EXPECT_EQ(std::count(traces.lines.begin(), traces.lines.end(), "form_load of frmChoice"), 1);

  EXPECT_EQ(shown(window), kCredits);
  EXPECT_EQ(window->lblCredits->text(), "RVQConfig\nby Brindlecote\nVersion " + versionText());
  EXPECT_EQ(window->lblCredits->geometry(), QRect(144, 68, 326, 114));  // over the hidden panels
  EXPECT_EQ(window->lblNotice->geometry(), QRect(144, 201, 326, 27));
  EXPECT_FALSE(window->lblNotice->text().isEmpty());
  EXPECT_FALSE(window->lblNotice->text().contains('\n'));
  // A repeating 3000 ms timer; the tests call splashTimer_Action directly instead of waiting for
  // it.
  EXPECT_TRUE(window->splashTimer->isActive());
  EXPECT_EQ(window->splashTimer->interval(), 3000);
  EXPECT_FALSE(window->splashTimer->isSingleShot());

  // The layout of the choices, waiting under the credits.
  EXPECT_EQ(window->shpWizard->geometry(), QRect(138, 68, 223, 55));
  EXPECT_EQ(window->shpLoad->geometry(), QRect(138, 135, 223, 55));
  // Label geometry is relative to its panel, so translating by the panel's position gives window
  // coordinates: lblWizard shifted by shpWizard's (138, 68) must start at (154, 79).
  EXPECT_EQ(window->lblWizard->geometry().translated(window->shpWizard->pos()), QRect(154, 79, 192, 37));
  EXPECT_EQ(window->lblLoad->geometry().translated(window->shpLoad->pos()), QRect(144, 145, 217, 34));
  EXPECT_EQ(window->cmdExit->geometry(), QRect(211, 204, 76, 26));
  EXPECT_EQ(window->lblWizard->text(), "Load Current Settings from the RVQ");
  EXPECT_EQ(window->lblLoad->text(), "Open Previously Saved RVQ Configuration");
  EXPECT_EQ(window->cmdExit->text(), "E&xit");
  // The queue list lies below the window's lower edge.
  EXPECT_GE(window->midiOutQueue->geometry().top(), window->height());
}

TEST_F(ShellStartWindowTest, DuringTheCreditsAPressWhereTheChoicesWillBeDoesNothing) {
  frmChoice* window = theFrmChoice();
  // The three points lie inside shpWizard (y 68 to 123), shpLoad (y 135 to 190) and cmdExit (y 204
  // to 230); hidden widgets take no clicks, so nothing opens.
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(250, 95));
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(250, 160));
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(249, 217));
  EXPECT_FALSE(frmMainExists());
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(exitCodes.empty());
}

TEST_F(ShellStartWindowTest, TheTimerShowsTheChoicesAndLaterFiringsChangeNothing) {
  frmChoice* window = theFrmChoice();
  // Stands in for the first firing of the timer.
  window->splashTimer_Action();
  EXPECT_EQ(shown(window), kChoices);
  EXPECT_TRUE(window->splashTimer->isActive());  // it keeps firing for the run
  // Later firings show the same controls again, so the state stays kChoices.
  window->splashTimer_Action();
  window->splashTimer_Action();
  EXPECT_EQ(shown(window), kChoices);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(frmMainExists());
}

TEST_F(ShellStartWindowTest, AChoiceHidesTheWindowAndOpensTheConsoleWithItsAction) {
  struct Case {
    const char* panel;
    QPoint at;  // in the panel; on the label's text too
    const char* openTrace;
    const char* command;
  };
  // In the wizard case, (111, 27) falls inside lblWizard, which sits at (16, 11) in its panel and
  // is 192 by 37. In the load case, (3, 3) lies above and left of lblLoad at (6, 10), so only the
  // panel is hit.
  const Case cases[] = {
      {"shpWizard", {111, 27}, "RVQ/frmMain/loadOrgan", "loadOrgan"},
      {"shpLoad", {3, 3}, "RVQ/frmMain/loadFile", "loadFile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel);
    frmChoice* window = theFrmChoice();
    CloseCounter counter;
    window->installEventFilter(&counter);
    // The choices must be shown first; while the credits show, the panels are hidden and a press
    // does nothing.
    window->splashTimer_Action();
    // Discards the calls and traces left from setup, so the later commandsRun sees only this
    // press.
    commandsRun();
    bool hiddenWhenTheOperationStarted = false;
    // The hook records whether the window was already hidden when the device dialog came up; only
    // the loadOrgan case checks it.
    fakeUi.onMidiDialog = [&] { hiddenWhenTheOperationStarted = window->isHidden(); };
    auto* panel = window->findChild<QWidget*>(c.panel);
    ASSERT_NE(panel, nullptr);
    // Only the press matters: the choice is made when the button goes down.
    QTest::mousePress(panel, Qt::LeftButton, {}, c.at);

    EXPECT_TRUE(window->isHidden());
    EXPECT_EQ(counter.closes, 0);
    EXPECT_EQ(theFrmChoice(), window);  // the same, hidden instance
    ASSERT_TRUE(frmMainExists());
    EXPECT_TRUE(theFrmMain()->isVisible());
    EXPECT_TRUE(traced(c.openTrace));
    EXPECT_EQ(window->txtAction, "");  // read and cleared by the console
    EXPECT_EQ(commandsRun(), c.command);
    if (std::string(c.command) == "loadOrgan") {
      EXPECT_TRUE(hiddenWhenTheOperationStarted);
    }
    EXPECT_TRUE(exitCodes.empty());
    fakeUi.onMidiDialog = nullptr;

    // Removes the filter, releases the status window, the console and the start window, drops the
    // menu handlers and resets the run, so the next case builds a fresh window.
    window->removeEventFilter(&counter);
    releaseFrmStatusForTests();
    releaseFrmMainForTests();
    releaseFrmChoice();
    theMnuMain()->removeMenuHandlersForTests();
    resetRunForTests({.model = true, .initApp = true});
  }
}

TEST_F(ShellStartWindowTest, TheUserCannotCloseIt) {
  frmChoice* window = theFrmChoice();
  // close() returns false because the window ignores the close event, and it stays visible.
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
}

TEST_F(ShellStartWindowTest, ExitEndsTheRunWithCodeZeroAndWritesNothing) {
  // Removing the file first means its absence at the end proves Exit wrote no preferences.
  QFile::remove(prefPath());
  // A device choice that the console's close would have remembered.
  MIDIinDevice = 1;
  MIDIoutDevice = 2;
  MIDIinDeviceName = "1";
  MIDIoutDeviceName = "2";
  frmChoice* window = theFrmChoice();
  window->splashTimer_Action();
  QTest::mouseClick(window->cmdExit, Qt::LeftButton);
  // The fixture's exit function records codes instead of ending the process, so a single recorded
  // 0 is the run's exit code.
  EXPECT_EQ(exitCodes, std::vector<int>{0});
  EXPECT_FALSE(frmMainExists());
  EXPECT_FALSE(QFile::exists(prefPath()));
  EXPECT_EQ(midiOutQueue().count(), 0);
  // An empty queue and no transport close show Exit sent nothing and closed nothing.
  EXPECT_EQ(fakeTransport.closeCount, 0);
}

TEST_F(ShellStartWindowTest, ExitLeavesTheEventLoopWithCodeZero) {
  // Clearing the fixture's exit function lets Exit take the real path, which has to end
  // QCoreApplication::exec.
  setExitFunction({});
  frmChoice* window = theFrmChoice();
  window->splashTimer_Action();
  QTimer::singleShot(0, window, [window] { QTest::mouseClick(window->cmdExit, Qt::LeftButton); });
  QTimer::singleShot(5000, window, [] { QCoreApplication::exit(99); });  // deadline
  // exec returns the code passed to exit: 0 from the Exit button, or 99 if the deadline fired
  // first.
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_FALSE(frmMainExists());
}

TEST_F(ShellStartWindowTest, TheHiddenListMirrorsTheTransmitQueueForTheRun) {
  midiOutQueue().append("F0 7E 01 06 01 F7");  // queued before the window existed
  frmChoice* window = theFrmChoice();
  // The list already holds the row queued before the window existed, not only rows appended later.
  EXPECT_EQ(listRows(window), queueRows());
  midiOutQueue().append("r");
  midiOutQueue().append("F0 00 20 1C 7F 04 02 01 F7");
  EXPECT_EQ(listRows(window), queueRows());
  // Removing the queue's first row removes it from the list too, leaving the two later rows in
  // order.
  midiOutQueue().takeFirst();
  EXPECT_EQ(listRows(window), (std::vector<std::string>{"r", "F0 00 20 1C 7F 04 02 01 F7"}));
  window->hide();  // as after a choice: the list lives on
  midiOutQueue().append("F0 00 20 1C 01 04 01 20 F7");
  EXPECT_EQ(listRows(window), queueRows());
  midiOutQueue().clear();
  // Clearing the queue empties the list even while the window is hidden.
  EXPECT_EQ(window->midiOutQueue->count(), 0);
}

}  // namespace
}  // namespace rvq::test
