#include "ui/piston/frmPiston.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>
#include <QPainter>
#include <QShowEvent>
#include <QSignalBlocker>
#include <cmath>
#include <string>

#include "model/modMcuGlobals.h"
#include "model/trace.h"
#include "model/widgets/listHelpers.h"
#include "ui/consoleOwner.h"
#include "ui/piston/pistonConsole.h"

namespace rvq {

namespace {

class frmPiston* instance = nullptr;

constexpr int kPanelWidth = 461;
constexpr int kPanelHeight = 73;
constexpr int kBankSelectPanelHeight = 148;
constexpr int kFirstGroup = 0;
constexpr int kLastGroup = 14;  // OSTREL Piston, the last row of cboFunction
constexpr int kNoNumList = 19;  // no NUM list has this number
constexpr int kDefaultNumList = 5;
constexpr int kOkLeft = 168;
constexpr int kCancelLeft = 256;
constexpr int kButtonWidth = 76;
constexpr int kButtonHeight = 26;

const QColor kBackground(0x85, 0xBF, 0xFF);
const QColor kPanelFill(0xCC, 0xFF, 0x99);
const QColor kNoteColour(0x2A, 0x53, 0xA3);

// Where each panel is designed: the anchor (panel 0) inside the window, the
// others outside the visible area until the panel switch moves them.
QPoint designedPanelPosition(int g) {
  switch (g) {
    case 0: return {20, 69};
    case 1: return {0, 209};
    case 2: return {0, 285};
    case 3: return {0, 361};
    case 4: return {0, 437};
    case 5: return {0, 513};
    case 6: return {519, 209};
    case 7: return {519, 285};
    case 8: return {519, 361};
    case 9: return {519, 437};
    case 10: return {0, 676};
    case 11: return {0, 755};
    case 12: return {0, 833};
    case 13: return {0, 919};
    case 14: return {519, 909};
    default: return {0, 597};  // 99
  }
}

QLabel* placeLabel(QLabel* label, const QString& text, const QRect& box, bool multiLine) {
  label->setText(text);
  label->setGeometry(box);
  label->setWordWrap(multiLine);
  label->setAlignment(Qt::AlignLeft | (multiLine ? Qt::AlignTop : Qt::AlignVCenter));
  label->setTextFormat(Qt::PlainText);
  return label;
}

bool isBankSelect(int g) { return g == frmPiston::kBankSelectGroup; }

}  // namespace

void frmPiston::Panel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(kPanelFill);
  // An 8 x 8 oval in each corner.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

frmPiston::frmPiston() : QDialog(nullptr) {
  Layout();
  CreateControls();
  // A showing does not always bring an activation of its own (the window
  // system may count the window as active already). Once the focus has gone
  // to another window, the next activation is a return, not the showing's.
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
    if (focus && focus == windowHandle()) return;
    if (focus && (focus->flags() & Qt::Popup) == Qt::Popup) return;  // a list's drop-down
    activatedByShow_ = false;
  });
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
  pal.setColor(QPalette::Window, kBackground);
  setPalette(pal);
  setAutoFillBackground(true);
  // The label boxes are sized for a small system font; pixels keep them fitting.
  QFont f = font();
  f.setPixelSize(12);
  setFont(f);
}

void frmPiston::CreateControls() {
  _CreateControls0();
  _CreateControls1();
  _CreateControls2();
}

// The heading, the group question and its list, the hidden piston number and the note.
void frmPiston::_CreateControls0() {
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
void frmPiston::_CreateControls1() {
  const QString channelQuestion = "On which MIDI Channel?";
  const QRect upperList(272, 14, 161, 21);
  const QRect channelLabel(18, 40, 247, 18);
  const QRect channelList(272, 39, 161, 21);

  // Panel 0, the anchor: never shown.
  {
    QWidget* p = makePanel(0);
    makeQuestion(0, p, "This one isn't being used -- for unassigned", QRect(18, 15, 247, 18), true);
    makeType(0, p, upperList);
    makeChannelLabel(0, p, channelQuestion, channelLabel, true);
    makeChannel(0, p, channelList);
  }

  struct Standard {
    int g;
    const char* question;
    int questionWidth;
  };
  const Standard standard[] = {
      {1, "What type of Ahlborn Coupler?", 238},
      {2, "What type of Ahlborn Tremulant?", 238},
      {3, "What type of Ahlborn Cancel?", 238},
      {4, "Which Ahlborn General?", 173},
      {5, "You have chosen an Ahlborn SET function...", 411},
      {6, "You have chosen an Ahlborn SFZ function...", 411},
      {7, "Which Program Change number?", 242},
      {8, "What type of VARNU function?", 238},
  };
  for (const Standard& s : standard) {
    QWidget* p = makePanel(s.g);
    const bool sfz = s.g == 6;
    makeQuestion(s.g, p, s.question, QRect(18, sfz ? 16 : 15, s.questionWidth, 18), sfz);
    if (s.g == 7) {
      makeNumber(7, p);
    } else {
      makeType(s.g, p, upperList);
    }
    makeChannelLabel(s.g, p, channelQuestion, channelLabel, false);
    makeChannel(s.g, p, channelList);
    if (s.g == 7) makeType(7, p, QRect(437, 37, 24, 21))->hide();
  }
}

// Panels 9 to 14 and 99, then the two buttons.
void frmPiston::_CreateControls2() {
  const QString channelQuestion = "On which MIDI Channel?";
  const QRect upperList(272, 14, 161, 21);
  const QRect channelLabel(18, 40, 247, 18);
  const QRect channelList(272, 39, 161, 21);

  // Panel 9, Bank Select: three check box rows, then the channel.
  {
    QWidget* p = makePanel(9);
    makeQuestion(9, p, "You have chosen to send a Bank Select message...", QRect(18, 15, 433, 18), true);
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
      auto* label = new lblBankSelControl(i, p);
      label->setObjectName(QString("lblBankSel_%1").arg(i));
      placeLabel(label, rows[i].text, rows[i].label, false);
      lblBankSel.add(label);

      auto* box = new chkBankSelControl(i, p);
      box->setObjectName(QString("chkBankSel_%1").arg(i));
      box->setGeometry(rows[i].box);
      box->setChecked(rows[i].checked);
      connect(box, &QCheckBox::clicked, this, [this, i] { chkBankSel_Action(i); });
      chkBankSel.add(box);

      auto* list = new cboBankSelControl(i, p);
      list->setObjectName(QString("cboBankSel_%1").arg(i));
      list->setGeometry(293, 39 + 25 * i, 140, 21);
      list->setEnabled(rows[i].checked);
      cboBankSel.add(list);
    }
    makeChannelLabel(9, p, channelQuestion, QRect(18, 115, 168, 18), false);
    makeChannel(9, p, QRect(293, 114, 140, 21));
    makeType(9, p, QRect(437, 112, 22, 21))->hide();
  }

  // Panel 10, TZ-620 Tremulant.
  {
    QWidget* p = makePanel(10);
    makeQuestion(10, p, "TZ-620 Tremulant value?", QRect(18, 15, 415, 18), false);
    makeNumber(10, p);
    makeChannelLabel(10, p, channelQuestion, channelLabel, false);
    makeChannel(10, p, channelList);
    makeType(10, p, QRect(439, 37, 22, 21))->hide();
  }

  // Panel 11, TZ-620 Cancel: only its question shows.
  {
    QWidget* p = makePanel(11);
    makeQuestion(11, p, "You have chosen a TZ-620 Cancel function...", QRect(18, 15, 415, 18), false);
    makeType(11, p, upperList)->hide();
    makeChannelLabel(11, p, channelQuestion, channelLabel, false)->hide();
    makeChannel(11, p, QRect(272, 40, 161, 21))->hide();
  }

  // Panel 12, Note On/Off.
  {
    QWidget* p = makePanel(12);
    makeQuestion(12, p, "Which Note number?", QRect(18, 15, 220, 18), false);
    makeNumber(12, p);
    makeChannelLabel(12, p, channelQuestion, channelLabel, false);
    makeChannel(12, p, channelList);
    makeType(12, p, QRect(441, 37, 20, 21))->hide();
  }

  // Panel 13, All Notes Off: the "All" box beside the channel list.
  {
    QWidget* p = makePanel(13);
    makeQuestion(13, p, "You have chosen to send a MIDI All Notes Off message...", QRect(18, 15, 411, 18), true);
    auto* type = makeType(13, p, QRect(410, 13, 23, 21));
    type->hide();
    type->setEnabled(false);
    makeChannelLabel(13, p, channelQuestion, channelLabel, false);
    auto* all = new chkMidiChannelControl(13, p);
    all->setObjectName("chkMidiChannel_13");
    all->setGeometry(272, 39, 20, 21);
    all->setChecked(false);
    connect(all, &QCheckBox::clicked, this, [this] { chkMidiChannel_Action(13); });
    chkMidiChannel.add(all);
    auto* allLabel = new lblMidiChannel2Control(13, p);
    allLabel->setObjectName("lblMidiChannel2_13");
    placeLabel(allLabel, "All", QRect(293, 40, 52, 18), false);
    lblMidiChannel2.add(allLabel);
    makeChannel(13, p, QRect(327, 39, 106, 21));
  }

  // Panel 14, OSTREL Piston: CASE and NUM lists.
  {
    QWidget* p = makePanel(14);
    makeQuestion(14, p, "OSTREL function?  CASE =", QRect(18, 15, 415, 18), false);
    makeType(14, p, QRect(188, 14, 245, 21));
    makeChannelLabel(14, p, "NUM =", QRect(142, 40, 48, 18), false);
    makeChannel(14, p, QRect(188, 39, 245, 21));
  }

  // Panel 99, TZ-620 stop control: never shown, its lists never filled.
  {
    QWidget* p = makePanel(kStopControlGroup);
    makeQuestion(kStopControlGroup, p, "TZ-620 Stop Control:", QRect(18, 15, 160, 18), false);
    makeType(kStopControlGroup, p, QRect(188, 14, 120, 21));
    auto* second = new cboType2Control(kStopControlGroup, p);
    second->setObjectName("cboType2_99");
    second->setGeometry(313, 14, 120, 21);
    cboType2.add(second);
    makeChannelLabel(kStopControlGroup, p, channelQuestion, channelLabel, false);
    makeChannel(kStopControlGroup, p, channelList);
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

// ---------------------------------------------------------------------------
// Control array elements, each created with its index and connected to its handler.

frmPiston::shaInstructionsControl* frmPiston::makePanel(int g) {
  auto* panel = new shaInstructionsControl(g, this);
  panel->setObjectName(QString("shaInstructions_%1").arg(g));
  const int height = isBankSelect(g) ? kBankSelectPanelHeight : kPanelHeight;
  panel->setGeometry(QRect(designedPanelPosition(g), QSize(kPanelWidth, height)));
  panel->hide();
  shaInstructions.add(panel);
  return panel;
}

frmPiston::cboTypeControl* frmPiston::makeType(int g, QWidget* panel, const QRect& box) {
  auto* list = new cboTypeControl(g, panel);
  list->setObjectName(QString("cboType_%1").arg(g));
  list->setGeometry(box);
  connect(list, &QComboBox::currentIndexChanged, this, [this, g] { cboType_Change(g); });
  cboType.add(list);
  return list;
}

frmPiston::cboMidiChannelControl* frmPiston::makeChannel(int g, QWidget* panel, const QRect& box) {
  auto* list = new cboMidiChannelControl(g, panel);
  list->setObjectName(QString("cboMidiChannel_%1").arg(g));
  list->setGeometry(box);
  connect(list, &QComboBox::currentIndexChanged, this, [this, g] { cboMidiChannel_Change(g); });
  cboMidiChannel.add(list);
  return list;
}

frmPiston::lblTypeControl* frmPiston::makeQuestion(int g, QWidget* panel, const QString& text, const QRect& box,
                                                   bool multiLine) {
  auto* label = new lblTypeControl(g, panel);
  label->setObjectName(QString("lblType_%1").arg(g));
  placeLabel(label, text, box, multiLine);
  lblType.add(label);
  return label;
}

frmPiston::lblMidiChannelControl* frmPiston::makeChannelLabel(int g, QWidget* panel, const QString& text,
                                                              const QRect& box, bool multiLine) {
  auto* label = new lblMidiChannelControl(g, panel);
  label->setObjectName(QString("lblMidiChannel_%1").arg(g));
  placeLabel(label, text, box, multiLine);
  lblMidiChannel.add(label);
  return label;
}

frmPiston::cboProgramChangeControl* frmPiston::makeNumber(int g, QWidget* panel) {
  auto* list = new cboProgramChangeControl(g, panel);
  list->setObjectName(QString("cboProgramChange_%1").arg(g));
  list->setGeometry(272, 14, 161, 21);
  cboProgramChange.add(list);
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

void frmPiston::showEvent(QShowEvent* event) {
  keepWithConsole(this);
  QDialog::showEvent(event);
  if (event->spontaneous()) return;  // the window system re-showing it; an activation follows
  // When the window system already counts this window as active, no
  // activation follows the showing; otherwise the next one is this showing's.
  activatedByShow_ = !isActiveWindow();
  Event_Activate();
}

void frmPiston::hideEvent(QHideEvent* event) {
  activatedByShow_ = false;
  QDialog::hideEvent(event);
}

void frmPiston::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::ActivationChange || !isVisible()) return;
  if (isActiveWindow() && !activatedByShow_) {
    Event_Activate();
  } else {
    activatedByShow_ = false;
  }
}

void frmPiston::reject() { cmdCancel_Action(); }

void frmPiston::cmdCancel_Action() {
  setResult(QDialog::Rejected);
  hide();
}

void frmPiston::cmdOK_Action() { savePistonInfo(); }

void frmPiston::cboMidiChannel_Change(int) {}

void frmPiston::cboType_Change(int index) {
  if (index != kOstrelGroup) return;
  const int row = cboType(kOstrelGroup)->currentIndex();
  if (row < 0) return;  // no CASE chosen: the NUM list stays as it is
  examineOstrelFunction(row);
}

void frmPiston::chkBankSel_Action(int index) {
  if (chkBankSel(index) && cboBankSel(index)) cboBankSel(index)->setEnabled(chkBankSel(index)->isChecked());
}

void frmPiston::chkMidiChannel_Action(int index) {
  if (index != 13 || !chkMidiChannel(13)) return;
  cboMidiChannel(13)->setEnabled(!chkMidiChannel(13)->isChecked());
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
  if (r >= 1 && r <= kLastGroup) {
    QWidget* anchor = shaInstructions(0);
    QWidget* panel = shaInstructions(r);
    panel->move(anchor->x(), anchor->y());
    panel->show();
  } else if (r != 0) {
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
    if (g != 0) {
      InitFromArray(*cboType(g), functionTypes[static_cast<std::size_t>(g)]);
      if (cboType(g)->count() == 1) cboType(g)->hide();
      if (g == kOstrelGroup) cboType_Change(g);
    }
    if (g == kOstrelGroup) {
      InitFromArray(*cboMidiChannel(g), subMenuChoices[kDefaultNumList]);
    } else {
      InitFromRange(*cboMidiChannel(g), 1, 16, false);
    }
  }
  InitFromRange(*cboProgramChange(7), 1, 128, false);
  InitNoteRange(*cboProgramChange(12), 0, 127);
  InitFromRange(*cboProgramChange(10), 1, 127, false);
  InitFromRange(*cboBankSel(0), 0, 127, false);
  InitFromRange(*cboBankSel(1), 0, 127, false);
  InitFromRange(*cboBankSel(2), 1, 128, false);
}

void frmPiston::examineOstrelFunction(int c) {
  const auto& numLists = functionTypes2[kOstrelGroup];
  if (c < 0 || c >= kOstrelCaseRows || c >= static_cast<int>(numLists.size())) return;
  const int m = numLists[static_cast<std::size_t>(c)];
  if (m < 1 || m >= kNoNumList || m == lastmenutype_) return;
  lastmenutype_ = m;
  InitFromArray(*cboMidiChannel(kOstrelGroup), subMenuChoices[static_cast<std::size_t>(m)]);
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
  const double left = console.left() + (console.width() - width()) / 2.0;
  const double top = console.top() + rail.top() + (rail.height() - height()) / 2.0;
  setGeometry(static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top)), width(), height());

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
  const int type = rec.functionType();
  switch (g) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 8:
      return type >= 0 && type < cboType(g)->count();
    case kOstrelGroup: {
      if (type < 0 || type >= cboType(g)->count()) return false;
      const auto& numLists = functionTypes2[kOstrelGroup];
      if (type >= static_cast<int>(numLists.size())) return false;
      const int m = numLists[static_cast<std::size_t>(type)];
      if (m < 1 || m >= kNoNumList) return false;
      const OptionList& num = subMenuChoices[static_cast<std::size_t>(m)];
      const int rows = std::min(num.count, static_cast<int>(num.items.size()));
      return rec.midiChannel() >= 0 && rec.midiChannel() < rows;
    }
    default:
      // The other groups give functionType no meaning (one-row or unused lists).
      return true;
  }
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

  if (g != 0 && g != 7 && g != 10 && g != 12) {
    QComboBox* type = cboType(g);
    if (rec.functionType() >= 0 && rec.functionType() < type->count()) type->setCurrentIndex(rec.functionType());
  }
  if (g != 0 && g != kOstrelGroup) safeAssignReverseList(*cboMidiChannel(g), rec.midiChannel());

  if (g == 7 || g == 12) {
    trace("Hauptwerk Function with midiChannel=", rec.midiChannel());
    safeAssignReverseList(*cboProgramChange(g), rec.programNumber());
  }
  if (g == 10) safeAssignReverseList(*cboProgramChange(10), rec.programNumber());

  if (g == kBankSelectGroup) {
    trace("Bank Select with midiChannel=" + std::to_string(rec.midiChannel()) + " MSB=" +
          std::to_string(rec.bankSelMSB) + " LSB=" + std::to_string(rec.bankSelLSB));
    const bool flags[3] = {rec.bankSelMSBFlag, rec.bankSelLSBFlag, rec.bankSelProgramFlag};
    const std::int32_t values[3] = {rec.bankSelMSB + 1, rec.bankSelLSB + 1, rec.programNumber()};
    for (int i = 0; i < 3; ++i) {
      chkBankSel(i)->setChecked(flags[i]);
      cboBankSel(i)->setEnabled(flags[i]);
      safeAssignReverseList(*cboBankSel(i), values[i]);
    }
  }

  if (g == 13) {
    chkMidiChannel(13)->setChecked(rec.bankSelProgramFlag);
    cboMidiChannel(13)->setEnabled(!rec.bankSelProgramFlag);
  }

  if (g == kOstrelGroup) {
    // The NUM row goes in only after the switch: loading a NUM list selects its first row.
    cboType(kOstrelGroup)->setCurrentIndex(rec.functionType());
    examineOstrelFunction(rec.functionType());
    cboMidiChannel(kOstrelGroup)->setCurrentIndex(rec.midiChannel());
  }
}

void frmPiston::savePistonInfo() {
  const int n = cboFunction->currentIndex();
  if (globalpiston >= 0 && globalpiston < kPistonCount) {
    pistonInfo& rec = pistonArray[static_cast<std::size_t>(globalpiston)];
    if (n == 0) {
      rec.setFunctionGroup(0);
    } else if (n >= 1 && n <= kLastGroup) {
      rec.setFunctionGroup(n);
      rec.setFunctionType(cboType(n)->currentIndex());
      if (n == 8) rec.setProgramNumber(cboType(8)->currentIndex());
      if (n == kOstrelGroup) {
        rec.setMidiChannel(cboMidiChannel(kOstrelGroup)->currentIndex());
      } else {
        rec.setMidiChannel(16 - cboMidiChannel(n)->currentIndex());
      }
      if (n == 7 || n == 12) rec.setProgramNumber(128 - cboProgramChange(n)->currentIndex());
      if (n == 10) rec.setProgramNumber(127 - cboProgramChange(10)->currentIndex());
      if (n == kBankSelectGroup) {
        rec.bankSelMSBFlag = chkBankSel(0)->isChecked();
        rec.bankSelMSB = 127 - cboBankSel(0)->currentIndex();
        rec.bankSelLSBFlag = chkBankSel(1)->isChecked();
        rec.bankSelLSB = 127 - cboBankSel(1)->currentIndex();
        rec.bankSelProgramFlag = chkBankSel(2)->isChecked();
        rec.setProgramNumber(128 - cboBankSel(2)->currentIndex());
      }
      if (n == 13) rec.bankSelProgramFlag = chkMidiChannel(13)->isChecked();
    } else {
      trace("Invalid cboFunction index = ", n);
    }
    pistonConsole::checkAssigned(globalpiston);
  }
  setResult(QDialog::Accepted);
  hide();
}

// ---------------------------------------------------------------------------

class frmPiston* frmPiston() {
  if (!instance) {
    instance = new class frmPiston();
    instance->Event_Open();
  }
  return instance;
}

bool frmPistonExists() { return instance != nullptr; }

}  // namespace rvq
