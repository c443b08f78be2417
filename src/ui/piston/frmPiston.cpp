#include "ui/piston/frmPiston.h"

#include <QSignalBlocker>
#include <cmath>
#include <string>

#include "model/modMcuGlobals.h"
#include "model/pistonGroups.h"
#include "model/trace.h"
#include "model/unitConstants.h"
#include "model/widgets/dialogPlacement.h"
#include "model/widgets/listHelpers.h"
#include "ui/piston/pistonConsole.h"

namespace rvq {

namespace {

frmPiston* instance = nullptr;

constexpr int kPanelWidth = 461;
constexpr int kPanelHeight = 73;
constexpr int kBankSelectPanelHeight = 148;
constexpr int kFirstGroup = kUnassigned;
constexpr int kLastGroup = kLastListedGroup;  // the last row of cboFunction; the TZ-620 stop control has none
constexpr int kAnchorPanel = kUnassigned;     // never shown: the chosen panel moves to its place
constexpr int kNoNumList = 19;                // no NUM list has this number
constexpr int kDefaultNumList = 5;
constexpr int kOkLeft = 168;
constexpr int kCancelLeft = 256;
constexpr int kButtonWidth = 76;
constexpr int kButtonHeight = 26;

// The question and the two lists where most panels have them.
const char* const kChannelQuestion = "On which MIDI Channel?";
constexpr QRect kUpperList(272, 14, 161, 21);
constexpr QRect kChannelLabel(18, 40, 247, 18);
constexpr QRect kChannelList(272, 39, 161, 21);

const QColor kNoteColour(0x2A, 0x53, 0xA3);

// Where each panel is designed: the anchor (panel 0) inside the window, the
// others outside the visible area until the panel switch moves them.
struct PanelPlace {
  int group;
  QPoint at;
};
constexpr PanelPlace kPanelPlaces[] = {
    {kAnchorPanel, {20, 69}},      {kAhlbornCoupler, {0, 209}},  {kAhlbornTremulant, {0, 285}},
    {kAhlbornCancel, {0, 361}},    {kAhlbornGeneral, {0, 437}},  {kAhlbornSet, {0, 513}},
    {kAhlbornSfz, {519, 209}},     {kProgramChange, {519, 285}}, {kVarnu, {519, 361}},
    {kBankSelect, {519, 437}},     {kTz620Tremulant, {0, 676}},  {kTz620Cancel, {0, 755}},
    {kNoteOnOff, {0, 833}},        {kAllNotesOff, {0, 919}},     {kOstrel, {519, 909}},
    {kTz620StopControl, {0, 597}},
};

QPoint designedPanelPosition(int g) {
  for (const PanelPlace& place : kPanelPlaces) {
    if (place.group == g) return place.at;
  }
  return {0, 597};
}

QLabel* placeLabel(QLabel* label, const QString& text, const QRect& box, bool multiLine) {
  label->setText(text);
  label->setGeometry(box);
  label->setWordWrap(multiLine);
  label->setAlignment(Qt::AlignLeft | (multiLine ? Qt::AlignTop : Qt::AlignVCenter));
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The group's row; an empty one (no controls) for a number no group has.
const PistonGroupInfo& groupInfo(int g) {
  static constexpr PistonGroupInfo kNone{.group = kUnassigned, .name = nullptr, .help = HelpForm::None};
  const PistonGroupInfo* info = findPistonGroup(g);
  return info != nullptr ? *info : kNone;
}

// A new element `name_index` of a control array, a child of `parent`.
template <class Control>
Control* addElement(ControlArray<Control>& array, const char* name, int index, QWidget* parent) {
  auto* element = new Control(index, parent);
  element->setObjectName(QString("%1_%2").arg(name).arg(index));
  array.add(element);
  return element;
}

bool isBankSelect(int g) { return groupInfo(g).bankSelectBoxes; }

}  // namespace

frmPiston::frmPiston() : ConsoleDialog(nullptr) {
  Layout();
  CreateControls();
}

frmPiston::~frmPiston() {
  if (instance == this) instance = nullptr;
}

// ---------------------------------------------------------------------------
// Window and controls

void frmPiston::Layout() {
  setObjectName("frmPiston");
  // A title bar without text and without close, minimise or zoom boxes.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(QString());
  setModal(true);
  setFixedSize(kWidth, kHeight);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kDialogBlue);
  setPalette(pal);
  setAutoFillBackground(true);
  // The label boxes are sized for a small system font; pixels keep them fitting.
  QFont f = font();
  f.setPixelSize(12);
  setFont(f);
}

void frmPiston::CreateControls() {
  CreateControls0();
  CreateControls1();
  CreateControls2();
}

// The heading, the group question and its list, the hidden piston number and the note.
void frmPiston::CreateControls0() {
  lblPiston = placeLabel(new QLabel(this), "Thumb piston location:", QRect(20, 8, 260, 16), true);
  lblPiston->setObjectName("lblPiston");
  QFont heading("Verdana");
  heading.setPixelSize(13);
  heading.setBold(true);
  heading.setUnderline(true);
  lblPiston->setFont(heading);

  lblFunction = placeLabel(new QLabel(this), "What do you want this piston to do?", QRect(20, 28, 278, 18), true);
  lblFunction->setObjectName("lblFunction");

  cboFunction = new QComboBox(this);
  cboFunction->setObjectName("cboFunction");
  cboFunction->setGeometry(292, 26, 161, 21);
  connect(cboFunction, &QComboBox::currentIndexChanged, this, [this] { cboFunction_Change(); });

  txtPistonNumber = new QLineEdit(this);
  txtPistonNumber->setObjectName("txtPistonNumber");
  txtPistonNumber->setGeometry(461, 24, 105, 19);
  txtPistonNumber->hide();

  txtNote = placeLabel(new QLabel(this), QString(), QRect(296, 49, 181, 18), true);
  txtNote->setObjectName("txtNote");
  QFont note = txtNote->font();
  note.setItalic(true);
  txtNote->setFont(note);
  QPalette notePal = txtNote->palette();
  notePal.setColor(QPalette::WindowText, kNoteColour);
  txtNote->setPalette(notePal);
  txtNote->hide();
}

// Panels 0 to 8: the anchor and the standard panels.
void frmPiston::CreateControls1() {
  // Panel 0, the anchor: never shown.
  {
    QWidget* p = makePanel(kAnchorPanel);
    makeQuestion(kAnchorPanel, p, "This one isn't being used -- for unassigned", QRect(18, 15, 247, 18), true);
    makeType(kAnchorPanel, p, kUpperList);
    makeChannelLabel(kAnchorPanel, p, kChannelQuestion, kChannelLabel, true);
    makeChannel(kAnchorPanel, p, kChannelList);
  }
  makePlannedPanels(kAhlbornCoupler, kVarnu);
}

// Panels 9 to 14 and 99, then the two buttons.
void frmPiston::CreateControls2() {
  makeBankSelectPanel();
  makePlannedPanels(kTz620Tremulant, kAllNotesOff);

  // Panel 14, OSTREL Piston: CASE and NUM lists.
  {
    QWidget* p = makePanel(kOstrel);
    makeQuestion(kOstrel, p, "OSTREL function?  CASE =", QRect(18, 15, 415, 18), false);
    makeType(kOstrel, p, QRect(188, 14, 245, 21));
    makeChannelLabel(kOstrel, p, "NUM =", QRect(142, 40, 48, 18), false);
    makeChannel(kOstrel, p, QRect(188, 39, 245, 21));
  }

  // Panel 99, TZ-620 stop control: never shown, its lists never filled.
  {
    QWidget* p = makePanel(kTz620StopControl);
    makeQuestion(kTz620StopControl, p, "TZ-620 Stop Control:", QRect(18, 15, 160, 18), false);
    makeType(kTz620StopControl, p, QRect(188, 14, 120, 21));
    addElement(cboType2, "cboType2", kTz620StopControl, p)->setGeometry(313, 14, 120, 21);
    makeChannelLabel(kTz620StopControl, p, kChannelQuestion, kChannelLabel, false);
    makeChannel(kTz620StopControl, p, kChannelList);
  }

  cmdOK = new QPushButton("Save", this);
  cmdOK->setObjectName("cmdOK");
  cmdOK->setGeometry(kOkLeft, kButtonTop, kButtonWidth, kButtonHeight);
  cmdOK->setAutoDefault(false);
  cmdOK->setDefault(true);
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Action(); });

  cmdCancel = new QPushButton("Cancel", this);
  cmdCancel->setObjectName("cmdCancel");
  cmdCancel->setGeometry(kCancelLeft, kButtonTop, kButtonWidth, kButtonHeight);
  cmdCancel->setAutoDefault(false);
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Action(); });
}

// Panel 9, Bank Select: three check box rows, then the channel.
void frmPiston::makeBankSelectPanel() {
  QWidget* p = makePanel(kBankSelect);
  makeQuestion(kBankSelect, p, "You have chosen to send a Bank Select message...", QRect(18, 15, 433, 18), true);
  struct Row {
    const char* text;
    QRect label;
    QRect box;
    bool checked;
  };
  const Row rows[3] = {
      {"Send Bank Select MSB (0-127)?", QRect(18, 40, 247, 21), QRect(272, 39, 20, 21), true},
      {"Send Bank Select LSB (0-127)?", QRect(18, 65, 219, 21), QRect(272, 64, 18, 21), true},
      {"Include a Program Change message?", QRect(18, 90, 242, 21), QRect(272, 89, 18, 21), false},
  };
  for (int i = 0; i < 3; ++i) {
    auto* label = addElement(lblBankSel, "lblBankSel", i, p);
    placeLabel(label, rows[i].text, rows[i].label, false);

    auto* box = addElement(chkBankSel, "chkBankSel", i, p);
    box->setGeometry(rows[i].box);
    box->setChecked(rows[i].checked);
    connect(box, &QCheckBox::clicked, this, [this, i] { chkBankSel_Action(i); });

    auto* list = addElement(cboBankSel, "cboBankSel", i, p);
    list->setGeometry(293, 39 + 25 * i, 140, 21);
    list->setEnabled(rows[i].checked);
  }
  makeChannelLabel(kBankSelect, p, kChannelQuestion, QRect(18, 115, 168, 18), false);
  makeChannel(kBankSelect, p, QRect(293, 114, 140, 21));
  makeType(kBankSelect, p, QRect(437, 112, 22, 21))->hide();
}

// A panel of the common shape: its question, an upper list (the group's
// type list, or a number list), the channel question and the channel list.
struct frmPiston::PanelPlan {
  int g;
  const char* question;
  QRect questionBox;
  bool questionWraps = false;
  // A group with a number list has it in the upper place; the type list,
  // unused, then stays hidden at typeBox to the right of the channel list.
  QRect typeBox = kUpperList;
  bool typeShown = true;
  bool typeEnabled = true;
  bool channelShown = true;
  QRect channelBox = kChannelList;
};

// Builds the panels of the common shape from first to last, in group order.
void frmPiston::makePlannedPanels(int first, int last) {
  static const PanelPlan plans[] = {
      {.g = kAhlbornCoupler, .question = "What type of Ahlborn Coupler?", .questionBox = {18, 15, 238, 18}},
      {.g = kAhlbornTremulant, .question = "What type of Ahlborn Tremulant?", .questionBox = {18, 15, 238, 18}},
      {.g = kAhlbornCancel, .question = "What type of Ahlborn Cancel?", .questionBox = {18, 15, 238, 18}},
      {.g = kAhlbornGeneral, .question = "Which Ahlborn General?", .questionBox = {18, 15, 173, 18}},
      {.g = kAhlbornSet, .question = "You have chosen an Ahlborn SET function...", .questionBox = {18, 15, 411, 18}},
      {.g = kAhlbornSfz,
       .question = "You have chosen an Ahlborn SFZ function...",
       .questionBox = {18, 16, 411, 18},
       .questionWraps = true},
      {.g = kProgramChange,
       .question = "Which Program Change number?",
       .questionBox = {18, 15, 242, 18},
       .typeBox = {437, 37, 24, 21}},
      {.g = kVarnu, .question = "What type of VARNU function?", .questionBox = {18, 15, 238, 18}},
      {.g = kTz620Tremulant,
       .question = "TZ-620 Tremulant value?",
       .questionBox = {18, 15, 415, 18},
       .typeBox = {439, 37, 22, 21}},
      // TZ-620 Cancel: only its question shows.
      {.g = kTz620Cancel,
       .question = "You have chosen a TZ-620 Cancel function...",
       .questionBox = {18, 15, 415, 18},
       .typeShown = false,
       .channelShown = false,
       .channelBox = {272, 40, 161, 21}},
      {.g = kNoteOnOff,
       .question = "Which Note number?",
       .questionBox = {18, 15, 220, 18},
       .typeBox = {441, 37, 20, 21}},
      // All Notes Off: the "All" box beside a narrower channel list.
      {.g = kAllNotesOff,
       .question = "You have chosen to send a MIDI All Notes Off message...",
       .questionBox = {18, 15, 411, 18},
       .questionWraps = true,
       .typeBox = {410, 13, 23, 21},
       .typeShown = false,
       .typeEnabled = false,
       .channelBox = {327, 39, 106, 21}},
  };
  for (const PanelPlan& plan : plans) {
    if (plan.g >= first && plan.g <= last) makePlannedPanel(plan);
  }
}

void frmPiston::makePlannedPanel(const PanelPlan& plan) {
  const int g = plan.g;
  const bool numberList = groupInfo(g).numbers.shown();
  QWidget* p = makePanel(g);
  makeQuestion(g, p, plan.question, plan.questionBox, plan.questionWraps);
  // Creation order is the tab order: the upper list, the channel row, then a hidden type list.
  if (numberList) {
    makeNumber(g, p);
  } else {
    cboTypeControl* type = makeType(g, p, plan.typeBox);
    if (!plan.typeShown) type->hide();
    if (!plan.typeEnabled) type->setEnabled(false);
  }
  QLabel* channelLabel = makeChannelLabel(g, p, kChannelQuestion, kChannelLabel, false);
  if (groupInfo(g).allChannelsBox) {
    auto* all = addElement(chkMidiChannel, "chkMidiChannel", g, p);
    all->setGeometry(272, 39, 20, 21);
    all->setChecked(false);
    connect(all, &QCheckBox::clicked, this, [this, g] { chkMidiChannel_Action(g); });
    auto* allLabel = addElement(lblMidiChannel2, "lblMidiChannel2", g, p);
    placeLabel(allLabel, "All", QRect(293, 40, 52, 18), false);
  }
  QComboBox* channel = makeChannel(g, p, plan.channelBox);
  if (!plan.channelShown) {
    channelLabel->hide();
    channel->hide();
  }
  if (numberList) makeType(g, p, plan.typeBox)->hide();
}

// ---------------------------------------------------------------------------
// Control array elements, each created with its index and connected to its handler.

frmPiston::shaInstructionsControl* frmPiston::makePanel(int g) {
  auto* panel = addElement(shaInstructions, "shaInstructions", g, this);
  const int height = isBankSelect(g) ? kBankSelectPanelHeight : kPanelHeight;
  panel->setGeometry(QRect(designedPanelPosition(g), QSize(kPanelWidth, height)));
  panel->hide();
  return panel;
}

frmPiston::cboTypeControl* frmPiston::makeType(int g, QWidget* panel, const QRect& box) {
  auto* list = addElement(cboType, "cboType", g, panel);
  list->setGeometry(box);
  connect(list, &QComboBox::currentIndexChanged, this, [this, g] { cboType_Change(g); });
  return list;
}

frmPiston::cboMidiChannelControl* frmPiston::makeChannel(int g, QWidget* panel, const QRect& box) {
  auto* list = addElement(cboMidiChannel, "cboMidiChannel", g, panel);
  list->setGeometry(box);
  connect(list, &QComboBox::currentIndexChanged, this, [this, g] { cboMidiChannel_Change(g); });
  return list;
}

frmPiston::lblTypeControl* frmPiston::makeQuestion(int g, QWidget* panel, const QString& text, const QRect& box,
                                                   bool multiLine) {
  auto* label = addElement(lblType, "lblType", g, panel);
  placeLabel(label, text, box, multiLine);
  return label;
}

frmPiston::lblMidiChannelControl* frmPiston::makeChannelLabel(int g, QWidget* panel, const QString& text,
                                                              const QRect& box, bool multiLine) {
  auto* label = addElement(lblMidiChannel, "lblMidiChannel", g, panel);
  placeLabel(label, text, box, multiLine);
  return label;
}

frmPiston::cboProgramChangeControl* frmPiston::makeNumber(int g, QWidget* panel) {
  auto* list = addElement(cboProgramChange, "cboProgramChange", g, panel);
  list->setGeometry(272, 14, 161, 21);
  return list;
}

// ---------------------------------------------------------------------------
// Piston number

void frmPiston::setPistonNumber(int n) { txtPistonNumber->setText(QString::number(n)); }

int frmPiston::pistonNumber() const {
  const QString text = txtPistonNumber->text().trimmed();
  if (text.isEmpty()) return 0;
  bool ok = false;
  const int n = text.toInt(&ok);
  return ok ? n : -1;
}

// ---------------------------------------------------------------------------
// Events

void frmPiston::Event_Open() {
  if (opened_) return;
  opened_ = true;
  Form_Load_event();
}

void frmPiston::Event_Activate() { Form_Activate_event(); }

void frmPiston::reject() { cmdCancel_Action(); }

void frmPiston::cmdCancel_Action() {
  setResult(QDialog::Rejected);
  hide();
}

void frmPiston::cmdOK_Action() { savePistonInfo(); }

void frmPiston::cboMidiChannel_Change(int) {}

void frmPiston::cboType_Change(int index) {
  if (index != kOstrel) return;
  const int row = cboType(kOstrel)->currentIndex();
  if (row < 0) return;  // no CASE chosen: the NUM list stays as it is
  examineOstrelFunction(row);
}

void frmPiston::chkBankSel_Action(int index) {
  if (chkBankSel(index) && cboBankSel(index)) cboBankSel(index)->setEnabled(chkBankSel(index)->isChecked());
}

void frmPiston::chkMidiChannel_Action(int index) {
  if (!chkMidiChannel(index)) return;
  cboMidiChannel(index)->setEnabled(!chkMidiChannel(index)->isChecked());
}

void frmPiston::setWindowHeight(int height) {
  if (height == this->height()) return;
  // setFixedSize keeps the content area's top-left corner.
  setFixedSize(kWidth, height);
}

// The panel switch: the chosen group's panel at the anchor, the window sized for it.
void frmPiston::cboFunction_Change() {
  for (int g = kFirstGroup; g <= kLastGroup; ++g) shaInstructions(g)->hide();
  const int r = cboFunction->currentIndex();
  const int buttonTop = isBankSelect(r) ? kBankSelectButtonTop : kButtonTop;
  setWindowHeight(isBankSelect(r) ? kBankSelectHeight : kHeight);
  cmdOK->move(cmdOK->x(), buttonTop);
  cmdCancel->move(cmdCancel->x(), buttonTop);
  if (r > kFirstGroup && r <= kLastGroup) {
    QWidget* anchor = shaInstructions(kAnchorPanel);
    QWidget* panel = shaInstructions(r);
    panel->move(anchor->x(), anchor->y());
    panel->show();
  } else if (r != kUnassigned) {
    trace("Invalid index for cboFunction.listindex=", r);
  }
}

// ---------------------------------------------------------------------------
// Lists

void frmPiston::Form_Load_event() {
  // The fillers select without signals; the handlers the selections stand for run explicitly.
  InitFromArray(*cboFunction, pistonFunctions);
  {
    const QSignalBlocker blocker(cboFunction);
    cboFunction->setCurrentIndex(cboFunction->count() - 1);
  }
  cboFunction_Change();

  for (int g = kFirstGroup; g <= kLastGroup; ++g) {
    trace(" Initializing Piston Form: Control #", g);
    if (g != kUnassigned) {
      InitFromArray(*cboType(g), functionTypes[static_cast<std::size_t>(g)]);
      if (cboType(g)->count() == 1) cboType(g)->hide();
      if (g == kOstrel) cboType_Change(g);
    }
    if (g == kOstrel) {
      InitFromArray(*cboMidiChannel(g), subMenuChoices[kDefaultNumList]);
    } else {
      InitFromRange(*cboMidiChannel(g), 1, kChannelsPerDivision, false);
    }
  }
  for (const PistonGroupInfo& info : kPistonGroups) {
    const NumberList& numbers = info.numbers;
    if (!numbers.shown() || !cboProgramChange(info.group)) continue;
    if (numbers.noteNames) InitNoteRange(*cboProgramChange(info.group), numbers.first, numbers.last);
    else InitFromRange(*cboProgramChange(info.group), numbers.first, numbers.last, false);
  }
  InitFromRange(*cboBankSel(0), 0, 127, false);
  InitFromRange(*cboBankSel(1), 0, 127, false);
  InitFromRange(*cboBankSel(2), 1, 128, false);
}

void frmPiston::examineOstrelFunction(int c) {
  const auto& numLists = functionTypes2[kOstrel];
  if (c < 0 || c >= kOstrelCaseRows || c >= static_cast<int>(numLists.size())) return;
  const int m = numLists[static_cast<std::size_t>(c)];
  if (m < 1 || m >= kNoNumList || m == lastmenutype_) return;
  lastmenutype_ = m;
  InitFromArray(*cboMidiChannel(kOstrel), subMenuChoices[static_cast<std::size_t>(m)]);
}

// ---------------------------------------------------------------------------
// Activation and the record

void frmPiston::Form_Activate_event() {
  const int n = pistonNumber();
  if (n < 0 || n >= kPistonCount) {
    // The console writes only its own buttons' numbers; anything else edits nothing.
    trace("Piston number out of range: " + txtPistonNumber->text().toStdString());
    globalpiston = -1;
    return;
  }
  globalpiston = n;
  piston = globalpiston % kPistonsPerManual;
  manual = globalpiston / kPistonsPerManual;

  // Centred on the console, and vertically on the rail of the piston's manual,
  // with the height the dialog had when it was last hidden.
  const QRect console = pistonConsole::consoleGeometry();
  const QRect rail = pistonConsole::railGeometry(manual);
  setGeometry(centredStart(console.left(), console.width(), width()),
              centredStart(console.top() + rail.top(), rail.height(), height()), width(), height());

  lblPiston->setText(QString("Piston #%1 on Manual #%2").arg(piston + 1).arg(manual + 1));
  if (piston == 0) {
    txtNote->setText("Usually the SET piston");
    txtNote->show();
  } else if (piston == kPistonsPerManual - 1) {
    txtNote->setText("Usually the General Cancel");
    txtNote->show();
  } else {
    txtNote->hide();
  }

  restorePistonInfo();
}

// True when every value that restore selects directly has its row: the group
// in cboFunction, a meaningful type in its list, an OSTREL CASE and its NUM.
bool frmPiston::recordFitsLists(int gp) const {
  const pistonInfo& rec = pistonArray[static_cast<std::size_t>(gp)];
  const int g = rec.functionGroup();
  if (g < kFirstGroup || g > kLastGroup || g >= cboFunction->count()) return false;
  // The other groups give functionType no meaning (one-row or unused lists).
  if (!groupInfo(g).typeChecked) return true;
  const int type = rec.functionType();
  if (type < 0 || type >= cboType(g)->count()) return false;
  return !groupInfo(g).caseAndNum || numRowFits(type, rec.midiChannel());
}

// True when CASE row `caseRow` has a NUM list with row `numRow`.
bool frmPiston::numRowFits(int caseRow, int numRow) {
  const auto& numLists = functionTypes2[kOstrel];
  if (caseRow >= static_cast<int>(numLists.size())) return false;
  const int m = numLists[static_cast<std::size_t>(caseRow)];
  if (m < 1 || m >= kNoNumList) return false;
  const OptionList& num = subMenuChoices[static_cast<std::size_t>(m)];
  const int rows = std::min(num.count, static_cast<int>(num.items.size()));
  return numRow >= 0 && numRow < rows;
}

void frmPiston::restorePistonInfo() {
  trace("Restoring piston #:", globalpiston);
  if (globalpiston < 0 || globalpiston >= kPistonCount) return;
  const pistonInfo& rec = pistonArray[static_cast<std::size_t>(globalpiston)];
  const int g = rec.functionGroup();

  if (!recordFitsLists(globalpiston)) {
    // No row shows this function: show no group rather than another piston's
    // values, so that Save without a choice keeps the record as it is.
    trace("Piston function has no row in the dialog, group=", g);
    if (cboFunction->currentIndex() == -1) {
      cboFunction_Change();
    } else {
      cboFunction->setCurrentIndex(-1);
    }
    return;
  }

  cboFunction->setCurrentIndex(g);
  if (g != kUnassigned) restoreControls(rec);
}

// The chosen group's panel from the record, control by control.
void frmPiston::restoreControls(const pistonInfo& rec) {
  const int g = rec.functionGroup();
  const PistonGroupInfo& info = groupInfo(g);
  if (!info.numbers.shown()) {
    QComboBox* type = cboType(g);
    if (rec.functionType() >= 0 && rec.functionType() < type->count()) type->setCurrentIndex(rec.functionType());
  }
  if (!info.caseAndNum) safeAssignReverseList(*cboMidiChannel(g), rec.midiChannel());
  if (info.numbers.shown()) {
    if (g == kProgramChange || g == kNoteOnOff) trace("Hauptwerk Function with midiChannel=", rec.midiChannel());
    safeAssignReverseList(*cboProgramChange(g), rec.programNumber());
  }
  if (info.bankSelectBoxes) restoreBankSelect(rec);
  if (info.allChannelsBox) {
    chkMidiChannel(g)->setChecked(rec.bankSelProgramFlag);
    cboMidiChannel(g)->setEnabled(!rec.bankSelProgramFlag);
  }
  if (info.caseAndNum) {
    // The NUM row goes in only after the switch: loading a NUM list selects its first row.
    cboType(g)->setCurrentIndex(rec.functionType());
    examineOstrelFunction(rec.functionType());
    cboMidiChannel(g)->setCurrentIndex(rec.midiChannel());
  }
}

void frmPiston::restoreBankSelect(const pistonInfo& rec) {
  trace("Bank Select with midiChannel=" + std::to_string(rec.midiChannel()) + " MSB=" + std::to_string(rec.bankSelMSB) +
        " LSB=" + std::to_string(rec.bankSelLSB));
  const bool flags[3] = {rec.bankSelMSBFlag, rec.bankSelLSBFlag, rec.bankSelProgramFlag};
  const std::int32_t values[3] = {rec.bankSelMSB + 1, rec.bankSelLSB + 1, rec.programNumber()};
  for (int i = 0; i < 3; ++i) {
    chkBankSel(i)->setChecked(flags[i]);
    cboBankSel(i)->setEnabled(flags[i]);
    safeAssignReverseList(*cboBankSel(i), values[i]);
  }
}

void frmPiston::savePistonInfo() {
  const int n = cboFunction->currentIndex();
  if (globalpiston >= 0 && globalpiston < kPistonCount) {
    pistonInfo& rec = pistonArray[static_cast<std::size_t>(globalpiston)];
    if (n == kUnassigned) {
      rec.setFunctionGroup(kUnassigned);
    } else if (n > kFirstGroup && n <= kLastGroup) {
      saveControls(n, rec);
    } else {
      trace("Invalid cboFunction index = ", n);
    }
    pistonConsole::checkAssigned(globalpiston);
  }
  setResult(QDialog::Accepted);
  hide();
}

// The chosen group's panel into the record, control by control.
void frmPiston::saveControls(int g, pistonInfo& rec) const {
  const PistonGroupInfo& info = groupInfo(g);
  rec.setFunctionGroup(g);
  rec.setFunctionType(cboType(g)->currentIndex());
  if (info.typeIsProgram) rec.setProgramNumber(cboType(g)->currentIndex());
  if (info.caseAndNum) {
    rec.setMidiChannel(cboMidiChannel(g)->currentIndex());
  } else {
    rec.setMidiChannel(readReverseList(*cboMidiChannel(g)));
  }
  if (info.numbers.shown()) rec.setProgramNumber(readReverseList(*cboProgramChange(g)));
  if (info.bankSelectBoxes) {
    // MSB and LSB are zero-based: their lists hold them as value + 1.
    rec.bankSelMSBFlag = chkBankSel(0)->isChecked();
    rec.bankSelMSB = readReverseList(*cboBankSel(0)) - 1;
    rec.bankSelLSBFlag = chkBankSel(1)->isChecked();
    rec.bankSelLSB = readReverseList(*cboBankSel(1)) - 1;
    rec.bankSelProgramFlag = chkBankSel(2)->isChecked();
    rec.setProgramNumber(readReverseList(*cboBankSel(2)));
  }
  if (info.allChannelsBox) rec.bankSelProgramFlag = chkMidiChannel(g)->isChecked();
}

// ---------------------------------------------------------------------------

frmPiston* theFrmPiston() {
  if (!instance) {
    instance = new frmPiston();
    instance->Event_Open();
  }
  return instance;
}

bool frmPistonExists() { return instance != nullptr; }

}  // namespace rvq
