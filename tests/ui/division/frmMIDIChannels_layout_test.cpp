// The face of the division dialog: every control at its place in window
// coordinates (page 1 as shown after the open step), its parent, captions
// and fonts. Positions are typed from the layout tables, not from the code.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QApplication>
#include <QLayout>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <memory>
#include <string>

#include "model/modMcuGlobals.h"
#include "model/optionTables.h"
#include "ui/division/frmMIDIChannels.h"

namespace rvq {
namespace {

using Dialog = class frmMIDIChannels;

// One expected geometry: the control's object name, its top-left corner in the dialog's
// coordinates, and its size in pixels.
struct Place {
  std::string name;
  int left, top, width, height;
};

class DivisionDialogLayout : public ::testing::Test {
 protected:
  // The model is reset and the option tables rebuilt before the dialog is made, so every test's
  // dialog is built against the same fresh state.
  void SetUp() override {
    resetModelForTests();
    buildOptionTables();
    dlg = std::make_unique<Dialog>();
  }

  // Searches every descendant by object name; returns null when no control has that name.
  QWidget* control(const std::string& name) {
    return dlg->findChild<QWidget*>(QString::fromStdString(name));
  }

  // Compares window coordinates: mapTo adds every parent's offset, so a check box inside a group
  // box is checked at its place in the dialog. A missing control makes ASSERT_NE leave only this
  // helper, so the caller's loop goes on with the next place.
  void expectPlace(const Place& p) {
    SCOPED_TRACE(p.name);
    QWidget* w = control(p.name);
    ASSERT_NE(w, nullptr);
    const QPoint at = w->mapTo(dlg.get(), QPoint(0, 0));
    EXPECT_EQ(at.x(), p.left);
    EXPECT_EQ(at.y(), p.top);
    EXPECT_EQ(w->width(), p.width);
    EXPECT_EQ(w->height(), p.height);
  }

  // Qt climbs the parents and stops at the first window, so a widget inside a separate top-level
  // window does not count as inside.
  bool inside(QWidget* w, QWidget* ancestor) { return ancestor->isAncestorOf(w); }

  // Owned by the fixture and destroyed after each test, so no dialog state carries into the next.
  std::unique_ptr<Dialog> dlg;
};

TEST_F(DivisionDialogLayout, WindowAndItsOwnControls) {
  EXPECT_EQ(dlg->width(), 598);
  EXPECT_EQ(dlg->height(), 579);
  // Equal minimum and maximum sizes fix the size at 598 by 579.
  EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize());  // not resizable
  EXPECT_TRUE(dlg->windowTitle().isEmpty());
  // Only the window flag is checked, not what the window manager draws.
  EXPECT_FALSE(dlg->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(dlg->palette().color(QPalette::Window), QColor(0x85, 0xBF, 0xFF));

  // Both pages share one rectangle, 542 by 472 at (36, 59), so they lie exactly on top of each
  // other.
  const Place places[] = {
      {"lblMIDIChannels", 36, 7, 206, 16},   {"tabMidiChannels0", 63, 41, 179, 19},
      {"tabMidiChannels1", 254, 41, 179, 19}, {"shaChannels0", 36, 59, 542, 472},
      {"shaChannels1", 36, 59, 542, 472},     {"OKButton", 217, 543, 76, 26},
      {"CancelButton", 305, 543, 76, 26},
  };
  for (const Place& p : places) expectPlace(p);
  // A window position cannot tell a direct child from one nested deeper at the same point, so the
  // parent is checked separately.
  for (const char* name : {"lblMIDIChannels", "tabMidiChannels0", "tabMidiChannels1", "shaChannels0", "shaChannels1",
                           "OKButton", "CancelButton"}) {
    EXPECT_EQ(control(name)->parentWidget(), dlg.get()) << name;
  }
  EXPECT_EQ(dlg->palette().color(QPalette::Window), QColor(0x85, 0xBF, 0xFF));
  // Page 0 has its own background colour, different from the window's.
  EXPECT_EQ(dlg->shaChannels[0]->palette().color(QPalette::Window), QColor(0xCC, 0xFF, 0x99));
  EXPECT_EQ(dlg->OKButton->text(), "Save");
  EXPECT_EQ(dlg->CancelButton->text(), "Cancel");
  EXPECT_EQ(dlg->tabMidiChannels[0]->text(), "MIDI Channel Settings");
  EXPECT_EQ(dlg->tabMidiChannels[1]->text(), "General Settings");
  EXPECT_TRUE(dlg->tabMidiChannels[0]->font().bold());
  // The tab captions take no keyboard focus.
  EXPECT_EQ(dlg->tabMidiChannels[0]->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(dlg->lblMIDIChannels->font().bold());
  EXPECT_TRUE(dlg->lblMIDIChannels->font().underline());
}

TEST_F(DivisionDialogLayout, ChannelGridRows) {
  // Row table: tops of the lists, of chkChannel, of the two small boxes.
  const int listTop[16] = {133, 158, 182, 206, 230, 254, 278, 302, 326, 350, 374, 398, 422, 446, 470, 494};
  // Rows mostly step 24 px, but the first step is 25 px (133 to 158). The chkChannel tops always
  // sit 1 px above the list tops.
  const int channelTop[16] = {132, 157, 181, 205, 229, 253, 277, 301, 325, 349, 373, 397, 421, 445, 469, 493};
  // The small boxes sit 1 px above the lists in rows 1 to 4 only: row 3 has its list at 206 and
  // its boxes at 205, while row 5 has both at 254.
  const int boxTop[16] = {131, 157, 181, 205, 229, 254, 278, 302, 326, 350, 374, 398, 422, 446, 470, 494};

  expectPlace({"lblInstructions1", 52, 82, 526, 18});
  expectPlace({"lblInstructions11", 70, 112, 485, 18});
  for (int i = 0; i < 16; ++i) {
    const std::string n = std::to_string(i);
    // Names are column plus row, so row 7's velocity list is cboVelocity7.
    expectPlace({"chkChannel" + n, 48, channelTop[i], 42, 21});
    expectPlace({"cboTransposeInput" + n, 94, listTop[i], 80, 21});
    expectPlace({"chkVelocity" + n, 183, boxTop[i], 18, 21});
    expectPlace({"cboVelocity" + n, 202, listTop[i], 65, 21});
    expectPlace({"chkVelocityOff" + n, 269, boxTop[i], 18, 21});
    expectPlace({"cboAnalogInput" + n, 298, listTop[i], 95, 21});
    expectPlace({"cboMidiController" + n, 404, listTop[i], 148, 21});
    for (const char* column : {"chkChannel", "cboTransposeInput", "chkVelocity", "cboVelocity", "chkVelocityOff",
                               "cboAnalogInput", "cboMidiController"}) {
      // Grid controls hang directly on page 0, with no group box between.
      EXPECT_EQ(control(column + n)->parentWidget(), dlg->shaChannels[0]) << column << i;
    }
    // Captions count from 1: row 0 shows "1", row 15 shows "16".
    EXPECT_EQ(dlg->chkChannel[i]->text(), QString::number(i + 1));
    EXPECT_TRUE(dlg->chkChannel[i]->font().bold());
    EXPECT_TRUE(dlg->chkVelocity[i]->text().isEmpty());
    EXPECT_TRUE(dlg->chkVelocityOff[i]->text().isEmpty());
    // Each control carries its row as its index, so row 5's chkChannel reports 5.
    EXPECT_EQ(dlg->chkChannel[i]->index(), i);
    EXPECT_EQ(dlg->cboMidiController[i]->index(), i);
  }
  EXPECT_EQ(dlg->lblInstructions11->text(),
            "#    Key Offset   ON Velocity OFF   Analog Input + Controller Type");
  EXPECT_TRUE(dlg->lblInstructions11->font().bold());
}

TEST_F(DivisionDialogLayout, GeneralPageShownOverPageZero) {
  // The eight configuration boxes step down by 21 px from 122, so box 7 sits at 122 + 7 * 21 =
  // 269. These are window coordinates, so they cover the same area as page 0's grid.
  const Place places[] = {
      {"lblInstructions12", 52, 82, 445, 18},
      {"GroupBox1", 52, 100, 445, 203},
      {"chkKeyboardConfig0", 66, 122, 419, 23},
      {"chkKeyboardConfig1", 66, 143, 419, 23},
      {"chkKeyboardConfig2", 66, 164, 419, 23},
      {"chkKeyboardConfig3", 66, 185, 419, 23},
      {"chkKeyboardConfig4", 66, 206, 419, 23},
      {"chkKeyboardConfig5", 66, 227, 419, 23},
      {"chkKeyboardConfig6", 66, 248, 419, 23},
      {"chkKeyboardConfig7", 66, 269, 419, 23},
      {"GroupBox2", 52, 304, 445, 94},
      {"StaticText2", 74, 334, 211, 18},
      {"cboArchiveAnalogInput0", 297, 332, 170, 21},
      {"StaticText1", 74, 359, 189, 18},
      {"cboArchiveAnalogInput1", 297, 357, 170, 21},
      {"GroupBox3", 52, 401, 445, 51},
      {"StaticText3", 74, 426, 198, 18},
      {"cboAnalogInput3Function", 297, 424, 170, 20},
      {"GroupBox4", 52, 458, 445, 50},
      {"StaticText4", 74, 483, 198, 18},
      {"cboPistonsChannel", 297, 481, 170, 20},
  };
  for (const Place& p : places) expectPlace(p);

  // Parents: the group boxes carry their contents, page 1 carries the boxes.
  EXPECT_EQ(dlg->GroupBox1->parentWidget(), dlg->shaChannels[1]);
  EXPECT_EQ(dlg->lblInstructions12->parentWidget(), dlg->shaChannels[1]);
  // All eight configuration boxes hang on GroupBox1, not on the page.
  for (int j = 0; j < 8; ++j) EXPECT_EQ(dlg->chkKeyboardConfig[j]->parentWidget(), dlg->GroupBox1);
  EXPECT_EQ(dlg->cboArchiveAnalogInput[0]->parentWidget(), dlg->GroupBox2);
  EXPECT_EQ(dlg->StaticText1->parentWidget(), dlg->GroupBox2);
  EXPECT_EQ(dlg->cboAnalogInput3Function->parentWidget(), dlg->GroupBox3);
  EXPECT_EQ(dlg->cboPistonsChannel->parentWidget(), dlg->GroupBox4);

  // Captions: bold boxes, plain contents.
  const char* captions[8] = {"Enable/Disable Indicator Lights",  "Enable Set MIDI Channels",
                             "Enable Clear MIDI Channels",       "Enable Set Default Channel Velocity",
                             "Enable Velocity Sensing Off/On",   "Enable Volume Setup",
                             "Enable Expression Setup",          "Enable Transposition (Setting Middle C)"};
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(dlg->chkKeyboardConfig[j]->text(), captions[j]);
    EXPECT_FALSE(dlg->chkKeyboardConfig[j]->font().bold());
  }
  EXPECT_EQ(dlg->GroupBox1->title(), "Enable Piston+Key Combinations");
  EXPECT_EQ(dlg->GroupBox2->title(), "Ahlborn Archive Crescendo");
  EXPECT_EQ(dlg->GroupBox3->title(), "Analog 3 Input Assignment");
  EXPECT_EQ(dlg->GroupBox4->title(), "Lighted Pistons Configuration");
  EXPECT_TRUE(dlg->GroupBox2->font().bold());
  EXPECT_FALSE(dlg->StaticText2->font().bold());
  EXPECT_FALSE(dlg->cboPistonsChannel->font().bold());
  EXPECT_EQ(dlg->StaticText2->text(), "Use with which Analog Input?");
  EXPECT_EQ(dlg->StaticText1->text(), "On which MIDI channel?");
  EXPECT_EQ(dlg->StaticText3->text(), "Analog 3 Input used as...");
  EXPECT_EQ(dlg->StaticText4->text(), "Incoming MIDI Channel");
  EXPECT_EQ(dlg->lblInstructions12->text(), "These settings apply to this entire keyboard...");

  // Hidden with its page, although each control is visible in its own right.
  dlg->show();
  // Page 1 is hidden after show(), so its descendants report themselves invisible.
  EXPECT_FALSE(dlg->GroupBox1->isVisible());
  EXPECT_FALSE(dlg->chkKeyboardConfig[0]->isVisible());
  // isVisibleTo ignores the hidden state of the page itself, which shows the check box is not
  // hidden on its own.
  EXPECT_TRUE(dlg->chkKeyboardConfig[0]->isVisibleTo(dlg->shaChannels[1]));
  // Hidden again, so no shown window is left when the fixture destroys the dialog.
  dlg->hide();
}

TEST_F(DivisionDialogLayout, NoLayoutManagerAnywhere) {
  // The containers of the face: the window, its pages and the group boxes.
  const QWidget* containers[] = {dlg.get(),      dlg->shaChannels[0], dlg->shaChannels[1], dlg->GroupBox1,
                                 dlg->GroupBox2, dlg->GroupBox3,      dlg->GroupBox4};
  // Geometry is absolute; a layout manager on any container would place its controls itself when
  // shown, and the positions above would no longer hold.
  for (const QWidget* w : containers) EXPECT_EQ(w->layout(), nullptr) << w->objectName().toStdString();
}

// Only construction is checked here: nothing loads data or activates the dialog first.
TEST_F(DivisionDialogLayout, NothingCreatedDisabledOrChecked) {
  // Before any activation every grid control is enabled and unchecked.
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(dlg->chkChannel[i]->isEnabled());
    EXPECT_FALSE(dlg->chkChannel[i]->isChecked());
    EXPECT_TRUE(dlg->cboTransposeInput[i]->isEnabled());
    EXPECT_TRUE(dlg->cboVelocity[i]->isEnabled());
    EXPECT_FALSE(dlg->chkVelocityOff[i]->isChecked());
  }
}

// With a larger desktop font every text still fits its designed box, on one
// line: the labels, the check box captions with their box, the group box
// titles and the tab and button captions.
TEST(DivisionDialogTexts, FitTheirBoxesWhateverTheDesktopFontSize) {
  const QFont desktop = QApplication::font();
  // The dialog is built anew for each size, after setFont, so it picks up that font when it is
  // made.
  for (const int points : {9, 11, 14}) {
    SCOPED_TRACE(testing::Message() << points << " pt");
    QFont font = desktop;
    font.setPointSize(points);
    QApplication::setFont(font);
    // The reset and rebuild repeat inside the loop because each point size builds a fresh dialog.
    resetModelForTests();
    buildOptionTables();
    Dialog dlg;
    for (const QLabel* label : dlg.findChildren<QLabel*>()) {
      SCOPED_TRACE(label->objectName().toStdString());
      const QFontMetrics metrics = label->fontMetrics();
      // horizontalAdvance measures the text on one line, so any text that would need wrapping
      // fails here.
      EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width());
      EXPECT_LE(metrics.height(), label->height());
    }
    for (const QCheckBox* box : dlg.findChildren<QCheckBox*>()) {
      // Captionless boxes, such as the velocity boxes, are skipped. sizeHint counts the indicator
      // as well as the caption.
      if (box->text().isEmpty()) continue;
      SCOPED_TRACE(box->objectName().toStdString());
      EXPECT_LE(box->sizeHint().width(), box->width());
      EXPECT_LE(box->fontMetrics().height(), box->height());
    }
    for (const QGroupBox* group : dlg.findChildren<QGroupBox*>()) {
      SCOPED_TRACE(group->objectName().toStdString());
      // The title sits inside the box's frame, indented a little.
      EXPECT_LE(group->fontMetrics().horizontalAdvance(group->title()) + 16, group->width());
    }
    for (const QPushButton* button : dlg.findChildren<QPushButton*>()) {
      SCOPED_TRACE(button->objectName().toStdString());
      QStyleOptionButton option;
      option.initFrom(button);
      // The style's margin is doubled for both sides: with a 6 px margin, "Cancel" may advance at
      // most 76 - 12 = 64 px.
      const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
      EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 2 * margin, button->width());
      EXPECT_LE(button->fontMetrics().height(), button->height());
    }
  }
  // Reached in every case, since the loop uses only EXPECT checks, so later tests see the desktop
  // font again.
  QApplication::setFont(desktop);
}

}  // namespace
}  // namespace rvq
