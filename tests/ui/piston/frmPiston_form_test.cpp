// The piston dialog's face, its lists and its panel switch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/modMcuGlobals.h"
#include "model/optionTables.h"
#include "trace_capture.h"
#include "ui/piston/frmPiston.h"
#include "ui/piston/pistonConsole.h"

namespace rvq {
namespace {

using Dialog = class rvq::frmPiston;

// Each test gets its own dialog, not the application's shared one; the model is reset and the
// option tables built before the dialog exists, because opening fills its lists from those tables.
class PistonFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetModelForTests();
    buildOptionTables();
    // The hooks take the console's place: the first reports a fixed 855 x 611 area at (100, 50),
    // the second is left null, and the third ignores the piston number it is given.
    pistonConsole::setHooks({[] { return QRect(100, 50, 855, 611); }, nullptr, [](int) {}});
    dlg = std::make_unique<Dialog>();
    {
      // The capture lives only across Event_Open, so openTrace holds exactly the lines written
      // while the lists are filled.
      test::TraceCapture capture;
      dlg->Event_Open();
      openTrace = capture.lines;
    }
  }
  void TearDown() override {
    dlg.reset();
    // Empty hooks, so no later test calls into lambdas set up for this one.
    pistonConsole::setHooks({});
  }

  QStringList rows(QComboBox* list) const {
    QStringList texts;
    // The texts of every row, in list order, for comparing a whole list at once.
    for (int r = 0; r < list->count(); ++r) texts << list->itemText(r);
    return texts;
  }
  // cboFunction's rows are numbered like the groups, so row g selects group g.
  void chooseGroup(int g) { dlg->cboFunction->setCurrentIndex(g); }
  // The one visible panel among 0..14 and 99, or -2 for none.
  int visiblePanel() const {
    // Uses isHidden rather than isVisible so the answer holds while the dialog itself is not
    // shown; -2 stays clear of every group number and of -1.
    int shown = -2;
    for (const auto& [g, panel] : dlg->shaInstructions.elements()) {
      if (!panel->isHidden()) {
        // A second shown panel fails the test, since a switch must hide all but one.
        EXPECT_EQ(shown, -2) << "two panels visible";
        shown = g;
      }
    }
    return shown;
  }

  std::unique_ptr<Dialog> dlg;
  std::vector<std::string> openTrace;
};

// ---------------------------------------------------------------------------
// Layout: positions typed in from the design tables.

struct Box {
  const char* name;
  // Fetches the control from whatever dialog it is given, so one table serves any instance.
  std::function<QWidget*(Dialog&)> control;
  QRect geometry;
};

TEST_F(PistonFormTest, FixedControlsAndWindowAsDesigned) {
  const std::vector<Box> boxes = {
      {"lblPiston", [](Dialog& d) { return d.lblPiston; }, QRect(20, 8, 260, 16)},
      {"lblFunction", [](Dialog& d) { return d.lblFunction; }, QRect(20, 28, 278, 18)},
      {"cboFunction", [](Dialog& d) { return d.cboFunction; }, QRect(292, 26, 161, 21)},
      {"txtPistonNumber", [](Dialog& d) { return d.txtPistonNumber; }, QRect(461, 24, 105, 19)},
      {"txtNote", [](Dialog& d) { return d.txtNote; }, QRect(296, 49, 181, 18)},
      {"cmdOK", [](Dialog& d) { return d.cmdOK; }, QRect(168, 154, 76, 26)},
      {"cmdCancel", [](Dialog& d) { return d.cmdCancel; }, QRect(256, 154, 76, 26)},
  };
  for (const Box& b : boxes) {
    // Each fixed control must exist, belong to the dialog itself rather than a panel, and sit at
    // its designed place.
    QWidget* w = b.control(*dlg);
    ASSERT_NE(w, nullptr) << b.name;
    EXPECT_EQ(w->parentWidget(), dlg.get()) << b.name;
    EXPECT_EQ(w->geometry(), b.geometry) << b.name;
  }
  EXPECT_EQ(dlg->size(), QSize(501, 191));
  // Equal minimum and maximum sizes are what keep the window from being resized.
  EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize()) << "not resizable";
  EXPECT_EQ(dlg->palette().color(QPalette::Window), QColor("#85BFFF"));
  EXPECT_TRUE(dlg->windowTitle().isEmpty());
  // No close button, and no minimise or maximise buttons, in the title bar.
  EXPECT_FALSE(dlg->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(dlg->windowFlags() & Qt::WindowMinMaxButtonsHint);
  EXPECT_TRUE(dlg->isModal());

  EXPECT_EQ(dlg->lblFunction->text(), "What do you want this piston to do?");
  EXPECT_EQ(dlg->lblPiston->text(), "Thumb piston location:");
  EXPECT_TRUE(dlg->lblPiston->font().bold());
  EXPECT_TRUE(dlg->lblPiston->font().underline());
  EXPECT_EQ(dlg->lblPiston->font().pixelSize(), 13);
  EXPECT_TRUE(dlg->txtNote->font().italic());
  EXPECT_EQ(dlg->txtNote->palette().color(QPalette::WindowText), QColor("#2A53A3"));
  EXPECT_TRUE(dlg->txtPistonNumber->isHidden());
  EXPECT_TRUE(dlg->txtNote->isHidden());
  EXPECT_EQ(dlg->cmdOK->text(), "Save");
  EXPECT_EQ(dlg->cmdCancel->text(), "Cancel");
  // Save is the default button and Cancel is not auto-default, so Return saves even when Cancel
  // has the focus.
  EXPECT_TRUE(dlg->cmdOK->isDefault());
  EXPECT_FALSE(dlg->cmdCancel->autoDefault());
}

TEST_F(PistonFormTest, PanelsDesignedOutsideTheWindowExceptTheAnchor) {
  const std::vector<std::pair<int, QRect>> panels = {
      {0, QRect(20, 69, 461, 73)},    {1, QRect(0, 209, 461, 73)},   {2, QRect(0, 285, 461, 73)},
      {3, QRect(0, 361, 461, 73)},    {4, QRect(0, 437, 461, 73)},   {5, QRect(0, 513, 461, 73)},
      {6, QRect(519, 209, 461, 73)},  {7, QRect(519, 285, 461, 73)}, {8, QRect(519, 361, 461, 73)},
      {9, QRect(519, 437, 461, 148)}, {10, QRect(0, 676, 461, 73)},  {11, QRect(0, 755, 461, 73)},
      {12, QRect(0, 833, 461, 73)},   {13, QRect(0, 919, 461, 73)},  {14, QRect(519, 909, 461, 73)},
      {99, QRect(0, 597, 461, 73)},
  };
  // A fresh window, before its lists are filled (filling shows panel 14 at the anchor).
  Dialog fresh;
  // Sixteen panels: groups 0 to 14 plus 99.
  ASSERT_EQ(fresh.shaInstructions.elements().size(), panels.size());
  // Only panel 0 is designed at the anchor (20, 69); every other panel lies below or to the right
  // of the 501 x 191 window and is hidden.
  for (const auto& [g, rect] : panels) {
    ASSERT_NE(fresh.shaInstructions(g), nullptr) << g;
    EXPECT_EQ(fresh.shaInstructions(g)->geometry(), rect) << "panel " << g;
    EXPECT_TRUE(fresh.shaInstructions(g)->isHidden()) << "panel " << g;
  }
  // Asking for a group with no panel gives null rather than failing.
  EXPECT_EQ(fresh.shaInstructions(15), nullptr);
  // Group 8 has no program-change list; only the number panels 7, 10 and 12 carry one.
  EXPECT_EQ(fresh.cboProgramChange(8), nullptr);
}

// One control on one panel, its designed place, whether it shows, and the label text to check, if
// any.
struct PanelBox {
  int panel;
  const char* name;
  std::function<QWidget*(Dialog&)> control;
  QRect geometry;  // relative to the panel
  bool shows;      // visible while its panel is shown
  const char* text;
};

// Builds the expected layout of every panel's controls, in coordinates relative to the panel.
std::vector<PanelBox> panelBoxes() {
  std::vector<PanelBox> boxes;
  // The eleven groups that share one layout: question label, list at (272, 14), then channel label
  // and channel list; width is that of the question label.
  const struct {
    int g;
    const char* question;
    int width;
  } standard[] = {
      {1, "What type of Ahlborn Coupler?", 238},
      {2, "What type of Ahlborn Tremulant?", 238},
      {3, "What type of Ahlborn Cancel?", 238},
      {4, "Which Ahlborn General?", 173},
      {5, "You have chosen an Ahlborn SET function...", 411},
      {6, "You have chosen an Ahlborn SFZ function...", 411},
      {7, "Which Program Change number?", 242},
      {8, "What type of VARNU function?", 238},
      {10, "TZ-620 Tremulant value?", 415},
      {11, "You have chosen a TZ-620 Cancel function...", 415},
      {12, "Which Note number?", 220},
  };
  for (const auto& s : standard) {
    const int g = s.g;
    // Number panels put their program-change list where the others have their type list; their own
    // type list is a small hidden one, added further down.
    const bool numberPanel = g == 7 || g == 10 || g == 12;
    // Group 6's question sits one pixel lower than the rest.
    boxes.push_back({g, "lblType", [g](Dialog& d) { return d.lblType(g); }, QRect(18, g == 6 ? 16 : 15, s.width, 18),
                     true, s.question});
    if (numberPanel) {
      boxes.push_back({g, "cboProgramChange", [g](Dialog& d) { return d.cboProgramChange(g); },
                       QRect(272, 14, 161, 21), true, nullptr});
    } else {
      // One-row type lists (5, 6, 11) are hidden by the filling.
      boxes.push_back({g, "cboType", [g](Dialog& d) { return d.cboType(g); }, QRect(272, 14, 161, 21),
                       g != 5 && g != 6 && g != 11, nullptr});
    }
    // Group 11 keeps its channel label and list, but both stay hidden, and its channel list sits
    // one pixel lower.
    boxes.push_back({g, "lblMidiChannel", [g](Dialog& d) { return d.lblMidiChannel(g); }, QRect(18, 40, 247, 18),
                     g != 11, "On which MIDI Channel?"});
    boxes.push_back({g, "cboMidiChannel", [g](Dialog& d) { return d.cboMidiChannel(g); },
                     QRect(272, g == 11 ? 40 : 39, 161, 21), g != 11, nullptr});
  }
  // The hidden type lists of the three number panels each end at x 461, the panel's right edge:
  // 437 + 24, 439 + 22, 441 + 20.
  boxes.push_back({7, "cboType", [](Dialog& d) { return d.cboType(7); }, QRect(437, 37, 24, 21), false, nullptr});
  boxes.push_back({10, "cboType", [](Dialog& d) { return d.cboType(10); }, QRect(439, 37, 22, 21), false, nullptr});
  boxes.push_back({12, "cboType", [](Dialog& d) { return d.cboType(12); }, QRect(441, 37, 20, 21), false, nullptr});

  // Bank Select.
  boxes.push_back({9, "lblType", [](Dialog& d) { return d.lblType(9); }, QRect(18, 15, 433, 18), true,
                   "You have chosen to send a Bank Select message..."});
  // Bank Select rows step by 25 pixels, at 40, 65 and 90 with the channel at 115, which is why its
  // panel is 148 high instead of 73.
  boxes.push_back({9, "lblBankSel0", [](Dialog& d) { return d.lblBankSel(0); }, QRect(18, 40, 247, 21), true,
                   "Send Bank Select MSB (0-127)?"});
  boxes.push_back({9, "chkBankSel0", [](Dialog& d) { return d.chkBankSel(0); }, QRect(272, 39, 20, 21), true, nullptr});
  boxes.push_back({9, "cboBankSel0", [](Dialog& d) { return d.cboBankSel(0); }, QRect(293, 39, 140, 21), true, nullptr});
  boxes.push_back({9, "lblBankSel1", [](Dialog& d) { return d.lblBankSel(1); }, QRect(18, 65, 219, 21), true,
                   "Send Bank Select LSB (0-127)?"});
  boxes.push_back({9, "chkBankSel1", [](Dialog& d) { return d.chkBankSel(1); }, QRect(272, 64, 18, 21), true, nullptr});
  boxes.push_back({9, "cboBankSel1", [](Dialog& d) { return d.cboBankSel(1); }, QRect(293, 64, 140, 21), true, nullptr});
  boxes.push_back({9, "lblBankSel2", [](Dialog& d) { return d.lblBankSel(2); }, QRect(18, 90, 242, 21), true,
                   "Include a Program Change message?"});
  boxes.push_back({9, "chkBankSel2", [](Dialog& d) { return d.chkBankSel(2); }, QRect(272, 89, 18, 21), true, nullptr});
  boxes.push_back({9, "cboBankSel2", [](Dialog& d) { return d.cboBankSel(2); }, QRect(293, 89, 140, 21), true, nullptr});
  boxes.push_back({9, "lblMidiChannel", [](Dialog& d) { return d.lblMidiChannel(9); }, QRect(18, 115, 168, 18), true,
                   "On which MIDI Channel?"});
  boxes.push_back({9, "cboMidiChannel", [](Dialog& d) { return d.cboMidiChannel(9); }, QRect(293, 114, 140, 21), true,
                   nullptr});
  boxes.push_back({9, "cboType", [](Dialog& d) { return d.cboType(9); }, QRect(437, 112, 22, 21), false, nullptr});

  // All Notes Off.
  boxes.push_back({13, "lblType", [](Dialog& d) { return d.lblType(13); }, QRect(18, 15, 411, 18), true,
                   "You have chosen to send a MIDI All Notes Off message..."});
  // All Notes Off's type list has one row and stays hidden.
  boxes.push_back({13, "cboType", [](Dialog& d) { return d.cboType(13); }, QRect(410, 13, 23, 21), false, nullptr});
  boxes.push_back({13, "lblMidiChannel", [](Dialog& d) { return d.lblMidiChannel(13); }, QRect(18, 40, 247, 18), true,
                   "On which MIDI Channel?"});
  boxes.push_back({13, "chkMidiChannel", [](Dialog& d) { return d.chkMidiChannel(13); }, QRect(272, 39, 20, 21), true,
                   nullptr});
  // The "All" text sits just right of its box, and the channel list starts after it at 327.
  boxes.push_back({13, "lblMidiChannel2", [](Dialog& d) { return d.lblMidiChannel2(13); }, QRect(293, 40, 52, 18),
                   true, "All"});
  boxes.push_back({13, "cboMidiChannel", [](Dialog& d) { return d.cboMidiChannel(13); }, QRect(327, 39, 106, 21),
                   true, nullptr});

  // OSTREL Piston.
  boxes.push_back({14, "lblType", [](Dialog& d) { return d.lblType(14); }, QRect(18, 15, 415, 18), true,
                   "OSTREL function?  CASE ="});
  // OSTREL's CASE list stands beside its question and the NUM list beneath it, both starting at
  // 188.
  boxes.push_back({14, "cboType", [](Dialog& d) { return d.cboType(14); }, QRect(188, 14, 245, 21), true, nullptr});
  boxes.push_back({14, "lblMidiChannel", [](Dialog& d) { return d.lblMidiChannel(14); }, QRect(142, 40, 48, 18), true,
                   "NUM ="});
  boxes.push_back({14, "cboMidiChannel", [](Dialog& d) { return d.cboMidiChannel(14); }, QRect(188, 39, 245, 21), true,
                   nullptr});
  return boxes;
}

// For each control, choosing its group moves that panel from its design place to the anchor, so
// the control's position in the window is its panel offset plus (20, 69).
TEST_F(PistonFormTest, EachPanelShowsItsControlsAtTheirOffsetsFromTheAnchor) {
  dlg->show();
  for (const PanelBox& b : panelBoxes()) {
    SCOPED_TRACE(testing::Message() << "panel " << b.panel << " " << b.name);
    chooseGroup(b.panel);
    QWidget* panel = dlg->shaInstructions(b.panel);
    // Bank Select's panel is 148 high; every other panel is 73.
    EXPECT_EQ(panel->geometry(), QRect(20, 69, 461, b.panel == 9 ? 148 : 73));
    EXPECT_TRUE(panel->isVisible());
    QWidget* w = b.control(*dlg);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), panel);
    EXPECT_EQ(w->geometry(), b.geometry);
    EXPECT_EQ(w->mapTo(dlg.get(), QPoint(0, 0)), b.geometry.topLeft() + QPoint(20, 69));
    // A control with shows false must stay hidden inside a panel that is shown.
    EXPECT_EQ(w->isVisible(), b.shows);
    if (b.text) {
      auto* label = qobject_cast<QLabel*>(w);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text(), b.text);
      // The box holds its text on one line, with the font actually used here.
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    }
  }
  // Every visible list of a panel ends at the right edge of cboFunction.
  chooseGroup(1);
  // cboType(1) starts at 20 + 272 = 292 and is 161 wide, so it ends at 453, one past cboFunction's
  // right edge at 292 + 161 - 1 = 452.
  EXPECT_EQ(dlg->cboType(1)->mapTo(dlg.get(), QPoint(0, 0)).x() + dlg->cboType(1)->width(),
            dlg->cboFunction->geometry().right() + 1);
  // Group 6 at the anchor: question at (38, 85), channel list at (292, 108).
  chooseGroup(6);
  // The question is at 18 + 20 and 16 + 69; the channel list is at 272 + 20 and 39 + 69.
  EXPECT_EQ(dlg->lblType(6)->mapTo(dlg.get(), QPoint(0, 0)), QPoint(38, 85));
  EXPECT_EQ(dlg->cboMidiChannel(6)->mapTo(dlg.get(), QPoint(0, 0)), QPoint(292, 108));
  dlg->hide();
}

TEST_F(PistonFormTest, PanelsZeroAndNinetyNineAndTheirControlsNeverShow) {
  dlg->show();
  // Group 0 selects no panel, and no group selects panel 99, so neither ever shows.
  for (int g = 0; g <= 14; ++g) {
    chooseGroup(g);
    EXPECT_FALSE(dlg->shaInstructions(0)->isVisible());
    EXPECT_FALSE(dlg->shaInstructions(99)->isVisible());
  }
  // Their labels and lists still exist with their text, even though they are never shown.
  EXPECT_EQ(dlg->lblType(99)->text(), "TZ-620 Stop Control:");
  EXPECT_EQ(dlg->lblType(0)->text(), "This one isn't being used -- for unassigned");
  EXPECT_NE(dlg->cboType2(99), nullptr);
  // The piston number field stays hidden whatever group is chosen.
  EXPECT_FALSE(dlg->txtPistonNumber->isVisible());
  dlg->hide();
}

// ---------------------------------------------------------------------------
// Lists, filled once when the window opens.

TEST_F(PistonFormTest, OpeningWritesOneTraceLinePerGroupAndShowsOstrel) {
  // Opening writes one line per group 0 to 14 and none for 99, and leaves OSTREL selected with
  // panel 14 shown at the small height.
  std::vector<std::string> expected;
  for (int g = 0; g <= 14; ++g) expected.push_back(" Initializing Piston Form: Control #" + std::to_string(g));
  EXPECT_EQ(openTrace, expected);
  EXPECT_EQ(dlg->cboFunction->count(), 15);
  EXPECT_EQ(dlg->cboFunction->currentIndex(), 14);
  EXPECT_EQ(dlg->cboFunction->currentText(), "OSTREL Piston");
  EXPECT_EQ(dlg->cboFunction->itemText(0), "Unassigned");
  EXPECT_EQ(visiblePanel(), 14);
  EXPECT_EQ(dlg->height(), 191);
  // lastmenutype names the NUM list group 14 now holds; 5 is the one in use after opening, with
  // CASE row 0 selected.
  EXPECT_EQ(dlg->lastmenutype(), 5);
}

TEST_F(PistonFormTest, TypeListsHoldTheirGroupsRowsAndOneRowListsAreHidden) {
  // Row counts per group; group 0's type list is empty, hence its current row of -1 below.
  const int counts[15] = {0, 6, 3, 4, 30, 1, 1, 3, 56, 1, 1, 1, 1, 1, 50};
  for (int g = 0; g <= 14; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(dlg->cboType(g)->count(), counts[g]);
    EXPECT_EQ(dlg->cboType(g)->currentIndex(), g == 0 ? -1 : 0);
    // Hidden are the one-row lists of 5, 6 and 9 to 13, and group 7's three-row list, whose panel
    // uses the program-change list instead.
    const bool hidden = g == 5 || g == 6 || g == 7 || (g >= 9 && g <= 13);
    EXPECT_EQ(dlg->cboType(g)->isHidden(), hidden);
  }
  EXPECT_EQ(rows(dlg->cboType(7)), QStringList({"Registration Frame UP", "Registration Frame DOWN", "Piston"}));
  EXPECT_EQ(dlg->cboType(8)->itemText(0), "Left");
  EXPECT_EQ(dlg->cboType(8)->itemText(55), "Reverb +");
  EXPECT_EQ(dlg->cboType(14)->itemText(0), "00 - Div#1 (Pedal) Divisional");
  EXPECT_EQ(dlg->cboType(14)->itemText(49), "31 - Special Lighted Reversibles");
  // Panel 99's lists are left empty by the filling.
  EXPECT_EQ(dlg->cboType(99)->count(), 0);
  EXPECT_EQ(dlg->cboType2(99)->count(), 0);
  EXPECT_EQ(dlg->cboMidiChannel(99)->count(), 0);
}

TEST_F(PistonFormTest, NumericListsRunFromHighestToLowest) {
  for (int g = 0; g <= 13; ++g) {
    SCOPED_TRACE(g);
    // Channel row r shows 16 - r, so the selected last row, 15, is channel 1.
    QComboBox* ch = dlg->cboMidiChannel(g);
    ASSERT_EQ(ch->count(), 16);
    EXPECT_EQ(ch->itemText(0), "16");
    EXPECT_EQ(ch->itemText(15), "1");
    EXPECT_EQ(ch->currentIndex(), 15);
  }
  // Group 14's channel list is the OSTREL NUM list, 16 rows from "0 - #1" to "F - #16", with the
  // first row selected instead of the last.
  EXPECT_EQ(rows(dlg->cboMidiChannel(14)).first(), "0 - #1");
  EXPECT_EQ(rows(dlg->cboMidiChannel(14)).last(), "F - #16");
  EXPECT_EQ(dlg->cboMidiChannel(14)->currentIndex(), 0);

  struct NumberList {
    QComboBox* list;
    int count;
    const char* first;
    const char* last;
    int selected;
  };
  const NumberList lists[] = {
      {dlg->cboProgramChange(7), 128, "128", "1", 127},
      {dlg->cboProgramChange(10), 127, "127", "1", 126},
      {dlg->cboProgramChange(12), 128, "127 (G8)", "0 (C-2)", 127},
      {dlg->cboBankSel(0), 128, "127", "0", 127},
      {dlg->cboBankSel(1), 128, "127", "0", 127},
      {dlg->cboBankSel(2), 128, "128", "1", 127},
  };
  for (const NumberList& l : lists) {
    SCOPED_TRACE(l.first);
    EXPECT_EQ(l.list->count(), l.count);
    EXPECT_EQ(l.list->itemText(0), l.first);
    EXPECT_EQ(l.list->itemText(l.count - 1), l.last);
    EXPECT_EQ(l.list->currentIndex(), l.selected);
  }
  QComboBox* notes = dlg->cboProgramChange(12);
  EXPECT_EQ(notes->itemText(1), "126 (F#8)");
  // Note n is at row 127 - n, so note 60 is row 67; the octave number steps between note 11 (B-2)
  // and note 12 (C-1).
  EXPECT_EQ(notes->itemText(127 - 60), "60 (C3)");
  EXPECT_EQ(notes->itemText(127 - 12), "12 (C-1)");
  EXPECT_EQ(notes->itemText(127 - 11), "11 (B-2)");
}

TEST_F(PistonFormTest, NumListFollowsTheChosenCase) {
  // Choosing a CASE refills NUM only when the CASE's list differs from lastmenutype; a refill
  // selects row 0, while a CASE with the same list keeps the chosen row.
  QComboBox* cases = dlg->cboType(14);
  QComboBox* num = dlg->cboMidiChannel(14);
  num->setCurrentIndex(9);
  cases->setCurrentIndex(3);  // list 5 as before: nothing changes
  EXPECT_EQ(num->count(), 16);
  EXPECT_EQ(num->currentIndex(), 9);

  cases->setCurrentIndex(16);  // "10 - Combo Memory Direct Access": list 4
  EXPECT_EQ(cases->currentText(), "10 - Combo Memory Direct Access");
  // List 4 has eight rows.
  EXPECT_EQ(rows(num), QStringList({"0 - #1", "1 - #2", "2 - #3", "3 - #4", "4 - #5", "5 - #6", "6 - #7", "7 - #8"}));
  EXPECT_EQ(num->currentIndex(), 0);
  EXPECT_EQ(dlg->lastmenutype(), 4);

  num->setCurrentIndex(5);
  cases->setCurrentIndex(20);  // "14 - Ventil", also list 4: left alone
  EXPECT_EQ(cases->currentText(), "14 - Ventil");
  EXPECT_EQ(num->count(), 8);
  EXPECT_EQ(num->currentIndex(), 5);

  cases->setCurrentIndex(22);  // "16 - Special Functions": list 18
  // List 18 has four rows.
  EXPECT_EQ(rows(num), QStringList({"0 - Multi MIDI", "1 - ?", "2 - ?", "3 - MIDI Reg. Off"}));
  cases->setCurrentIndex(28);  // "1C - Recall": list 2
  EXPECT_EQ(rows(num), QStringList({"0"}));
  cases->setCurrentIndex(32);  // "20 - (Not Used)": list 1, one empty row
  EXPECT_EQ(rows(num), QStringList({""}));
  EXPECT_EQ(num->currentIndex(), 0);

  // No CASE chosen: the NUM list stays.
  cases->setCurrentIndex(-1);
  EXPECT_EQ(rows(num), QStringList({""}));
  // lastmenutype still holds 1 from the last CASE chosen, since no CASE means no list to switch
  // to.
  EXPECT_EQ(dlg->lastmenutype(), 1);
}

// ---------------------------------------------------------------------------
// Panel switch and check boxes.

TEST_F(PistonFormTest, PanelSwitchShowsOnePanelAndSizesTheWindow) {
  dlg->show();
  const QPoint topLeft = dlg->geometry().topLeft();
  // The sequence goes into and out of group 9 from several sides, so both the growth and the
  // shrink are checked.
  for (int g : {1, 9, 3, 9, 0, 14, 9, 13}) {
    SCOPED_TRACE(g);
    test::TraceCapture capture;
    chooseGroup(g);
    EXPECT_EQ(visiblePanel(), g == 0 ? -2 : g);
    const bool bank = g == 9;
    // Bank Select makes the window 78 higher and moves both buttons down the same 78, from 154 to
    // 232.
    EXPECT_EQ(dlg->height(), bank ? 269 : 191);
    EXPECT_EQ(dlg->width(), 501);
    EXPECT_EQ(dlg->cmdOK->geometry(), QRect(168, bank ? 232 : 154, 76, 26));
    EXPECT_EQ(dlg->cmdCancel->geometry(), QRect(256, bank ? 232 : 154, 76, 26));
    EXPECT_EQ(dlg->geometry().topLeft(), topLeft) << "the height change does not move the window";
    // A switch to a valid row writes no trace line.
    EXPECT_TRUE(capture.lines.empty());
    if (g != 0) {
      EXPECT_TRUE(dlg->shaInstructions(g)->isVisible());
      EXPECT_EQ(dlg->shaInstructions(g)->pos(), QPoint(20, 69));
    }
  }
  // No row selected: no panel, the small window and a trace line.
  test::TraceCapture capture;
  chooseGroup(9);
  // Row -1 selects no group; going there from group 9 also checks that the window shrinks back.
  dlg->cboFunction->setCurrentIndex(-1);
  EXPECT_EQ(visiblePanel(), -2);
  EXPECT_EQ(dlg->height(), 191);
  EXPECT_EQ(dlg->cmdOK->y(), 154);
  EXPECT_EQ(capture.lines, std::vector<std::string>({"Invalid index for cboFunction.listindex=-1"}));
  dlg->hide();
}

TEST_F(PistonFormTest, PanelsKeepWhatTheyShowedAcrossSwitches) {
  // Each panel's lists keep their rows while the panel is hidden; switching groups resets nothing.
  chooseGroup(4);
  dlg->cboType(4)->setCurrentIndex(17);
  dlg->cboMidiChannel(4)->setCurrentIndex(3);
  chooseGroup(8);
  dlg->cboType(8)->setCurrentIndex(40);
  chooseGroup(4);
  EXPECT_EQ(dlg->cboType(4)->currentIndex(), 17);
  EXPECT_EQ(dlg->cboMidiChannel(4)->currentIndex(), 3);
  EXPECT_EQ(dlg->cboType(8)->currentIndex(), 40);
}

TEST_F(PistonFormTest, BankSelectAndAllBoxesEnableTheirLists) {
  dlg->show();
  // As designed: MSB and LSB sent, no program change; "All" clear.
  EXPECT_TRUE(dlg->chkBankSel(0)->isChecked());
  EXPECT_TRUE(dlg->chkBankSel(1)->isChecked());
  EXPECT_FALSE(dlg->chkBankSel(2)->isChecked());
  EXPECT_TRUE(dlg->cboBankSel(0)->isEnabled());
  EXPECT_TRUE(dlg->cboBankSel(1)->isEnabled());
  EXPECT_FALSE(dlg->cboBankSel(2)->isEnabled());
  EXPECT_FALSE(dlg->chkMidiChannel(13)->isChecked());
  EXPECT_TRUE(dlg->cboMidiChannel(13)->isEnabled());

  chooseGroup(9);
  // For each bank row, a click at the box's centre toggles both the box and its list's enabled
  // state, a second click restores both, and the row chosen before is kept.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    QCheckBox* box = dlg->chkBankSel(i);
    QComboBox* list = dlg->cboBankSel(i);
    list->setCurrentIndex(40 + i);
    const bool was = box->isChecked();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() / 2));
    EXPECT_EQ(box->isChecked(), !was);
    EXPECT_EQ(list->isEnabled(), !was);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() / 2));
    EXPECT_EQ(list->isEnabled(), was);
    EXPECT_EQ(list->currentIndex(), 40 + i) << "enabling keeps the row";
    // Only the list beside the box follows it.
    for (int j = 0; j < 3; ++j) {
      if (j != i) {
        EXPECT_EQ(dlg->cboBankSel(j)->isEnabled(), dlg->chkBankSel(j)->isChecked());
      }
    }
    // The text beside the box is not part of it.
    const bool before = box->isChecked();
    // Clicking the label beside the box leaves the box as it was.
    QTest::mouseClick(dlg->lblBankSel(i), Qt::LeftButton);
    EXPECT_EQ(box->isChecked(), before);
  }

  chooseGroup(13);
  QCheckBox* all = dlg->chkMidiChannel(13);
  dlg->cboMidiChannel(13)->setCurrentIndex(6);
  // The All box works the other way round: checked disables the channel list, and the chosen row
  // is kept for when it is enabled again.
  QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(all->width() / 2, all->height() / 2));
  EXPECT_TRUE(all->isChecked());
  EXPECT_FALSE(dlg->cboMidiChannel(13)->isEnabled());
  EXPECT_EQ(dlg->cboMidiChannel(13)->currentIndex(), 6);
  // Clicking the "All" text does not toggle the box.
  QTest::mouseClick(dlg->lblMidiChannel2(13), Qt::LeftButton);
  EXPECT_TRUE(all->isChecked());
  QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(all->width() / 2, all->height() / 2));
  EXPECT_TRUE(dlg->cboMidiChannel(13)->isEnabled());
  dlg->hide();
}

TEST_F(PistonFormTest, ChangingOtherListsChangesNothingElse) {
  // Changing the type, channel and NUM lists neither refills NUM nor changes the group or panel;
  // only a CASE change moves lastmenutype.
  chooseGroup(1);
  const int numRows = dlg->cboMidiChannel(14)->count();
  dlg->cboType(1)->setCurrentIndex(4);
  dlg->cboMidiChannel(1)->setCurrentIndex(2);
  dlg->cboMidiChannel(14)->setCurrentIndex(7);
  EXPECT_EQ(visiblePanel(), 1);
  EXPECT_EQ(dlg->cboMidiChannel(14)->count(), numRows);
  EXPECT_EQ(dlg->cboFunction->currentIndex(), 1);
  EXPECT_EQ(dlg->lastmenutype(), 5);
}

}  // namespace
}  // namespace rvq
