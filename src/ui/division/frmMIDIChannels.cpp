/*
 * A modal dialog that edits one manual's MIDI channels, built once by theFrmMIDIChannels and then
 * shown again for each manual. The constructor lays out the window, creates every control and
 * fills the lists. Event_Activate then loads the records of `currentDivision` from keyboardArray,
 * shoeArray, transposeArray and velocityArray into the controls. Save writes them back through
 * saveShoeInfo and hides the dialog, while Cancel only hides it. `currentDivision` must therefore
 * not change between activation and Save. Two tab buttons switch between the channel grid (page 0)
 * and the general settings (page 1), which overlap at the same place.
 */
#include "ui/division/frmMIDIChannels.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <string>

#include "model/modMcuGlobals.h"
#include "model/optionTables.h"
#include "model/trace.h"
#include "model/unitConstants.h"
#include "model/widgets/dialogPlacement.h"
#include "model/widgets/listHelpers.h"
#include "model/widgets/roundedPanel.h"
#include "ui/frmMain.h"

namespace rvq {

namespace {

// Tops of the grid rows: row 0 sits one pixel higher than the 24-pixel pitch.
int listTop(int row) { return row == 0 ? 133 : 134 + 24 * row; }
// Channel switches stand one pixel above their row's lists; for example, row 2 has its lists at
// 182 and its switch at 181.
int channelBoxTop(int row) { return listTop(row) - 1; }
// Velocity boxes sit 2 pixels up on row 0, 1 pixel up on rows 1 to 4 and level with the list from
// row 5 on; for example, row 3 lists at 206 and its boxes at 205, and row 6 lists and boxes at
// 278.
int velocityBoxTop(int row) {
  if (row == 0) return listTop(row) - 2;
  if (row <= 4) return listTop(row) - 1;
  return listTop(row);
}

// The boxes are sized for a small system font (9 pt on a 96 dpi desktop);
// giving the size in pixels keeps every text in its box whatever size the
// desktop font has.
constexpr int kTextPixels = 12;

// Starts from the application font, so the family stays the desktop's and only the size is fixed
// in pixels.
QFont textFont() {
  QFont font = QApplication::font();
  font.setPixelSize(kTextPixels);
  return font;
}

QFont plainFont() {
  QFont font = textFont();
  font.setBold(false);  // marked as set, so a bold group box does not pass its weight on
  return font;
}

QFont boldFont() {
  QFont font = textFont();
  font.setBold(true);
  return font;
}

// Event_Activate and saveShoeInfo index keyboardArray with `currentDivision` only after this
// check.
bool validDivision(int d) { return d >= 0 && d < kManuals; }

// A list row that stands for a stored value, or -1 when the value has no row.
void selectRow(QComboBox& list, int row) { list.setCurrentIndex(row >= 0 && row < list.count() ? row : -1); }

// The same for a numeric list that runs from the highest value down.
void selectReverseRow(QComboBox& list, int value) { selectRow(list, reverseListRow(list.count(), value)); }

}  // namespace

// The order is needed: Event_Open fills lists that CreateControls makes. Since theFrmMIDIChannels
// builds one dialog, the lists are filled once for the whole run.
frmMIDIChannels::frmMIDIChannels() : ConsoleDialog(nullptr) {
  Layout();
  CreateControls();
  Event_Open();
}

// ---------------------------------------------------------------------------
// The face

void frmMIDIChannels::Layout() {
  // CustomizeWindowHint with only the title hint gives a title bar without the default window
  // buttons; Escape still reaches reject().
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(QString());
  setModal(true);
  setFixedSize(kWidth, kHeight);
  setFont(textFont());
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kDialogBlue);
  setPalette(pal);
  setAutoFillBackground(true);
}

namespace {

// Places a control from the window coordinates of the design, whatever its parent.
void place(QWidget* owner, QWidget* control, int left, int top, int width, int height) {
  // Design coordinates are window coordinates, so the offset of the parent chain is taken away.
  // For example, the first configuration box (620, 122) inside GroupBox1, which sits at (606, 100)
  // in the window, lands at (14, 22) in its group. A parent must be placed before its children, as
  // each make function does.
  const QPoint origin = control->parentWidget() == owner ? QPoint(0, 0)
                                                         : control->parentWidget()->mapTo(owner, QPoint(0, 0));
  control->setGeometry(left - origin.x(), top - origin.y(), width, height);
}

QLabel* makeText(QWidget* owner, QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                 int height, const QFont& font, bool multiLine) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setFont(font);
  label->setWordWrap(multiLine);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  label->setPalette(pal);
  place(owner, label, left, top, width, height);
  return label;
}

QGroupBox* makeGroup(QWidget* owner, QWidget* parent, const char* name, const QString& title, int left, int top,
                     int width, int height) {
  auto* group = new QGroupBox(title, parent);
  group->setObjectName(name);
  group->setFont(boldFont());
  place(owner, group, left, top, width, height);
  return group;
}

shaChannelsControl* makePage(QWidget* owner, int index, int left) {
  auto* page = new shaChannelsControl(index, owner);
  page->setObjectName(QStringLiteral("shaChannels%1").arg(index));
  page->setFrameStyle(QFrame::Box | QFrame::Plain);
  page->setLineWidth(1);
  QPalette pal = page->palette();
  pal.setColor(QPalette::Window, kPanelGreen);
  pal.setColor(QPalette::WindowText, Qt::black);
  page->setPalette(pal);
  page->setAutoFillBackground(true);
  // Both pages get the same top and size; only their left edge differs until Event_Open moves page
  // 1.
  place(owner, page, left, 59, 542, 472);
  return page;
}

}  // namespace

void frmMIDIChannels::CreateControls() {
  CreateControls0();
  CreateControls1();
  CreateControls2();
}

// Heading and the two buttons of the window.
void frmMIDIChannels::CreateControls0() {
  QFont heading(QStringLiteral("Verdana"));
  heading.setPixelSize(13);
  heading.setBold(true);
  heading.setUnderline(true);
  lblMIDIChannels = makeText(this, this, "lblMIDIChannels", QStringLiteral("Manual #?"), 36, 7, 206, 16, heading, true);

  // Save is the default button, so Return saves.
  OKButton = new QPushButton(QStringLiteral("Save"), this);
  OKButton->setObjectName("OKButton");
  OKButton->setAutoDefault(true);
  OKButton->setDefault(true);
  place(this, OKButton, 217, 543, 76, 26);
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButton_Action(); });

  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName("CancelButton");
  CancelButton->setAutoDefault(false);  // Return must never cancel
  place(this, CancelButton, 305, 543, 76, 26);
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButton_Action(); });
}

// Page 1, built at its design place right of page 0; the open step moves it.
void frmMIDIChannels::CreateControls1() {
  // Page 1 starts at its design place so its children's design coordinates (606 and up) map inside
  // it. When Event_Open moves the page, the children move with it.
  shaChannels[1] = makePage(this, 1, 590);
  QWidget* page = shaChannels[1];

  GroupBox1 = makeGroup(this, page, "GroupBox1", QStringLiteral("Enable Piston+Key Combinations"), 606, 100, 445, 203);
  static const char* const kConfigCaptions[8] = {
      "Enable/Disable Indicator Lights", "Enable Set MIDI Channels",
      "Enable Clear MIDI Channels",      "Enable Set Default Channel Velocity",
      "Enable Velocity Sensing Off/On",  "Enable Volume Setup",
      "Enable Expression Setup",         "Enable Transposition (Setting Middle C)"};
  // Box j stands for bit j of the keyboard's configuration byte, both when loading and when
  // saving.
  for (int j = 0; j < 8; ++j) {
    auto* box = new chkKeyboardConfigControl(j, GroupBox1);
    box->setObjectName(QStringLiteral("chkKeyboardConfig%1").arg(j));
    box->setText(QString::fromUtf8(kConfigCaptions[j]));
    box->setFont(plainFont());
    place(this, box, 620, 122 + 21 * j, 419, 23);
    chkKeyboardConfig[j] = box;
  }

  lblInstructions12 = makeText(this, page, "lblInstructions12",
                               QStringLiteral("These settings apply to this entire keyboard..."), 606, 82, 445, 18,
                               plainFont(), true);

  GroupBox2 = makeGroup(this, page, "GroupBox2", QStringLiteral("Ahlborn Archive Crescendo"), 606, 304, 445, 94);
  auto makeArchiveList = [this](int index, int top) {
    auto* list = new cboArchiveAnalogInputControl(index, GroupBox2);
    list->setObjectName(QStringLiteral("cboArchiveAnalogInput%1").arg(index));
    list->setFont(plainFont());
    place(this, list, 851, top, 170, 21);
    // The lambda hands on the list's own index, so one handler serves both lists.
    connect(list, &QComboBox::currentIndexChanged, this, [this, list] { cboArchiveAnalogInput_Change(list->index()); });
    cboArchiveAnalogInput[index] = list;
  };
  makeArchiveList(0, 332);
  StaticText2 = makeText(this, GroupBox2, "StaticText2", QStringLiteral("Use with which Analog Input?"), 628, 334, 211,
                         18, plainFont(), false);
  StaticText1 = makeText(this, GroupBox2, "StaticText1", QStringLiteral("On which MIDI channel?"), 628, 359, 189, 18,
                         plainFont(), false);
  makeArchiveList(1, 357);

  GroupBox3 = makeGroup(this, page, "GroupBox3", QStringLiteral("Analog 3 Input Assignment"), 606, 401, 445, 51);
  StaticText3 = makeText(this, GroupBox3, "StaticText3", QStringLiteral("Analog 3 Input used as..."), 628, 426, 198, 18,
                         plainFont(), false);
  cboAnalogInput3Function = new QComboBox(GroupBox3);
  cboAnalogInput3Function->setObjectName("cboAnalogInput3Function");
  cboAnalogInput3Function->setFont(plainFont());
  place(this, cboAnalogInput3Function, 851, 424, 170, 20);

  GroupBox4 = makeGroup(this, page, "GroupBox4", QStringLiteral("Lighted Pistons Configuration"), 606, 458, 445, 50);
  StaticText4 = makeText(this, GroupBox4, "StaticText4", QStringLiteral("Incoming MIDI Channel"), 628, 483, 198, 18,
                         plainFont(), false);
  cboPistonsChannel = new QComboBox(GroupBox4);
  cboPistonsChannel->setObjectName("cboPistonsChannel");
  cboPistonsChannel->setFont(plainFont());
  place(this, cboPistonsChannel, 851, 481, 170, 20);
}

// Page 0 (the grid) and the tabs. The grid controls are created in their
// keyboard focus order, which is also Qt's tab order.
void frmMIDIChannels::CreateControls2() {
  // Page 0 is created after page 1, and the tabs after both.
  shaChannels[0] = makePage(this, 0, 36);
  QWidget* page = shaChannels[0];
  createGridLists(page);
  lblInstructions1 = makeText(
      this, page, "lblInstructions1",
      QStringLiteral("You can choose the key offset, velocity, and analog input for each channel"), 52, 82, 526, 18,
      plainFont(), true);
  createGridBoxes(page);
  createTabs();
}

// The lists of the grid and the velocity switches, with the grid's heading,
// in the order of their design.
void frmMIDIChannels::createGridLists(QWidget* page) {
  auto transpose = [this, page](int i) {
    auto* list = new cboTransposeInputControl(i, page);
    list->setObjectName(QStringLiteral("cboTransposeInput%1").arg(i));
    place(this, list, 94, listTop(i), 80, 21);
    cboTransposeInput[i] = list;
  };
  auto velocityOn = [this, page](int i) {
    auto* box = new chkVelocityControl(i, page);
    box->setObjectName(QStringLiteral("chkVelocity%1").arg(i));
    place(this, box, 183, velocityBoxTop(i), 18, 21);
    connect(box, &QCheckBox::clicked, this, [this, box] { chkVelocity_Action(box->index()); });
    chkVelocity[i] = box;
  };
  auto velocity = [this, page](int i) {
    auto* list = new cboVelocityControl(i, page);
    list->setObjectName(QStringLiteral("cboVelocity%1").arg(i));
    place(this, list, 202, listTop(i), 65, 21);
    cboVelocity[i] = list;
  };
  auto analogInput = [this, page](int i) {
    auto* list = new cboAnalogInputControl(i, page);
    list->setObjectName(QStringLiteral("cboAnalogInput%1").arg(i));
    place(this, list, 298, listTop(i), 95, 21);
    connect(list, &QComboBox::currentIndexChanged, this, [this, list] { cboAnalogInput_Change(list->index()); });
    cboAnalogInput[i] = list;
  };
  auto controller = [this, page](int i) {
    auto* list = new cboMidiControllerControl(i, page);
    list->setObjectName(QStringLiteral("cboMidiController%1").arg(i));
    place(this, list, 404, listTop(i), 148, 21);
    cboMidiController[i] = list;
  };

  // This irregular order is the grid's focus order; reordering these calls changes where Tab goes.
  transpose(0);
  transpose(1);
  lblInstructions11 = makeText(this, page, "lblInstructions11",
                               QStringLiteral("#    Key Offset   ON Velocity OFF   Analog Input + Controller Type"), 70,
                               112, 485, 18, boldFont(), true);
  velocityOn(0);
  velocityOn(1);
  velocity(0);
  velocity(1);
  analogInput(0);
  controller(0);
  controller(1);
  analogInput(1);
  for (int i = 2; i <= 10; ++i) {
    controller(i);
    analogInput(i);
    velocity(i);
    velocityOn(i);
    transpose(i);
  }
  for (int i = 11; i < kRows; ++i) {
    velocityOn(i);
    analogInput(i);
    velocity(i);
    controller(i);
    transpose(i);
  }
}

// The channel switches and the velocity-off boxes.
void frmMIDIChannels::createGridBoxes(QWidget* page) {
  for (int i = 0; i < kRows; ++i) {
    auto* box = new chkChannelControl(i, page);
    box->setObjectName(QStringLiteral("chkChannel%1").arg(i));
    box->setText(QString::number(i + 1));
    box->setFont(boldFont());
    place(this, box, 48, channelBoxTop(i), 42, 21);
    connect(box, &QCheckBox::clicked, this, [this, box] { chkChannel_Action(box->index()); });
    chkChannel[i] = box;
  }
  for (int i = 0; i < kRows; ++i) {
    auto* box = new chkVelocityOffControl(i, page);
    box->setObjectName(QStringLiteral("chkVelocityOff%1").arg(i));
    place(this, box, 269, velocityBoxTop(i), 18, 21);
    connect(box, &QCheckBox::clicked, this, [this, box] { chkVelocityOff_Action(box->index()); });
    chkVelocityOff[i] = box;
  }
}

void frmMIDIChannels::createTabs() {
  static const char* const kTabCaptions[2] = {"MIDI Channel Settings", "General Settings"};
  for (int n = 0; n < 2; ++n) {
    auto* tab = new tabMidiChannelsControl(n, this);
    tab->setObjectName(QStringLiteral("tabMidiChannels%1").arg(n));
    tab->setText(QString::fromUtf8(kTabCaptions[n]));
    tab->setFont(boldFont());
    tab->setCheckable(true);
    tab->setChecked(n == 0);
    tab->setFocusPolicy(Qt::NoFocus);
    tab->setAutoDefault(false);
    place(this, tab, n == 0 ? 63 : 254, 41, 179, 19);
    connect(tab, &QPushButton::clicked, this, [this, tab] { tabMidiChannels_Action(tab->index()); });
    tabMidiChannels[n] = tab;
  }
}

// ---------------------------------------------------------------------------
// Open and activation

void frmMIDIChannels::Event_Open() {
  // Each row of the grid gets the same four lists, and the controller rule is applied once per row
  // as soon as its lists are filled.
  for (int i = 0; i < kRows; ++i) {
    InitFromRange(*cboTransposeInput[i], -36, 91, true);
    InitFromRange(*cboVelocity[i], 1, 127, false);
    InitFromArray(*cboAnalogInput[i], analogInputs);
    InitFromArray(*cboMidiController[i], shoeFunctions);
    // The fillers raise no change, so the controller rule is applied here.
    applyControllerRule(i);
  }

  // Page 1 takes page 0's left edge and keeps its own top, so the two pages overlap and the tabs
  // switch between them by visibility alone.
  shaChannels[1]->move(shaChannels[0]->x(), shaChannels[1]->y());
  shaChannels[1]->hide();

  tabMidiChannels[0]->setChecked(true);
  tabMidiChannels[1]->setChecked(false);

  InitFromArray(*cboArchiveAnalogInput[0], analogInputs);
  InitFromRange(*cboArchiveAnalogInput[1], 1, kChannelsPerDivision, false);
  InitFromArray(*cboAnalogInput3Function, analogInput3Functions);
  InitFromRange(*cboPistonsChannel, 1, kChannelsPerDivision, false);
}

void frmMIDIChannels::Event_Activate() {
  // An index outside the manuals still sets the position and the heading, then returns. The
  // controls keep whatever they showed before.
  const int d = currentDivision;
  trace("MIDI Channel Configuration for Division #", static_cast<long long>(d) + 1);

  // Centre over the console; the top edge stays where it is. Half pixels go left.
  const frmMain* console = theFrmMain();
  QRect mine = geometry();
  // The dialog is centred horizontally on the console's left edge and width.
  mine.moveLeft(centredStart(console->Left(), console->Width(), width()));
  setGeometry(mine);

  lblMIDIChannels->setText(QStringLiteral("Manual #%1").arg(static_cast<long long>(d) + 1));

  if (!validDivision(d)) {
    trace("Division dialog: no division with index ", d);
    return;
  }

  // Must come after the division check, because restoreShoeInfo indexes keyboardArray and
  // shoeArray with `currentDivision` without checking it.
  restoreShoeInfo();

  const keyboardInfo& k = keyboardArray[d];
  const unsigned channels = k.channels();
  const unsigned velocityOff = k.velocityOff();

  // A function with no row keeps the row the list showed.
  if (k.analog3Function() < cboAnalogInput3Function->count()) {
    cboAnalogInput3Function->setCurrentIndex(k.analog3Function());
  }
  selectReverseRow(*cboPistonsChannel, k.pistonsChannel() + 1);  // zero-based

  // Bit i of the channel and velocity-off masks drives switch i; for example, channels 0x0005
  // checks channels 1 and 3. loadAllBoxes sets the velocity box before showAllBoxes reads it, so
  // their order matters.
  for (int i = kRows - 1; i >= 0; --i) {
    chkChannel[i]->setChecked((channels >> i) & 1u);
    chkVelocityOff[i]->setChecked((velocityOff >> i) & 1u);
    loadAllBoxes(i);
    showAllBoxes(i, chkChannel[i]->isChecked());
  }
}

// ---------------------------------------------------------------------------
// Buttons and tabs

void frmMIDIChannels::OKButton_Action() {
  // The dialog is only hidden, not destroyed, so the same instance serves the next activation.
  saveShoeInfo();
  hide();
}

void frmMIDIChannels::CancelButton_Action() { hide(); }

// Escape and closing take the Cancel path: nothing is saved and the dialog is hidden.
void frmMIDIChannels::reject() { CancelButton_Action(); }

void frmMIDIChannels::tabMidiChannels_Action(int index) {
  // Index 0 shows the grid; any other index shows page 1.
  const bool general = index != 0;
  tabMidiChannels[0]->setChecked(!general);
  tabMidiChannels[1]->setChecked(general);
  shaChannels[0]->setVisible(!general);
  shaChannels[1]->setVisible(general);
}

// ---------------------------------------------------------------------------
// Grid handlers

void frmMIDIChannels::chkChannel_Action(int index) { showAllBoxes(index, chkChannel[index]->isChecked()); }

void frmMIDIChannels::chkVelocity_Action(int index) {
  // A checked velocity box disables the fixed-velocity list of the same row.
  cboVelocity[index]->setEnabled(!chkVelocity[index]->isChecked());
}

void frmMIDIChannels::chkVelocityOff_Action(int) {}

void frmMIDIChannels::cboAnalogInput_Change(int index) { applyControllerRule(index); }

void frmMIDIChannels::cboArchiveAnalogInput_Change(int) {}

// A controller type only matters while an analog input drives the channel.
// A list with no row stands for a stored input, so it counts as driven.
void frmMIDIChannels::applyControllerRule(int index) {
  // Row 0 stands for no analog input, the row restoreShoeInfo picks when expression is off. A
  // current index of -1 is not 0, so it leaves the controller list enabled.
  cboMidiController[index]->setEnabled(cboAnalogInput[index]->currentIndex() != 0);
}

// Only the key offset and velocity controls follow the channel switch. The velocity-off box,
// analog input and controller lists stay as they are. When the channel is switched on, the
// velocity list follows the velocity box again.
void frmMIDIChannels::showAllBoxes(int index, bool on) {
  if (on) {
    cboTransposeInput[index]->setEnabled(true);
    chkVelocity[index]->setEnabled(true);
    cboVelocity[index]->setEnabled(!chkVelocity[index]->isChecked());
  } else {
    cboTransposeInput[index]->setEnabled(false);
    cboVelocity[index]->setEnabled(false);
    chkVelocity[index]->setEnabled(false);
  }
}

// ---------------------------------------------------------------------------
// Records <-> controls. A value with no row in its list leaves the list on
// no row; Save then keeps the stored value unless the user picked a row.

void frmMIDIChannels::loadAllBoxes(int index) {
  // Each channel of a division has its own slot in the shared per-channel arrays.
  const int s = channelSlot(currentDivision, index);
  const int offsetByte = transposeArray[s];
  selectReverseRow(*cboTransposeInput[index], offsetByte + 1);  // zero-based

  const int v = velocityArray[s];
  // The low 7 bits hold the fixed velocity and the top bit drives the velocity box. For example,
  // 200 checks the box and selects 72.
  const int fixed = v & 0x7F;
  chkVelocity[index]->setChecked(v >= 128);
  selectReverseRow(*cboVelocity[index], fixed);  // fixed velocity 0 has no row
}

void frmMIDIChannels::restoreShoeInfo() {
  const int d = currentDivision;
  for (int i = 0; i < kRows; ++i) {
    const shoeInfo& shoe = shoeArray[channelSlot(d, i)];
    // Row 0 of the controller list stands for volume control set, and row 1 for it clear.
    selectRow(*cboMidiController[i], shoe.volumeControl() ? 0 : 1);
    if (shoe.expressionOn()) {
      // Shoe channels 0 to 2 map to rows 1 to 3, and a higher channel selects no row. Row 0 is
      // kept for expression off.
      selectRow(*cboAnalogInput[i], shoe.channel() <= 2 ? shoe.channel() + 1 : -1);
    } else {
      selectRow(*cboAnalogInput[i], 0);
    }
    // Selecting the row the list already shows raises no change.
    applyControllerRule(i);
  }

  const keyboardInfo& k = keyboardArray[d];
  const unsigned config = k.keyboardConfig();
  // The configuration boxes are set from the top bit down, box j from bit j.
  for (int j = 7; j >= 0; --j) chkKeyboardConfig[j]->setChecked((config >> j) & 1u);

  const int input = k.archiveInput();
  // An input of 3 or more shows row 0, and inputs 0 to 2 show rows 1 to 3. Save writes 3 for row
  // 0, so a stored 3 survives a round trip.
  selectRow(*cboArchiveAnalogInput[0], input > 2 ? 0 : input + 1);
  const int channel = k.archiveChannel();
  // The archive channel is matched to the list value as stored, with no +1 as for the pistons
  // channel.
  selectReverseRow(*cboArchiveAnalogInput[1], channel);
}

void frmMIDIChannels::saveShoeInfo() {
  const int d = currentDivision;
  // A bad index leaves every record untouched.
  if (!validDivision(d)) {
    trace("Division dialog: nothing saved for division index ", d);
    return;
  }

  std::uint32_t channels = 0;
  std::uint32_t velocityOff = 0;
  for (int i = 0; i < kRows; ++i) {
    // An unchecked channel keeps its bit at 0, and its transpose and velocity records are left as
    // they were.
    if (!chkChannel[i]->isChecked()) continue;
    const int s = channelSlot(d, i);
    // Bit i marks channel i+1; for example, switches 0 and 2 checked give 5.
    channels += 1u << i;
    const int offsetRow = cboTransposeInput[i]->currentIndex();
    // With no row picked, the stored offset byte stays as it was.
    if (offsetRow >= 0) transposeArray[s] = static_cast<std::uint8_t>(readReverseList(*cboTransposeInput[i]) - 1);
    const int velocityRow = cboVelocity[i]->currentIndex();
    // A list on no row keeps the stored fixed velocity. For example, a stored 0x80 (fixed 0, which
    // has no row) with the box still checked saves 128 again.
    const int fixed = velocityRow >= 0 ? readReverseList(*cboVelocity[i]) : (velocityArray[s] & 0x7F);
    velocityArray[s] = static_cast<std::uint8_t>(fixed + (chkVelocity[i]->isChecked() ? 128 : 0));
    if (chkVelocityOff[i]->isChecked()) velocityOff += 1u << i;
  }

  trace("MIDI Channel info for division #" + std::to_string(d) + " = " + std::to_string(channels));
  trace("Velocity Off info for division #" + std::to_string(d) + " = " + std::to_string(velocityOff));

  keyboardInfo& k = keyboardArray[d];
  k.setChannels(static_cast<std::uint16_t>(channels));
  k.setVelocityOff(static_cast<std::uint16_t>(velocityOff));

  const int functionRow = cboAnalogInput3Function->currentIndex();
  // The row number itself is stored as the function; no row keeps the stored function.
  if (functionRow >= 0) k.setAnalog3Function(static_cast<std::uint8_t>(functionRow));
  const int pistonsRow = cboPistonsChannel->currentIndex();
  // The pistons channel is stored zero-based, one less than the value in the list.
  if (pistonsRow >= 0) k.setPistonsChannel(static_cast<std::uint8_t>(readReverseList(*cboPistonsChannel) - 1));

  // Shoe records are written for every channel, whether or not its switch is checked.
  for (int i = 0; i < kRows; ++i) {
    shoeInfo& shoe = shoeArray[channelSlot(d, i)];
    const int inputRow = cboAnalogInput[i]->currentIndex();
    // Row 0 clears expression but keeps the stored shoe channel, and rows 1 to 3 set channels 0 to
    // 2. No row changes neither.
    if (inputRow == 0) {
      shoe.setExpressionOn(false);
    } else if (inputRow >= 1 && inputRow <= 3) {
      shoe.setExpressionOn(true);
      shoe.setChannel(static_cast<std::uint8_t>(inputRow - 1));
    }
    const int controllerRow = cboMidiController[i]->currentIndex();
    // Controller row 0 sets volume control and row 1 clears it; no row keeps it.
    if (controllerRow >= 0) shoe.setVolumeControl(controllerRow == 0);
  }

  std::uint32_t config = 0;
  for (int j = 0; j < 8; ++j) {
    // Bit j of the configuration byte comes from box j.
    if (chkKeyboardConfig[j]->isChecked()) config += 1u << j;
  }
  k.setKeyboardConfig(static_cast<std::uint8_t>(config));

  const int inputRow = cboArchiveAnalogInput[0]->currentIndex();
  if (inputRow == 0) {
    // Row 0 is saved as input 3, which restoreShoeInfo maps back to row 0.
    k.setArchiveInput(3);
  } else if (inputRow >= 1 && inputRow <= 3) {
    k.setArchiveInput(static_cast<std::uint8_t>(inputRow - 1));
  }
  const int channelRow = cboArchiveAnalogInput[1]->currentIndex();
  // No row keeps the stored archive channel.
  if (channelRow >= 0) k.setArchiveChannel(static_cast<std::uint8_t>(readReverseList(*cboArchiveAnalogInput[1])));
}

// ---------------------------------------------------------------------------

namespace {
// Created on the first call to theFrmMIDIChannels and kept for the rest of the run.
frmMIDIChannels* instance = nullptr;
}

frmMIDIChannels* theFrmMIDIChannels() {
  if (!instance) instance = new frmMIDIChannels();
  return instance;
}

// Reports whether the dialog has been built, without building it.
bool frmMIDIChannelsExists() { return instance != nullptr; }

}  // namespace rvq
