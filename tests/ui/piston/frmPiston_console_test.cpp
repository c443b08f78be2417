// The piston dialog with the real console: opened from a piston button,
// placed on the console and the piston's rail, Return / Escape, and the
// button's look after Save.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "model/modMcuGlobals.h"
#include "model/optionTables.h"
#include "trace_capture.h"
#include "ui/frmMain.h"
#include "ui/piston/frmPiston.h"

namespace rvq {
namespace {

using Dialog = class rvq::frmPiston;

// Sets the four main fields and the program flag only; the other bank-select fields keep whatever
// a default pistonInfo holds.
pistonInfo pistonOf(int group, int type, int channel, int program, bool programFlag = false) {
  pistonInfo p;
  p.setFunctionGroup(group);
  p.setFunctionType(type);
  p.setMidiChannel(channel);
  p.setProgramNumber(program);
  p.bankSelProgramFlag = programFlag;
  return p;
}

// Drives the application's single console and single piston dialog rather than fresh instances, so
// every test must leave the dialog hidden, and pistonArray, which is global, is reset before each
// test.
class PistonConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console = theFrmMain();
    console->move(40, 30);
    // Lets the move take effect before any test reads the console's geometry.
    QApplication::processEvents();
    // Every record goes back to the default, so records written by an earlier test cannot show up
    // in this one.
    pistonArray.fill(pistonInfo{});
    dlg = theFrmPiston();
    // The dialog is shared with earlier tests, which may have left it shown; each press expects to
    // find it hidden.
    dlg->hide();
  }
  // Hidden again so the next test, which uses the same dialog, starts from the same state.
  void TearDown() override { dlg->hide(); }

  // A press on the console's piston button n; `inside` runs while the dialog is up.
  void pressPiston(int n, std::function<void()> inside) {
    // Stays false unless the timer fired while the press was still running, which is how the test
    // learns that the press really opened the dialog.
    bool ran = false;
    // The press does not return until the dialog closes, so the checks run from a zero-delay timer
    // that fires inside the dialog's own event loop; hiding it afterwards is what lets the press
    // return.
    QTimer::singleShot(0, [&] {
      ran = true;
      EXPECT_TRUE(dlg->isVisible());
      inside();
      if (dlg->isVisible()) dlg->hide();  // never leave the test hanging in exec
    });
    console->cmdPiston_MouseDown(*console->cmdPiston[static_cast<std::size_t>(n)], 0, 0);
    // After the press returns, the checks must have run and the dialog must be closed, whether or
    // not the checks closed it.
    EXPECT_TRUE(ran);
    EXPECT_FALSE(dlg->isVisible());
  }
  // Placement is measured from the top-left of the console's content area, not from its frame.
  QPoint consoleOrigin() const { return console->contentGeometry().topLeft(); }

  frmMain* console = nullptr;
  Dialog* dlg = nullptr;
};

TEST_F(PistonConsoleTest, PlacedCentredOnTheConsoleAndOnThePistonsRail) {
  struct Case {
    int gp;
    int dy;  // from the console's top edge, with the dialog 191 high
  };
  // Rail tops 113, 225, 333, 442, 545; 37 high: top + (37 - 191) / 2.
  const Case cases[] = {{0, 36}, {19, 36}, {20, 148}, {47, 256}, {60, 365}, {79, 365}, {99, 468}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gp);
    pressPiston(c.gp, [&] {
      const QPoint o = consoleOrigin();
      // The x offset 177 is the same on every rail; the size is 501 x 191 because every reset
      // record opens at the small height.
      EXPECT_EQ(dlg->geometry(), QRect(o.x() + 177, o.y() + c.dy, 501, 191));
      // The same placement read from the rail widget itself: 77 is (191 - 37) / 2, half the
      // difference of the two heights.
      EXPECT_EQ(dlg->geometry().top() - o.y(),
                console->recPistons[static_cast<std::size_t>(c.gp / 20)]->geometry().top() - 77);
    });
  }
}

TEST_F(PistonConsoleTest, HeightChangeAfterPlacementDoesNotPlaceAgain) {
  // Group 9 is Bank Select, whose taller panel makes the window 269 high; pistons 40 and 41 are
  // both on rail 2, top 333.
  pistonArray[40] = pistonOf(9, 0, 1, 1);
  pistonArray[41] = pistonOf(1, 0, 1, 0);
  // A Bank Select piston after another group: centred while 191 high, then grows.
  pressPiston(40, [&] {
    const QPoint o = consoleOrigin();
    // Top 256 is 333 - 77, the place for a 191-high window, although the window has since grown to
    // 269.
    EXPECT_EQ(dlg->geometry(), QRect(o.x() + 177, o.y() + 256, 501, 269));
  });
  // The reverse: centred while 269 high, then shrinks.
  pressPiston(41, [&] {
    const QPoint o = consoleOrigin();
    // Top 217 is 333 + (37 - 269) / 2 = 333 - 116, centred for the 269 height left over from
    // piston 40, after which the window shrinks to 191 without moving.
    EXPECT_EQ(dlg->geometry(), QRect(o.x() + 177, o.y() + 217, 501, 191));
  });
}

TEST_F(PistonConsoleTest, HeadingAndNoteFollowThePistonsPlaceOnItsRail) {
  struct Case {
    int gp;
    const char* heading;
    const char* note;  // nullptr: hidden
  };
  // The heading counts from 1: piston gp % 20 + 1 on manual gp / 20 + 1, so gp 47 is piston 8 on
  // manual 3; the note appears only for the first and last piston of a rail.
  const Case cases[] = {
      {0, "Piston #1 on Manual #1", "Usually the SET piston"},
      {19, "Piston #20 on Manual #1", "Usually the General Cancel"},
      {20, "Piston #1 on Manual #2", "Usually the SET piston"},
      {5, "Piston #6 on Manual #1", nullptr},
      {39, "Piston #20 on Manual #2", "Usually the General Cancel"},
      {47, "Piston #8 on Manual #3", nullptr},
      {59, "Piston #20 on Manual #3", "Usually the General Cancel"},
      {79, "Piston #20 on Manual #4", "Usually the General Cancel"},
      {99, "Piston #20 on Manual #5", "Usually the General Cancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gp);
    test::TraceCapture capture;
    pressPiston(c.gp, [&] {
      // Several rounds of events let any activation that follows the showing arrive before the
      // trace lines are counted.
      for (int i = 0; i < 5; ++i) QApplication::processEvents();
      // The showing and the activation that may follow it load the record once.
      EXPECT_EQ(std::count(capture.lines.begin(), capture.lines.end(), "Restoring piston #:" + std::to_string(c.gp)), 1);
      // The three fields split gp the same way the heading does.
      EXPECT_EQ(dlg->globalpiston, c.gp);
      EXPECT_EQ(dlg->piston, c.gp % 20);
      EXPECT_EQ(dlg->manual, c.gp / 20);
      EXPECT_EQ(dlg->lblPiston->text(), c.heading);
      EXPECT_EQ(dlg->txtNote->isVisible(), c.note != nullptr);
      if (c.note) {
        EXPECT_EQ(dlg->txtNote->text(), c.note);
      }
    });
  }
}

TEST_F(PistonConsoleTest, ReturnSavesFromAnyControlAndEscapeCancels) {
  pistonArray[7] = pistonOf(3, 1, 5, 0);
  // Return with the focus on Cancel still saves.
  pressPiston(7, [&] {
    // Rows of cboFunction are numbered like the groups, so row 2 is saved as group 2.
    dlg->cboFunction->setCurrentIndex(2);
    dlg->cmdCancel->setFocus();
    QTest::keyClick(dlg->cmdCancel, Qt::Key_Return);
  });
  EXPECT_EQ(pistonArray[7].functionGroup(), 2);
  // Accepted is how the console learns that Save, not Cancel, closed the dialog.
  EXPECT_EQ(dlg->result(), QDialog::Accepted);

  // Return from a list.
  pressPiston(7, [&] {
    dlg->cboFunction->setCurrentIndex(3);
    QTest::keyClick(dlg->cboFunction, Qt::Key_Return);
  });
  EXPECT_EQ(pistonArray[7].functionGroup(), 3);

  // Escape, from the dialog or from one of its lists, is Cancel.
  const std::string tip = console->cmdPiston[7]->toolTip().toStdString();
  pressPiston(7, [&] {
    // Row 13 changes the group only in the controls; the record below still holds group 3.
    dlg->cboFunction->setCurrentIndex(13);
    QTest::keyClick(dlg->cboType(3), Qt::Key_Escape);
  });
  EXPECT_EQ(pistonArray[7].functionGroup(), 3);
  EXPECT_EQ(console->cmdPiston[7]->toolTip().toStdString(), tip);
  EXPECT_EQ(dlg->result(), QDialog::Rejected);
  pressPiston(7, [&] {
    dlg->cboFunction->setCurrentIndex(13);
    // Closing the window is handled like Cancel, so the record keeps group 3.
    dlg->close();  // the window manager's close
  });
  EXPECT_EQ(pistonArray[7].functionGroup(), 3);
}

// Each case loads a record into piston 62, makes any choices, clicks Save, then reads the console
// button: its checked state and tooltip show what the saved record now does.
TEST_F(PistonConsoleTest, SaveRefreshesThePistonsButton) {
  struct Case {
    const char* name;
    pistonInfo record;
    std::function<void()> choose;
    bool pressed;
    const char* tip;
  };
  const std::vector<Case> cases = {
      {"program change 5 on channel 10", pistonOf(0, 0, 0, 0),
       [&] {
         dlg->cboFunction->setCurrentIndex(7);
         // Row 123 of the 128-to-1 program list is 128 - 123 = 5.
         dlg->cboProgramChange(7)->setCurrentIndex(123);
         // Row 6 of the 16-to-1 channel list is 16 - 6 = 10.
         dlg->cboMidiChannel(7)->setCurrentIndex(6);
       },
       true, "Program Change #5 on MIDI Channel 10"},
      {"OSTREL CASE 16 NUM 7", pistonOf(0, 0, 0, 0),
       [&] {
         dlg->cboFunction->setCurrentIndex(14);
         dlg->cboType(14)->setCurrentIndex(16);
         dlg->cboMidiChannel(14)->setCurrentIndex(7);
       },
       true, "OSTREL Piston with CASE=16 and NUM=7"},
      {"all notes off on all channels", pistonOf(13, 0, 4, 0, true), [] {}, true, "All Notes Off on ALL MIDI Channels"},
      {"note on 60", pistonOf(12, 0, 2, 61), [] {}, true, "Note On/Off #61 on MIDI Channel 2"},
      {"unassigned", pistonOf(4, 3, 2, 0), [&] { dlg->cboFunction->setCurrentIndex(0); }, false, ""},
      {"stop control kept", pistonOf(99, 76, 3, 76), [] {}, true, ""},
  };
  // One button is reused for every case; each case overwrites the record first.
  const int gp = 62;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pistonArray[gp] = c.record;
    pressPiston(gp, [&] {
      c.choose();
      QTest::mouseClick(dlg->cmdOK, Qt::LeftButton);
    });
    EXPECT_EQ(console->cmdPiston[gp]->isChecked(), c.pressed);
    EXPECT_EQ(console->cmdPiston[gp]->toolTip().toStdString(), c.tip);
  }
  // After the last case the record is still group 99 type 76, kept by a Save that had no group row
  // to read.
  EXPECT_EQ(pistonArray[gp].functionGroup(), 99);
  EXPECT_EQ(pistonArray[gp].functionType(), 76);
}

TEST_F(PistonConsoleTest, SwitchingAwayAndBackReloadsTheRecord) {
  pistonArray[33] = pistonOf(2, 1, 9, 0);
  // Another window the user switches to; a modal dialog would block it, as it
  // does not block other applications.
  QWidget other;
  other.setGeometry(900, 700, 100, 100);
  // A modal dialog would block activating the other window, so modality is lifted here and put
  // back at the end, since the dialog is shared.
  dlg->setWindowModality(Qt::NonModal);
  dlg->setPistonNumber(33);
  dlg->show();
  dlg->activateWindow();
  // Platforms that never activate windows, such as headless ones, skip the test rather than fail
  // it.
  if (!QTest::qWaitForWindowActive(dlg, 2000)) GTEST_SKIP() << "no window activation on this platform";
  dlg->cboFunction->setCurrentIndex(8);
  other.show();
  other.activateWindow();
  if (!QTest::qWaitForWindowActive(&other, 2000)) GTEST_SKIP() << "no window activation on this platform";
  // Losing activation does not reload the record, so the edit to row 8 stands.
  EXPECT_EQ(dlg->cboFunction->currentIndex(), 8) << "losing the focus changes nothing";
  dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg, 2000));
  // Activating the dialog again reloads piston 33's record, group 2 type 1, and throws the edit
  // away.
  EXPECT_EQ(dlg->cboFunction->currentIndex(), 2);
  EXPECT_EQ(dlg->cboType(2)->currentIndex(), 1);
  dlg->hide();
  dlg->setModal(true);
}

}  // namespace
}  // namespace rvq
