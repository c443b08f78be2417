// Piston records into the dialog and back: restore on activation, Save, Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "model/modMcuGlobals.h"
#include "model/optionTables.h"
#include "support/piston_fields.h"
#include "trace_capture.h"
#include "ui/piston/frmPiston.h"
#include "ui/piston/pistonConsole.h"

namespace rvq {

namespace {

using Dialog = class rvq::frmPiston;

// Sets every field of a record; the LSB flag comes before the MSB flag in the arguments.
pistonInfo P(int group, int type, int channel, int program, int msb = 0, int lsb = 0, bool lsbFlag = false,
             bool msbFlag = false, bool programFlag = false) {
  pistonInfo p;
  p.setFunctionGroup(group);
  p.setFunctionType(type);
  p.setMidiChannel(channel);
  p.setProgramNumber(program);
  p.bankSelMSB = msb;
  p.bankSelLSB = lsb;
  p.bankSelLSBFlag = lsbFlag;
  p.bankSelMSBFlag = msbFlag;
  p.bankSelProgramFlag = programFlag;
  return p;
}

class PistonRecordTest : public ::testing::Test {
 protected:
  // Fresh model, tables and dialog for each test; the third hook collects each piston number whose
  // button the dialog asks to refresh, so a test can check that Save refreshed exactly one piston.
  void SetUp() override {
    resetModelForTests();
    buildOptionTables();
    refreshed.clear();
    pistonConsole::setHooks({[] { return QRect(0, 0, 855, 611); }, nullptr,
                             [this](int gp) { refreshed.push_back(gp); }});
    dlg = std::make_unique<Dialog>();
    dlg->Event_Open();
  }
  void TearDown() override {
    dlg.reset();
    pistonConsole::setHooks({});
  }

  // What the console does on a piston button.
  void open(int gp) {
    dlg->hide();  // the console shows it only when hidden (modal)
    dlg->setPistonNumber(gp);
    dlg->show();
  }
  void click(QAbstractButton* button) {
    // Clicks at the centre so the press lands on the button face or the check box indicator.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
  }
  // The dialog is shown in these tests, so isVisible works here; unlike the form tests, a second
  // visible panel is not flagged, and the last one found wins.
  int visiblePanel() const {
    int shown = -2;
    for (const auto& [g, panel] : dlg->shaInstructions.elements()) {
      if (panel->isVisible()) shown = g;
    }
    return shown;
  }

  std::unique_ptr<Dialog> dlg;
  std::vector<int> refreshed;
};

// What a restored record shows in one control.
struct Shown {
  std::function<QWidget*(Dialog&)> control;
  int row = -1;           // for lists
  const char* text = nullptr;
  // On a check box, -1 reads as unchecked, since the check compares with 1.
  int checked = -1;       // for check boxes: 0 or 1
  int enabled = -1;       // 0 or 1 when it matters
};

struct RecordCase {
  const char* name;
  pistonInfo record;
  int groupRow;  // selected row of cboFunction; -1 for none
  int panel;     // the visible panel; -2 for none
  std::vector<Shown> shown;
  pistonInfo saved;  // the record after Save without an edit
};

// Each case is a record, what restoring it shows, and the record after Save with no edits. Rows
// follow the high-to-low lists: channel c at row 16 - c, program p at 128 - p, tremulant v at 127
// - v, note record n at 128 - n, bank MSB or LSB m at 127 - m.
std::vector<RecordCase> recordCases() {
  auto type = [](int g) { return [g](Dialog& d) -> QWidget* { return d.cboType(g); }; };
  auto channel = [](int g) { return [g](Dialog& d) -> QWidget* { return d.cboMidiChannel(g); }; };
  auto number = [](int g) { return [g](Dialog& d) -> QWidget* { return d.cboProgramChange(g); }; };
  auto bankList = [](int i) { return [i](Dialog& d) -> QWidget* { return d.cboBankSel(i); }; };
  auto bankBox = [](int i) { return [i](Dialog& d) -> QWidget* { return d.chkBankSel(i); }; };
  auto allBox = [](Dialog& d) -> QWidget* { return d.chkMidiChannel(13); };
  // Save rewrites by group: program change, tremulant and note store type 0, VARNU copies its type
  // into the program, Bank Select clears a type that held the program; the three bank boxes follow
  // the MSB, LSB and program flags; rows of -1 mean no group row or a type, CASE or NUM beyond its
  // list, and such records come back whole.
  return {
      {"unassigned keeps its old fields", P(0, 3, 5, 77, 9, 8, true, false, true), 0, -2, {},
       P(0, 3, 5, 77, 9, 8, true, false, true)},
      {"coupler on channel 1", P(1, 2, 1, 42, 7), 1, 1,
       {{type(1), 2, "B to A coupler"}, {channel(1), 15, "1"}}, P(1, 2, 1, 42, 7)},
      {"tremulant on channel 16", P(2, 1, 16, 0), 2, 2, {{type(2), 1}, {channel(2), 0, "16"}}, P(2, 1, 16, 0)},
      {"cancel", P(3, 3, 8, 0), 3, 3, {{type(3), 3}, {channel(3), 8, "8"}}, P(3, 3, 8, 0)},
      {"general, last row", P(4, 29, 10, 0), 4, 4, {{type(4), 29}, {channel(4), 6, "10"}}, P(4, 29, 10, 0)},
      {"SET", P(5, 0, 2, 3), 5, 5, {{type(5), 0}, {channel(5), 14, "2"}}, P(5, 0, 2, 3)},
      {"SFZ", P(6, 0, 3, 0), 6, 6, {{type(6), 0}, {channel(6), 13, "3"}}, P(6, 0, 3, 0)},
      {"program change 5 on channel 10, type stored as 0", P(7, 5, 10, 5, 1, 2), 7, 7,
       {{number(7), 123, "5"}, {channel(7), 6, "10"}}, P(7, 0, 10, 5, 1, 2)},
      {"program change 128", P(7, 128, 1, 128), 7, 7, {{number(7), 0, "128"}, {channel(7), 15}}, P(7, 0, 1, 128)},
      {"VARNU last type, stored in both fields", P(8, 55, 4, 0), 8, 8,
       {{type(8), 55, "Reverb +"}, {channel(8), 12, "4"}}, P(8, 55, 4, 55)},
      {"bank select with only LSB and program change", P(9, 0, 16, 128, 5, 0, true, false, true), 9, 9,
       {{bankBox(0), -1, nullptr, 0},
        {bankList(0), 122, "5", -1, 0},
        {bankBox(1), -1, nullptr, 1},
        {bankList(1), 127, "0", -1, 1},
        {bankBox(2), -1, nullptr, 1},
        {bankList(2), 0, "128", -1, 1},
        {channel(9), 0, "16"}},
       P(9, 0, 16, 128, 5, 0, true, false, true)},
      {"bank select as read from a unit (type holds the program)", P(9, 5, 3, 5, 5, 0, false, true, true), 9, 9,
       {{bankBox(0), -1, nullptr, 1},
        {bankList(0), 122, "5", -1, 1},
        {bankBox(1), -1, nullptr, 0},
        {bankList(1), 127, "0", -1, 0},
        {bankList(2), 123, "5", -1, 1},
        {channel(9), 13, "3"}},
       P(9, 0, 3, 5, 5, 0, false, true, true)},
      {"TZ-620 tremulant 127", P(10, 127, 1, 127), 10, 10, {{number(10), 0, "127"}, {channel(10), 15}},
       P(10, 0, 1, 127)},
      {"TZ-620 tremulant 1", P(10, 1, 5, 1), 10, 10, {{number(10), 126, "1"}, {channel(10), 11}}, P(10, 0, 5, 1)},
      {"TZ-620 cancel, channel in the hidden list", P(11, 0, 7, 0), 11, 11, {{channel(11), 9, "7"}},
       P(11, 0, 7, 0)},
      {"note on 60 stored as 61", P(12, 61, 2, 61), 12, 12, {{number(12), 67, "60 (C3)"}, {channel(12), 14}},
       P(12, 0, 2, 61)},
      {"note on 0 stored as 1", P(12, 1, 16, 1), 12, 12, {{number(12), 127, "0 (C-2)"}, {channel(12), 0}},
       P(12, 0, 16, 1)},
      {"all notes off on all channels", P(13, 0, 12, 9, 4, 0, false, false, true), 13, 13,
       {{allBox, -1, nullptr, 1}, {channel(13), 4, "12", -1, 0}}, P(13, 0, 12, 9, 4, 0, false, false, true)},
      {"all notes off on channel 1", P(13, 0, 1, 0), 13, 13, {{allBox, -1, nullptr, 0}, {channel(13), 15, "1", -1, 1}},
       P(13, 0, 1, 0)},
      {"OSTREL CASE 16 NUM 7", P(14, 16, 7, 0), 14, 14,
       {{type(14), 16, "10 - Combo Memory Direct Access"}, {channel(14), 7, "7 - #8"}}, P(14, 16, 7, 0)},
      {"OSTREL CASE 0 NUM 15", P(14, 0, 15, 3), 14, 14, {{type(14), 0}, {channel(14), 15, "F - #16"}},
       P(14, 0, 15, 3)},
      // No row in the dialog: no group shown, Save keeps the record.
      {"TZ-620 stop control", P(99, 76, 3, 76), -1, -2, {}, P(99, 76, 3, 76)},
      {"VARNU type below the list", P(8, -20, 1, -20), -1, -2, {}, P(8, -20, 1, -20)},
      {"VARNU type beyond the list", P(8, 56, 2, 56), -1, -2, {}, P(8, 56, 2, 56)},
      {"OSTREL CASE beyond the list", P(14, 50, 0, 50), -1, -2, {}, P(14, 50, 0, 50)},
      {"OSTREL NUM beyond its CASE's list", P(14, 28, 3, 28), -1, -2, {}, P(14, 28, 3, 28)},
      {"coupler type beyond the list", P(1, 6, 1, 0), -1, -2, {}, P(1, 6, 1, 0)},
  };
}

TEST_F(PistonRecordTest, RestoreThenSaveWithoutEditsGivesTheRecordBack) {
  const std::vector<RecordCase> cases = recordCases();
  // Each case is stored at the piston number equal to its index, and piston numbers run only from
  // 0 to 99.
  ASSERT_LT(cases.size(), 100u);
  for (std::size_t i = 0; i < cases.size(); ++i) pistonArray[i] = cases[i].record;

  // One dialog for all of them, in order: what one piston leaves in the
  // panels must not leak into the next.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const RecordCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const int gp = static_cast<int>(i);
    refreshed.clear();
    // Showing the dialog is what restores the record into the controls.
    open(gp);
    EXPECT_EQ(dlg->cboFunction->currentIndex(), c.groupRow);
    EXPECT_EQ(visiblePanel(), c.panel);
    EXPECT_EQ(dlg->height(), c.panel == 9 ? 269 : 191);
    for (const Shown& s : c.shown) {
      QWidget* w = s.control(*dlg);
      ASSERT_NE(w, nullptr);
      if (auto* list = qobject_cast<QComboBox*>(w)) {
        EXPECT_EQ(list->currentIndex(), s.row) << w->objectName().toStdString();
        if (s.text) {
          EXPECT_EQ(list->currentText(), s.text) << w->objectName().toStdString();
        }
      }
      if (auto* box = qobject_cast<QCheckBox*>(w)) {
        EXPECT_EQ(box->isChecked(), s.checked == 1) << w->objectName().toStdString();
      }
      if (s.enabled >= 0) {
        EXPECT_EQ(w->isEnabled(), s.enabled == 1) << w->objectName().toStdString();
      }
    }
    test::TraceCapture capture;
    click(dlg->cmdOK);
    EXPECT_FALSE(dlg->isVisible());
    // Compares piston i's stored record with the expected one, field by field.
    EXPECT_TRUE(test::pistonIs(i, c.saved));
    // Save asks for exactly one refresh, for this piston.
    EXPECT_EQ(refreshed, std::vector<int>({gp}));
    if (c.groupRow == -1) {
      // Save with no group row writes this line, which differs from the one a group switch writes.
      EXPECT_EQ(capture.lines, std::vector<std::string>({"Invalid cboFunction index = -1"}));
    }
  }
}

TEST_F(PistonRecordTest, RestoreWritesItsTraceLines) {
  pistonArray[21] = P(7, 0, 3, 9);
  pistonArray[22] = P(9, 0, 4, 1, 100, 27, true, true, false);
  pistonArray[23] = P(12, 0, 5, 61);
  pistonArray[24] = P(99, 76, 3, 76);
  struct Expect {
    int gp;
    std::vector<std::string> lines;
  };
  const Expect expects[] = {
      {21, {"Restoring piston #:21", "Hauptwerk Function with midiChannel=3"}},
      {22, {"Restoring piston #:22", "Bank Select with midiChannel=4 MSB=100 LSB=27"}},
      {23, {"Restoring piston #:23", "Hauptwerk Function with midiChannel=5"}},
      {24,
       {"Restoring piston #:24", "Piston function has no row in the dialog, group=99",
        "Invalid index for cboFunction.listindex=-1"}},
      {0, {"Restoring piston #:0"}},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.gp);
    test::TraceCapture capture;
    open(e.gp);
    EXPECT_EQ(capture.lines, e.lines);
    dlg->hide();
  }
}

// A number out of its list's range leaves that list as it was; Save then
// stores what the list shows.
TEST_F(PistonRecordTest, OutOfRangeNumbersLeaveTheirListsAlone) {
  pistonArray[30] = P(7, 0, 4, 5);
  // A row outside a list's range is left as the previous piston put it, so piston 31's lists keep
  // program 5 and channel 4 from piston 30, and Save stores those.
  pistonArray[31] = P(7, 0, 0, 0);  // channel 0 and program 0
  pistonArray[32] = P(10, 0, 17, 128);
  open(30);
  dlg->hide();
  open(31);
  EXPECT_EQ(dlg->cboProgramChange(7)->currentText(), "5");
  EXPECT_EQ(dlg->cboMidiChannel(7)->currentText(), "4");
  click(dlg->cmdOK);
  EXPECT_TRUE(test::pistonIs(31, P(7, 0, 4, 5)));
  // Channel 17 and tremulant 128 fit no row, so the tremulant panel keeps its designed rows, 126
  // and 15.
  open(32);
  EXPECT_EQ(dlg->cboProgramChange(10)->currentIndex(), 126);
  EXPECT_EQ(dlg->cboMidiChannel(10)->currentIndex(), 15);
}

// choose receives a click function so it can press check boxes at their centre.
struct Choice {
  const char* name;
  std::function<void(Dialog&, std::function<void(QAbstractButton*)>)> choose;
  pistonInfo saved;
};

// Every choice starts from group 0 with program 99, bank 11 and 12 and all flags set, so each
// saved record shows exactly which fields its group writes.
TEST_F(PistonRecordTest, ChosenRowsAreStoredOnSave) {
  const std::vector<Choice> choices = {
      {"program 128 on channel 16",
       [](Dialog& d, auto) {
         d.cboFunction->setCurrentIndex(7);
         // Row 0 is program 128 on the program list and channel 16 on the channel list.
         d.cboProgramChange(7)->setCurrentIndex(0);
         d.cboMidiChannel(7)->setCurrentIndex(0);
       },
       P(7, 0, 16, 128, 11, 12, true, true, true)},
      {"note 0 on channel 1",
       [](Dialog& d, auto) {
         d.cboFunction->setCurrentIndex(12);
         // Row 127 is note 0, stored as 1; row 15 is channel 1.
         d.cboProgramChange(12)->setCurrentIndex(127);
         d.cboMidiChannel(12)->setCurrentIndex(15);
       },
       P(12, 0, 1, 1, 11, 12, true, true, true)},
      {"tremulant value 1",
       [](Dialog& d, auto) {
         d.cboFunction->setCurrentIndex(10);
         // The channel list is left at its designed row 15, channel 1.
         d.cboProgramChange(10)->setCurrentIndex(126);
       },
       P(10, 0, 1, 1, 11, 12, true, true, true)},
      {"VARNU type 12",
       [](Dialog& d, auto) {
         d.cboFunction->setCurrentIndex(8);
         // VARNU type 12 goes into both type and program; channel row 5 is 11.
         d.cboType(8)->setCurrentIndex(12);
         d.cboMidiChannel(8)->setCurrentIndex(5);
       },
       P(8, 12, 11, 12, 11, 12, true, true, true)},
      {"OSTREL CASE 16 NUM 7",
       [](Dialog& d, auto) {
         d.cboFunction->setCurrentIndex(14);
         d.cboType(14)->setCurrentIndex(16);
         d.cboMidiChannel(14)->setCurrentIndex(7);
       },
       P(14, 16, 7, 99, 11, 12, true, true, true)},
      {"bank select: no MSB, LSB 0, program 1, the MSB list still stored",
       [](Dialog& d, auto click) {
         d.cboFunction->setCurrentIndex(9);
         d.cboBankSel(0)->setCurrentIndex(27);  // 100
         click(d.chkBankSel(0));                // off
         // Row 127 of the LSB list is 0.
         d.cboBankSel(1)->setCurrentIndex(127);
         click(d.chkBankSel(2));                // on
         // Row 127 of the program list is 128 - 127 = 1.
         d.cboBankSel(2)->setCurrentIndex(127);
         // Channel row 2 is 14.
         d.cboMidiChannel(9)->setCurrentIndex(2);
       },
       P(9, 0, 14, 1, 100, 0, true, false, true)},
      {"all notes off on all channels, channel still stored",
       [](Dialog& d, auto click) {
         d.cboFunction->setCurrentIndex(13);
         d.cboMidiChannel(13)->setCurrentIndex(3);
         // Channel row 3 is 13, stored although the box disables the list.
         click(d.chkMidiChannel(13));
       },
       P(13, 0, 13, 99, 11, 12, true, true, true)},
      {"TZ-620 cancel newly chosen: channel 1",
       [](Dialog& d, auto) { d.cboFunction->setCurrentIndex(11); },
       P(11, 0, 1, 99, 11, 12, true, true, true)},
      {"unassigned writes only the group",
       [](Dialog& d, auto) { d.cboFunction->setCurrentIndex(0); },
       P(0, 3, 4, 99, 11, 12, true, true, true)},
  };
  auto clicker = [this](QAbstractButton* b) { click(b); };
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.name);
    // A fresh dialog each time, so every choice starts from the designed panels.
    dlg = std::make_unique<Dialog>();
    dlg->Event_Open();
    // Written after the fresh dialog is made, so the restore on opening reads it.
    pistonArray[40] = P(0, 3, 4, 99, 11, 12, true, true, true);
    refreshed.clear();
    open(40);
    c.choose(*dlg, clicker);
    click(dlg->cmdOK);
    EXPECT_TRUE(test::pistonIs(40, c.saved));
    EXPECT_EQ(refreshed, std::vector<int>({40}));
    EXPECT_FALSE(dlg->isVisible());
  }
}

// Cancel leaves the record and asks for no refresh; the edits remain in the controls until the
// next opening restores group 4, type 7 and the small height that group 9 had changed.
TEST_F(PistonRecordTest, CancelKeepsTheRecordAndTheNextShowingRestoresIt) {
  pistonArray[47] = P(4, 7, 9, 0);
  open(47);
  dlg->cboFunction->setCurrentIndex(9);
  dlg->cboType(4)->setCurrentIndex(2);
  click(dlg->cmdCancel);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_TRUE(test::pistonIs(47, P(4, 7, 9, 0)));
  EXPECT_TRUE(refreshed.empty());
  // The abandoned edits stay in the controls until the next activation.
  EXPECT_EQ(dlg->cboFunction->currentIndex(), 9);
  open(47);
  EXPECT_EQ(dlg->cboFunction->currentIndex(), 4);
  EXPECT_EQ(dlg->cboType(4)->currentIndex(), 7);
  EXPECT_EQ(dlg->height(), 191);
}

TEST_F(PistonRecordTest, EveryActivationReloadsTheRecord) {
  pistonArray[5] = P(2, 2, 6, 0);
  open(5);
  dlg->cboFunction->setCurrentIndex(1);
  dlg->cboType(2)->setCurrentIndex(0);
  // Event_Activate reloads the record even though the dialog was never closed.
  dlg->Event_Activate();  // the dialog becomes the active window again
  EXPECT_EQ(dlg->cboFunction->currentIndex(), 2);
  EXPECT_EQ(dlg->cboType(2)->currentIndex(), 2);
  EXPECT_EQ(dlg->cboMidiChannel(2)->currentText(), "6");
}

// Restoring switches the NUM list to the CASE's list before selecting the NUM row, so NUM 5 lands
// in piston 60's eight-row list 4.
TEST_F(PistonRecordTest, RestoringAnOstrelPistonSwitchesTheNumListFirst) {
  pistonArray[60] = P(14, 20, 5, 0);  // CASE 14 Ventil: list 4
  pistonArray[61] = P(14, 16, 2, 0);  // also list 4
  pistonArray[62] = P(14, 22, 3, 0);  // list 18
  open(60);
  EXPECT_EQ(dlg->cboMidiChannel(14)->count(), 8);
  EXPECT_EQ(dlg->cboMidiChannel(14)->currentIndex(), 5);
  // Piston 61's CASE uses list 4 too, so only the row changes.
  open(61);
  EXPECT_EQ(dlg->cboMidiChannel(14)->currentIndex(), 2);
  EXPECT_EQ(dlg->lastmenutype(), 4);
  // Piston 62's CASE uses list 18, so the list is refilled before row 3 is chosen.
  open(62);
  EXPECT_EQ(dlg->cboMidiChannel(14)->currentText(), "3 - MIDI Reg. Off");
  EXPECT_EQ(dlg->lastmenutype(), 18);
  click(dlg->cmdOK);
  EXPECT_TRUE(test::pistonIs(62, P(14, 22, 3, 0)));
}

TEST_F(PistonRecordTest, PistonNumberOutsideTheConsoleEditsNothing) {
  pistonArray[99] = P(3, 1, 2, 0);
  // Numbers past 99, negative numbers and text that is not a number make Save write no record and
  // request no refresh.
  for (const char* text : {"100", "-1", "abc"}) {
    SCOPED_TRACE(text);
    dlg->txtPistonNumber->setText(text);
    dlg->show();
    dlg->cboFunction->setCurrentIndex(5);
    click(dlg->cmdOK);
    EXPECT_TRUE(refreshed.empty());
    EXPECT_TRUE(test::pistonIs(99, P(3, 1, 2, 0)));
  }
  // An empty field reads as piston 0.
  dlg->txtPistonNumber->clear();
  // Clearing the field gives piston 0, not an invalid number.
  EXPECT_EQ(dlg->pistonNumber(), 0);
}

}  // namespace
}  // namespace rvq
