// The console window as designed: every control where the design puts it,
// the rails painted black, the rows' run-time state and the piston buttons.
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QToolBar>
#include <QtTest/QTest>
#include <climits>

#include "console_fixture.h"
#include "ui/division/frmMIDIChannels.h"
#include "ui/mnuMain.h"
#include "ui/piston/frmPiston.h"
#include "ui/piston/pistonConsole.h"

namespace rvq::test {
namespace {

// Positions in content coordinates, as designed.
struct RowExpect {
  // Top-left corners of the keyboard picture, the caption label and the piston rail of one row,
  // all measured in the window's content area; buttonTop is the content-area top shared by all
  // twenty buttons of that row.
  QPoint picture, label, rail;
  int buttonTop;
};
// One entry per manual row, indexed 0 to 4. The spacing is not uniform: picture tops step by 112,
// 108, 108 and 104. Buttons sit 10 below their rail's top, for example 113 + 10 = 123 in row 0.
const RowExpect kRowExpect[5] = {
    {{121, 66}, {31, 101}, {137, 113}, 123},
    {{121, 178}, {31, 213}, {137, 225}, 235},
    {{119, 286}, {29, 316}, {135, 333}, 343},
    {{121, 394}, {31, 429}, {135, 442}, 452},
    {{121, 498}, {31, 533}, {137, 545}, 555},
};

// Left edge of each button: one line per piston position, one column per row.
const int kLeftExpect[20][5] = {
    {167, 167, 165, 164, 166},  // 0
    {235, 235, 233, 233, 235},  // 1
    {258, 258, 256, 256, 258},  // 2
    {280, 280, 278, 278, 280},  // 3
    {302, 302, 300, 300, 302},  // 4
    {325, 325, 323, 323, 325},  // 5
    {371, 371, 371, 371, 371},  // 6
    {417, 417, 415, 415, 417},  // 7
    {439, 439, 437, 437, 439},  // 8
    {462, 462, 460, 460, 462},  // 9
    {485, 485, 483, 483, 485},  // 10
    {508, 508, 506, 506, 508},  // 11
    {553, 553, 553, 551, 553},  // 12
    {576, 576, 576, 574, 576},  // 13
    {621, 622, 620, 620, 621},  // 14
    {644, 645, 643, 643, 644},  // 15
    {667, 668, 666, 666, 667},  // 16
    {689, 690, 688, 687, 689},  // 17
    {711, 712, 710, 709, 711},  // 18
    {778, 779, 777, 777, 779},  // 19
};

// Maps the control's own origin into content coordinates. Buttons are children of their rails, so
// this turns a rail-relative position into a position comparable with the design: button 0 at (30,
// 10) in a rail at (137, 113) gives (167, 123).
QPoint inContent(const frmMain* window, const QWidget* control) {
  return control->mapTo(window->content, QPoint(0, 0));
}

// An empty subclass, so these tests get their own suite name while taking all setup from
// ConsoleTest.
class ConsoleLayoutTest : public ConsoleTest {};

// Off, no picture, no tool tip: how a button of an unassigned piston looks.
void expectEveryButtonBlank(const frmMain* window) {
  // Checked both on a freshly opened console and after checkAssigned calls that must reach no
  // button.
  for (const cmdPistonControl* button : window->cmdPiston) {
    EXPECT_FALSE(button->Value());
    EXPECT_TRUE(button->icon().isNull());
    EXPECT_TRUE(button->toolTip().isEmpty());
  }
}

TEST_F(ConsoleLayoutTest, WindowSettings) {
  frmMain* window = openConsole();
  // Opening again must hand back the same window that the global accessor returns.
  EXPECT_EQ(theFrmMain(), window);  // one console for the run
  EXPECT_EQ(window->windowTitle(), "RVQConfig by Brindlecote");
  // The widget's own size and the contentGeometry rectangle must agree, because other code places
  // windows relative to contentGeometry.
  EXPECT_EQ(window->content->size(), QSize(855, 611));
  EXPECT_EQ(window->contentGeometry().size(), QSize(855, 611));
  EXPECT_EQ(window->content->palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_TRUE(window->isVisible());
  // Not resizable, no zoom box; close and minimise boxes.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  // A fixed size (minimum equal to maximum) and no maximise hint together mean the user cannot
  // enlarge the window.
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
  // The application's menu bar is the console's.
  EXPECT_EQ(window->menuWidget(), static_cast<QWidget*>(theMnuMain()));
}

TEST_F(ConsoleLayoutTest, EveryControlStandsWhereDesigned) {
  frmMain* window = openConsole();
  for (int m = 0; m < 5; ++m) {
    SCOPED_TRACE("row " + std::to_string(m));
    // The row controls are held in containers indexed by size_t, so the loop counter is converted
    // once here.
    const auto um = static_cast<std::size_t>(m);
    EXPECT_EQ(window->picKeyboard[um]->parentWidget(), window->content);
    EXPECT_EQ(window->picKeyboard[um]->geometry(), QRect(kRowExpect[m].picture, QSize(734, 45)));
    EXPECT_EQ(window->lblKeyboards[um]->geometry(), QRect(kRowExpect[m].label, QSize(118, 22)));
    EXPECT_EQ(window->recPistons[um]->geometry(), QRect(kRowExpect[m].rail, QSize(683, 37)));
    EXPECT_EQ(window->picKeyboard[um]->index(), m);
    EXPECT_EQ(window->lblKeyboards[um]->index(), m);
    EXPECT_EQ(window->recPistons[um]->index(), m);
  }
  for (int n = 0; n < 100; ++n) {
    SCOPED_TRACE("cmdPiston(" + std::to_string(n) + ")");
    // Button n is piston p of row m. For example, n = 47 gives m = 2 and p = 7, so its left edge
    // is kLeftExpect[7][2] = 415 and its top is 343.
    const int m = n / 20, p = n % 20;
    const cmdPistonControl* button = window->cmdPiston[static_cast<std::size_t>(n)];
    EXPECT_EQ(button->index(), n);
    EXPECT_EQ(button->parentWidget(), window->recPistons[static_cast<std::size_t>(m)]);
    EXPECT_EQ(inContent(window, button), QPoint(kLeftExpect[p][m], kRowExpect[m].buttonTop));
    EXPECT_EQ(button->size(), QSize(16, 16));
  }
  // Spot checks written out in full.
  EXPECT_EQ(inContent(window, window->cmdPiston[47]), QPoint(415, 343));
  // n = 99 gives m = 4 and p = 19, so the left edge is kLeftExpect[19][4] = 779 and the top is the
  // row-4 buttonTop, 555.
  EXPECT_EQ(inContent(window, window->cmdPiston[99]), QPoint(779, 555));
  EXPECT_EQ(inContent(window, window->cmdPiston[0]), QPoint(167, 123));
  // The rail's left, 137, plus 30 gives the content-area 167 checked above; the rail's top, 113,
  // plus 10 gives 123.
  EXPECT_EQ(window->cmdPiston[0]->geometry().topLeft(), QPoint(30, 10));  // relative to its rail

  // The instruction shape is a direct child of the content area, so its geometry is already in
  // content coordinates.
  EXPECT_EQ(window->shaInstructions->geometry(), QRect(202, 56, 536, 52));
  EXPECT_EQ(window->lblInstructions->parentWidget(), window->shaInstructions);
  // The label's geometry is relative to the shape, so it is mapped first: its offset inside the
  // shape is (216 − 202, 66 − 56) = (14, 10).
  EXPECT_EQ(QRect(inContent(window, window->lblInstructions), window->lblInstructions->size()),
            QRect(216, 66, 503, 32));
  EXPECT_EQ(window->lblInstructions->text(),
            "To start, choose File>Load to read the RVQ's configuration or choose File>Open to load a saved "
            "configuration file");
  EXPECT_TRUE(window->lblInstructions->font().bold());
  EXPECT_TRUE(window->lblKeyboards[0]->font().bold());

  // The toolbar is the window's own, at its top left, above the content area.
  ASSERT_NE(window->tbrMain1, nullptr);
  // The toolbar must be docked by the main window rather than placed inside the content area; its
  // bottom may not overlap the content's top.
  EXPECT_EQ(window->toolBarArea(window->tbrMain1), Qt::TopToolBarArea);
  EXPECT_EQ(window->tbrMain1->geometry().left(), 0);
  EXPECT_LE(window->tbrMain1->geometry().bottom(), window->content->geometry().top());

  // A repeating 100 ms tick; the sequencer test below depends on it firing again and again.
  EXPECT_EQ(window->Timer1->interval(), 100);
  EXPECT_FALSE(window->Timer1->isSingleShot());
}

TEST_F(ConsoleLayoutTest, PistonDialogFindsTheConsoleAndItsRails) {
  frmMain* window = openConsole();
  // The piston console's view of the window and its rails must match the window itself. The rail
  // tops are the rail y values from kRowExpect.
  EXPECT_EQ(pistonConsole::consoleGeometry(), window->contentGeometry());
  const int tops[5] = {113, 225, 333, 442, 545};
  for (int m = 0; m < 5; ++m) {
    EXPECT_EQ(pistonConsole::railGeometry(m).top(), tops[m]);
    EXPECT_EQ(pistonConsole::railGeometry(m).height(), 37);
  }
  // A row index one past the last has no rail, and the call answers with an empty rectangle.
  EXPECT_TRUE(pistonConsole::railGeometry(5).isNull());
  // Assigning any nonzero function group and then calling checkAssigned through pistonConsole must
  // light the matching button.
  pistonArray[12].setFunctionGroup(2);
  pistonConsole::checkAssigned(12);
  EXPECT_TRUE(window->cmdPiston[12]->Value());
}

TEST_F(ConsoleLayoutTest, HasExactlyTheDesignedControls) {
  frmMain* window = openConsole();
  // By design there are five of each row control, 100 buttons, and one each of the timer, the
  // round rectangle, the instruction label and the toolbar: 15 + 100 + 4 = 119. Timers are counted
  // only as direct children, so timers owned by inner widgets do not count.
  const auto count = window->findChildren<picKeyboardControl*>().size() +
                     window->findChildren<lblKeyboardsControl*>().size() +
                     window->findChildren<recPistonsControl*>().size() +
                     window->findChildren<cmdPistonControl*>().size() +
                     window->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).size() +
                     window->findChildren<roundRectangleControl*>().size() +
                     window->content->findChildren<QLabel*>("lblInstructions").size() +
                     window->findChildren<QToolBar*>().size();
  EXPECT_EQ(count, 119u);
  EXPECT_EQ(window->findChildren<cmdPistonControl*>().size(), 100u);
}

TEST_F(ConsoleLayoutTest, TimerTicksDriveTheSequencer) {
  // Uses the console already open from earlier tests, without reopening it, and checks that its
  // timer is running.
  frmMain* window = theFrmMain();
  EXPECT_TRUE(window->Timer1->isActive());
  // Every second tick lets the queue send; two ticks give one drain.
  const int before = fakeTransport.drainCount;
  window->Timer1_Action();
  window->Timer1_Action();
  EXPECT_EQ(fakeTransport.drainCount, before + 1);
}

TEST_F(ConsoleLayoutTest, FocusFollowsTheDesign) {
  frmMain* window = openConsole();
  // The rails differ on purpose: row 0 takes no focus, rows 1 to 3 take focus only on a click, and
  // row 4 takes strong focus.
  EXPECT_EQ(window->recPistons[0]->focusPolicy(), Qt::NoFocus);
  for (int m = 1; m <= 3; ++m) EXPECT_EQ(window->recPistons[static_cast<std::size_t>(m)]->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(window->recPistons[4]->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(window->picKeyboard[0]->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(window->lblKeyboards[0]->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(window->cmdPiston[5]->focusPolicy(), Qt::StrongFocus);
}

TEST_F(ConsoleLayoutTest, RailPaintsBlackUnderItsButtons) {
  frmMain* window = openConsole();
  // Shows row 2. Processing events lets that showing take effect before the rail is grabbed.
  createControls(2, true);
  QApplication::processEvents();
  const QImage rail = window->recPistons[2]->grab().toImage();
  // Asserted rather than merely expected, so the pixel reads below never fall outside the image.
  ASSERT_EQ(rail.size(), QSize(683, 37));
  // Corners, the gap between clusters and below the buttons: black.
  for (QPoint at : {QPoint(0, 0), QPoint(682, 36), QPoint(5, 20), QPoint(60, 18), QPoint(400, 30), QPoint(660, 5)})
    EXPECT_EQ(rail.pixelColor(at), QColor(Qt::black)) << at.x() << "," << at.y();
  // A part of the rail alone repaints as black too.
  const QImage part = window->recPistons[2]->grab(QRect(50, 0, 45, 37)).toImage();
  // Samples every seventh column and every sixth row of the 45 × 37 grab, which is enough to catch
  // a stripe that was left unpainted.
  for (int x = 0; x < part.width(); x += 7)
    for (int y = 0; y < part.height(); y += 6) EXPECT_EQ(part.pixelColor(x, y), QColor(Qt::black));
  // The buttons draw over the black: the middle of button 0 (left 30, top 10) is not black.
  EXPECT_NE(rail.pixelColor(38, 18), QColor(Qt::black));
}

TEST_F(ConsoleLayoutTest, KeyboardPictureShowsTheSharedKeyboard) {
  frmMain* window = openConsole();
  createControls(0, true);
  // All five pictures must hold the same shared keysmall pixmap, compared by pointer, not separate
  // copies.
  for (auto* picture : window->picKeyboard) EXPECT_EQ(picture->backdrop(), keysmall());
  const QImage shown = window->picKeyboard[0]->grab().toImage();
  const QImage source = keysmall()->toImage();
  // Comparing the grab and the source at equal coordinates shows the pixmap is drawn unscaled from
  // the widget's origin.
  for (QPoint at : {QPoint(3, 40), QPoint(14, 10), QPoint(700, 20)})
    EXPECT_EQ(shown.pixelColor(at), source.pixelColor(at));
}

TEST_F(ConsoleLayoutTest, HidingARailHidesItsButtons) {
  frmMain* window = openConsole();
  createControls(1, true);
  // Button 25 belongs to row 1, since 25 / 20 = 1.
  EXPECT_TRUE(window->cmdPiston[25]->isVisible());
  window->recPistons[1]->setVisible(false);
  EXPECT_FALSE(window->cmdPiston[25]->isVisible());
  // Qt's isVisible also needs every ancestor to be shown, while isHidden reflects only the
  // widget's own flag, so the button shows again once its rail does.
  EXPECT_FALSE(window->cmdPiston[25]->isHidden());  // its own visibility stays on
}

// ---------------------------------------------------------------- rows

TEST_F(ConsoleLayoutTest, ShowManualsShowsTheManualsThatWereRead) {
  frmMain* window = openConsole();
  // Five manuals are shown first, so the second call must hide rows 3 and 4 that are already
  // visible.
  numKeyboards = 5;
  showManuals();
  numKeyboards = 3;
  // Piston 90 is in row 4 (90 / 20 = 4), which the second showManuals hides.
  pistonArray[90].setFunctionGroup(3);  // on a row about to be hidden
  TraceCapture traces;
  showManuals();
  EXPECT_TRUE(window->cmdPiston[90]->Value());  // hidden rows are refreshed too
  for (int m = 0; m < 5; ++m) {
    SCOPED_TRACE(m);
    const auto um = static_cast<std::size_t>(m);
    const bool shown = m < 3;
    EXPECT_EQ(window->picKeyboard[um]->isVisible(), shown);
    EXPECT_EQ(window->lblKeyboards[um]->isVisible(), shown);
    EXPECT_EQ(window->recPistons[um]->isVisible(), shown);
    // Button 7 of each row stands for all of that row's buttons.
    EXPECT_EQ(window->cmdPiston[um * 20 + 7]->isVisible(), shown);
    // The captions are set for every row, whether it is shown or not.
    EXPECT_EQ(window->lblKeyboards[um]->text().toStdString(), "Manual #" + std::to_string(m + 1));
  }
  // createControls runs once per row in order, with True only for rows below numKeyboards.
  EXPECT_EQ(traces.lines, (std::vector<std::string>{
                              "RVQ/createControls for manual #0=True",
                              "RVQ/createControls for manual #1=True",
                              "RVQ/createControls for manual #2=True",
                              "RVQ/createControls for manual #3=False",
                              "RVQ/createControls for manual #4=False",
                          }));
  // Showing the manuals also takes away the start-up instructions.
  EXPECT_TRUE(window->shaInstructions->isHidden());
  EXPECT_TRUE(window->lblInstructions->isHidden());
}

TEST_F(ConsoleLayoutTest, NoManualsHidesEveryRowButSetsTheCaptions) {
  frmMain* window = openConsole();
  // With zero manuals every row is hidden, yet the captions are still written.
  numKeyboards = 0;
  showManuals();
  for (int m = 0; m < 5; ++m) {
    const auto um = static_cast<std::size_t>(m);
    EXPECT_TRUE(window->recPistons[um]->isHidden());
    EXPECT_TRUE(window->picKeyboard[um]->isHidden());
    EXPECT_EQ(window->lblKeyboards[um]->text().toStdString(), "Manual #" + std::to_string(m + 1));
  }
}

TEST_F(ConsoleLayoutTest, CreateControlsRefusesARowThatDoesNotExist) {
  frmMain* window = openConsole();
  // Indexes past the last row, far beyond it and below zero must all log the call and then an
  // error, and nothing more.
  for (int manual : {5, 99, -1}) {
    SCOPED_TRACE(manual);
    TraceCapture traces;
    createControls(manual, true);
    EXPECT_EQ(traces.lines, (std::vector<std::string>{
                                "RVQ/createControls for manual #" + std::to_string(manual) + "=True",
                                "createControls(): ERROR",
                            }));
  }
  // No rail was ever shown in this test, so a bad index must not have shown one.
  for (auto* rail : window->recPistons) EXPECT_TRUE(rail->isHidden());
}

// ---------------------------------------------------------------- buttons

struct HelpCase {
  // The first four fields are written into the piston; allChannels goes to bankSelProgramFlag.
  int group, type, channel, program;
  bool allChannels;
  // The tool tip the button is expected to show; an empty tag means no tip.
  std::string tag;
};

TEST_F(ConsoleLayoutTest, ButtonShowsItsPistonsFunction) {
  frmMain* window = openConsole();
  // Group 0 stays blank even with other fields set. Groups 99 and 15 get no tip but still light
  // with the red icon, because only a nonzero group counts. Group 8 shows the type, not the
  // program. Group 11 leaves out the channel. Group 14 puts the type as CASE and the channel as
  // NUM.
  const std::vector<HelpCase> cases = {
      {0, 3, 4, 5, false, ""},
      {1, 0, 1, 0, false, "Ahlborn Coupler on MIDI Channel 1"},
      {2, 0, 2, 0, false, "Ahlborn Tremulant on MIDI Channel 2"},
      {3, 0, 3, 0, false, "Ahlborn Cancel on MIDI Channel 3"},
      {4, 0, 4, 0, false, "Ahlborn General on MIDI Channel 4"},
      {5, 0, 5, 0, false, "Ahlborn SET on MIDI Channel 5"},
      {6, 0, 16, 0, false, "Ahlborn SFZ on MIDI Channel 16"},
      {7, 0, 3, 5, false, "Program Change #5 on MIDI Channel 3"},
      {8, 12, 10, 99, false, "VARNU function #12 on MIDI Channel 10"},
      {9, 0, 7, 0, false, "Bank Select on MIDI Channel 7"},
      {10, 0, 2, 127, false, "TZ-620 Tremulant #127 on MIDI Channel 2"},
      {11, 0, 9, 0, false, "TZ-620 Cancel"},
      {12, 0, 1, 61, false, "Note On/Off #61 on MIDI Channel 1"},
      {13, 0, 16, 0, false, "All Notes Off on MIDI Channel 16"},
      {13, 0, 16, 0, true, "All Notes Off on ALL MIDI Channels"},
      {14, 16, 3, 0, false, "OSTREL Piston with CASE=16 and NUM=3"},
      {99, 40, 1, 40, false, ""},
      {15, 0, 1, 0, false, ""},
  };
  // One piston is reused for every case. Each case writes all five fields, so nothing carries over
  // from the case before it.
  const int gp = 33;
  for (const HelpCase& c : cases) {
    SCOPED_TRACE("group " + std::to_string(c.group));
    pistonInfo& piston = pistonArray[gp];
    piston.setFunctionGroup(c.group);
    piston.setFunctionType(c.type);
    piston.setMidiChannel(c.channel);
    piston.setProgramNumber(c.program);
    piston.bankSelProgramFlag = c.allChannels;
    checkAssigned(gp);
    const cmdPistonControl* button = window->cmdPiston[gp];
    EXPECT_EQ(button->toolTip().toStdString(), c.tag);
    EXPECT_EQ(button->Value(), c.group != 0);
    // iconPicture is compared by pointer with the shared red() pixmap.
    EXPECT_EQ(button->iconPicture(), c.group != 0 ? red() : nullptr);
    EXPECT_EQ(button->icon().isNull(), c.group == 0);
  }
}

TEST_F(ConsoleLayoutTest, CheckAssignedBeyondTheLastPistonDoesNothing) {
  frmMain* window = openConsole();
  // Every piston assigned: a number that reached any button would light it.
  for (pistonInfo& piston : pistonArray) piston.setFunctionGroup(11);
  // Far-off and extreme integers, including both ends of the int range, must fall outside the
  // table, not wrap onto a button.
  for (int gp : {100, 1000, -1, INT_MIN, INT_MAX}) checkAssigned(gp);
  expectEveryButtonBlank(window);
  // The last piston itself is still in reach.
  checkAssigned(99);
  // Only the piston that was checked lights: piston 98 is assigned too, but its button changes
  // only when checkAssigned is called for it.
  EXPECT_TRUE(window->cmdPiston[99]->Value());
  EXPECT_FALSE(window->cmdPiston[98]->Value());
}

TEST_F(ConsoleLayoutTest, AfterOpeningEveryButtonIsBlank) {
  // A freshly opened console starts with every button off, without a picture and without a tip.
  expectEveryButtonBlank(openConsole());
}

TEST_F(ConsoleLayoutTest, PressOnPistonOpensItsDialogWithoutToggling) {
  frmMain* window = openConsole();
  // Three manuals, so row 2, which holds piston 45 (45 / 20 = 2), is shown and can be clicked.
  numKeyboards = 3;
  showManuals();
  pistonArray[45].setFunctionGroup(11);
  checkAssigned(45);
  QString seen;
  bool shown = false;
  // The zero-delay timer runs when events are next processed while the dialog is up. It records
  // what the dialog shows and hides it, so control comes back to the test.
  QTimer::singleShot(0, [&] {
    seen = theFrmPiston()->txtPistonNumber->text();
    shown = theFrmPiston()->isVisible();
    theFrmPiston()->hide();
  });
  QTest::mouseClick(window->cmdPiston[45], Qt::LeftButton);
  EXPECT_TRUE(shown);
  // The dialog's piston field shows the button's index as text.
  EXPECT_EQ(seen, "45");
  EXPECT_TRUE(window->cmdPiston[45]->Value());  // the press changes nothing itself
  // The space bar never toggles the state either.
  window->cmdPiston[45]->setFocus();
  // Focus is set first, so the key press reaches the button itself.
  QTest::keyClick(window->cmdPiston[45], Qt::Key_Space);
  EXPECT_TRUE(window->cmdPiston[45]->Value());
}

TEST_F(ConsoleLayoutTest, PressOnKeyboardOpensItsDivision) {
  frmMain* window = openConsole();
  // Two manuals, so row 1 is visible and takes the click.
  numKeyboards = 2;
  showManuals();
  TraceCapture traces;
  bool shown = false;
  int division = -1;
  QTimer::singleShot(0, [&] {
    shown = theFrmMIDIChannels()->isVisible();
    division = currentDivision;
    theFrmMIDIChannels()->hide();
  });
  // (300, 20) lies inside the 734 × 45 picture.
  QTest::mouseClick(window->picKeyboard[1], Qt::LeftButton, {}, QPoint(300, 20));
  EXPECT_TRUE(shown);
  // currentDivision must already be the clicked row's index when the MIDI channels window is
  // showing.
  EXPECT_EQ(division, 1);
  ASSERT_FALSE(traces.lines.empty());
  // The click logs its own trace line before any other trace line.
  EXPECT_EQ(traces.lines.front(), "MouseDown on keyboard #1");
}

}  // namespace
}  // namespace rvq::test
