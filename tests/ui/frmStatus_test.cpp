// The status window and the window side of the protocol's UI seam.
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest/QTest>

#include "console_fixture.h"
#include "support/trace_capture.h"
#include "ui/mnuMain.h"
#include "ui/qtUiSeam.h"

namespace rvq::test {
namespace {

class StatusWindowTest : public ConsoleTest {
 protected:
  // The console where a test wants it, then placement is checked against it.
  static QPoint expectedTopLeft() {
    const QRect console = theFrmMain()->contentGeometry();
    // (855 - 395) / 2 = 230; (611 - 186) / 2 - 60 = 152.5, rounded down.
    return console.topLeft() + QPoint(230, 152);
  }
};

TEST_F(StatusWindowTest, DesignedWindow) {
  openConsole();
  frmStatus* status = theFrmStatus();
  EXPECT_EQ(theFrmStatus(), status);
  EXPECT_TRUE(status->isVisible());  // shown when made
  EXPECT_EQ(status->windowTitle(), "Status");
  EXPECT_EQ(status->geometry().size(), QSize(395, 186));
  EXPECT_EQ(status->minimumSize(), status->maximumSize());
  EXPECT_TRUE(status->windowFlags() & Qt::Tool);
  EXPECT_EQ(status->txtStatus->geometry(), QRect(8, 10, 367, 119));
  EXPECT_EQ(status->cmdClose->geometry(), QRect(135, 141, 113, 25));
  EXPECT_EQ(status->cmdClose->text(), "Close");
  EXPECT_EQ(status->cmdClose->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(status->txtStatus->isReadOnly());
  EXPECT_EQ(status->txtStatus->toPlainText(), "");
}

TEST_F(StatusWindowTest, CloseButtonHidesAndKeepsTitleAndText) {
  openConsole();
  frmStatus* status = theFrmStatus();
  status->setWindowTitle("Loading Program Data from RVQ");
  status->setText("Requesting RVQ Configuration..");
  QTest::mouseClick(status->cmdClose, Qt::LeftButton);
  EXPECT_FALSE(status->isVisible());
  status->show();
  EXPECT_EQ(theFrmStatus(), status);
  EXPECT_EQ(status->windowTitle(), "Loading Program Data from RVQ");
  EXPECT_EQ(status->text(), "Requesting RVQ Configuration..");
}

TEST_F(StatusWindowTest, CloseBoxEndsTheWindowAndTheNextUseMakesAFreshOne) {
  openConsole();
  frmStatus* status = theFrmStatus();
  status->setWindowTitle("Writing Program Data to MCU");
  status->setText("old text");
  status->close();
  EXPECT_FALSE(frmStatusExists());  // ended at once, though deleted later
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  theFrmStatus()->setText("new line");
  EXPECT_TRUE(theFrmStatus()->isVisible());
  EXPECT_EQ(theFrmStatus()->windowTitle(), "Status");
  EXPECT_EQ(theFrmStatus()->text(), "new line");
}

TEST_F(StatusWindowTest, PlacesItselfOverTheConsoleOnEveryShowing) {
  frmMain* console = openConsole();
  TraceCapture traces;
  frmStatus* status = theFrmStatus();
  EXPECT_EQ(status->geometry().topLeft(), expectedTopLeft());
  EXPECT_EQ(traces.lines, std::vector<std::string>{"Status window raised"});

  status->hide();
  console->setGeometry(QRect(console->geometry().topLeft() + QPoint(57, 33), console->geometry().size()));
  status->show();
  EXPECT_EQ(status->geometry().topLeft(), expectedTopLeft());
  EXPECT_EQ(traces.lines.size(), 2u);
}

TEST_F(StatusWindowTest, ActivationWhileShownPlacesItAgain) {
  frmMain* console = openConsole();
  frmStatus* status = theFrmStatus();
  QApplication::processEvents();
  status->move(status->pos() + QPoint(100, 100));  // the user drags it away
  console->setGeometry(QRect(console->geometry().topLeft() + QPoint(-20, 15), console->geometry().size()));
  TraceCapture traces;
  console->activateWindow();
  QApplication::processEvents();
  status->activateWindow();
  EXPECT_TRUE(QTest::qWaitFor([&] { return status->geometry().topLeft() == expectedTopLeft(); }, 2000));
  EXPECT_FALSE(traces.lines.empty());
}

TEST_F(StatusWindowTest, AppendKeepsTheNewestLineInView) {
  openConsole();
  frmStatus* status = theFrmStatus();
  std::string text = "line 0";
  for (int i = 1; i < 40; ++i) text += "\nline " + std::to_string(i);
  status->setText(text);
  EXPECT_EQ(status->txtStatus->textCursor().position(), status->txtStatus->document()->characterCount() - 1);
  QPlainTextEdit* field = status->txtStatus;
  EXPECT_GT(field->verticalScrollBar()->value(), 0);  // scrolled away from the first line
  EXPECT_TRUE(field->viewport()->rect().contains(field->cursorRect()));

  // What the user typed stays when another part appends a line.
  status->txtStatus->moveCursor(QTextCursor::End);
  QTest::keyClicks(status->txtStatus, " (typed)");
  status->setText(status->text() + "\nlast");
  EXPECT_NE(status->text().find("line 39 (typed)\nlast"), std::string::npos);
  EXPECT_EQ(field->textCursor().block().text(), "last");
  EXPECT_TRUE(field->viewport()->rect().contains(field->cursorRect()));
}

// ---------------------------------------------------------------- the seam

TEST_F(StatusWindowTest, SeamWritesMakeTheWindowLooksDoNot) {
  openConsole();
  QtUiSeam seam;
  // Never used: looking at it makes no window.
  EXPECT_FALSE(seam.statusVisible());
  EXPECT_EQ(seam.statusText(), "");
  seam.hideStatus();
  EXPECT_FALSE(frmStatusExists());

  seam.setStatusTitle("Loading Program Data from RVQ");
  seam.setStatusText("Requesting RVQ Configuration..");
  seam.showStatus();
  EXPECT_TRUE(seam.statusVisible());
  EXPECT_EQ(theFrmStatus()->windowTitle(), "Loading Program Data from RVQ");
  seam.setStatusText(seam.statusText() + "\nRequesting RVQ Program Data from Manual #1...");
  EXPECT_EQ(seam.statusText(), "Requesting RVQ Configuration..\nRequesting RVQ Program Data from Manual #1...");
  seam.hideStatus();
  EXPECT_FALSE(seam.statusVisible());
  EXPECT_EQ(seam.statusText(), "Requesting RVQ Configuration..\nRequesting RVQ Program Data from Manual #1...");
}

TEST_F(StatusWindowTest, WindowClosedByTheUserDoesNotPopBackUp) {
  openConsole();
  QtUiSeam seam;
  seam.setStatusText("Loading...");
  seam.showStatus();
  theFrmStatus()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The sequencer looks whether the user dismissed it, and hides it.
  EXPECT_FALSE(seam.statusVisible());
  seam.hideStatus();
  EXPECT_FALSE(frmStatusExists());

  // The next operation writes to it again: a fresh window with only the new text.
  seam.setStatusText("Requesting Configuration..");
  EXPECT_TRUE(seam.statusVisible());
  EXPECT_EQ(theFrmStatus()->windowTitle(), "Status");
  EXPECT_EQ(seam.statusText(), "Requesting Configuration..");
}

TEST_F(StatusWindowTest, SeamReachesTheConsole) {
  frmMain* console = openConsole();
  QtUiSeam seam;
  console->shaInstructions->setVisible(true);  // as if shown; nothing in the tool does
  seam.hideInstructions();
  EXPECT_TRUE(console->shaInstructions->isHidden());
  EXPECT_TRUE(console->lblInstructions->isHidden());
  numKeyboards = 2;
  seam.showManuals();
  EXPECT_FALSE(console->recPistons[1]->isHidden());
  EXPECT_TRUE(console->recPistons[2]->isHidden());
}

std::vector<QMessageBox*> shownBoxes() {
  std::vector<QMessageBox*> boxes;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) boxes.push_back(box);
  return boxes;
}

// The conversion box is shown from inside a tick: it must not hold the tick
// (and the load) in a modal loop, keep the menus from the user, or pile up.
TEST_F(StatusWindowTest, ConversionBoxNeitherBlocksNorPilesUp) {
  openConsole();
  QtUiSeam seam;
  TraceCapture trace;
  bool heldInABox = false;
  // Were the box modal, this would find it and end its loop.
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      heldInABox = true;
      box->accept();
    }
  });
  seam.reportConversionError("Error in conversion at pos3: 00 05 f8 06 ");
  EXPECT_FALSE(heldInABox);
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  auto boxes = shownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]->text(), "Error in conversion at pos3: 00 05 f8 06 ");

  // A second error while the first box shows: a trace line, no second box.
  seam.reportConversionError("Error in conversion at pos1: 80 ");
  EXPECT_EQ(shownBoxes().size(), 1u);
  EXPECT_EQ(trace.lines, std::vector<std::string>{"Error in conversion at pos1: 80 "});

  // Quit works while the box shows.
  theMnuMain()->findEntry("FileQuit")->trigger();
  EXPECT_EQ(exitCodes, std::vector<int>{0});

  // Once dismissed, a later error may show its box again.
  for (QMessageBox* box : shownBoxes()) box->accept();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  seam.reportConversionError("Error in conversion at pos2: 00 90 ");
  boxes = shownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]->text(), "Error in conversion at pos2: 00 90 ");
  boxes[0]->accept();
}

}  // namespace
}  // namespace rvq::test
