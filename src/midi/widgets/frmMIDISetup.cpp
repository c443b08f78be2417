/*
 * Builds and runs the MIDI port dialog, created once on demand. Each activation closes open
 * devices and refills both lists from the MIDI system's sources and destinations. MidiInIndexes
 * and MidiOutIndexes are kept parallel to the rows, so a row number maps to an endpoint; row 0 is
 * a prompt mapped to -1. OK opens the chosen input, then the output, and only when both open does
 * it store the rows and mark MIDI active; a failure closes both and shows the reason under the
 * buttons. The dialog grows downwards to fit those lines.
 */
#include "midi/widgets/frmMIDISetup.h"

#include <QComboBox>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>

#include "midi/CoreMIDImodule_3_21.h"
#include "midi/midiTransport.h"
#include "midi/receiveRing.h"
#include "midi/transmitDrain.h"
#include "model/modMcuGlobals.h"
#include "model/prefHandler.h"
#include "model/widgets/dialogPlacement.h"
#include "model/widgets/roundedPanel.h"
#include "protocol/seams.h"
#include "protocol/stateValues.h"

namespace rvq {
namespace {

// Set by the first theFrmMIDISetup call and never reset here; frmMIDISetupExists reads it.
frmMIDISetup* instance = nullptr;

constexpr int kRectLeft = 20;
constexpr int kRectTop = 36;
// The lines under the buttons (why the choice is not remembered, the port
// error), across the rectangle's width, one below the other.
constexpr int kErrorTop = 152;
constexpr int kErrorWidth = 286;
constexpr int kLineGap = 4;
constexpr QColor kPortErrorRed(0xB0, 0x00, 0x00);

// Controls inside the rectangle are designed in window coordinates.
QRect inRectangle(int left, int top, int width, int height) {
  // Example: inRectangle(41, 49, 78, 14) gives a rectangle at (21, 13) within RoundRectangle1.
  return QRect(left - kRectLeft, top - kRectTop, width, height);
}

// "Could not open MIDI In "Keys": device busy": the port by the name its row
// shows, without the row number, and the MIDI system's reason.
QString portError(const QString& side, const QString& rowText, const std::string& why) {
  // Example: "#3: Keys" gives "Keys". Output rows without '#' still read "3: Keys" and strip the
  // same way. Text without ": " is used whole.
  const qsizetype colon = rowText.indexOf(QStringLiteral(": "));
  const QString name = colon < 0 ? rowText : rowText.mid(colon + 2);
  return QString::fromStdString(portOpenError(side.toStdString(), name.toStdString(), why));
}

// A line under the buttons, hidden until it has something to say.
QLabel* addLine(QWidget* dialog, const char* name, const QFont& font, const QColor& colour) {
  // The label starts with no geometry; placeLines sets it once the line is shown.
  auto* line = new QLabel(dialog);
  line->setObjectName(name);
  line->setFont(font);
  line->setWordWrap(true);
  line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette palette = line->palette();
  palette.setColor(QPalette::WindowText, colour);
  line->setPalette(palette);
  line->hide();
  return line;
}

}  // namespace

// Controls must exist before Event_Open, and placement happens only here, at construction.
frmMIDISetup::frmMIDISetup() : ConsoleDialog(nullptr) {
  Layout();
  CreateControls();
  Event_Open();
}

void frmMIDISetup::Layout() {
  setObjectName("frmMIDISetup");
  setWindowTitle(QString());
  // A floating frame without close, minimise or maximise buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  setFixedSize(kWidth, kHeight);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, kDialogBlue);
  setPalette(p);
}

void frmMIDISetup::CreateControls() { CreateControls0(); }

void frmMIDISetup::CreateControls0() {
  // Positions are fixed to the dialog's designed kWidth by kHeight frame.
  CmdCancel = new QPushButton(tr("Cancel"), this);
  CmdCancel->setObjectName("CmdCancel");
  CmdCancel->setGeometry(175, 121, 73, 25);

  CmdOk = new QPushButton(tr("OK"), this);
  CmdOk->setObjectName("CmdOk");
  CmdOk->setGeometry(79, 121, 73, 25);

  // Neither button takes Return or Escape.
  for (QPushButton* b : {CmdCancel, CmdOk}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }

  lblMIDISetup = new QLabel(QStringLiteral("Set up MIDI ports:"), this);
  lblMIDISetup->setObjectName("lblMIDISetup");
  lblMIDISetup->setGeometry(20, 8, 260, 16);
  QFont title(QStringLiteral("Verdana"));
  title.setPixelSize(13);
  title.setBold(true);
  title.setUnderline(true);
  lblMIDISetup->setFont(title);
  lblMIDISetup->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QPalette black = lblMIDISetup->palette();
  black.setColor(QPalette::WindowText, Qt::black);
  lblMIDISetup->setPalette(black);

  // The rounded rectangle that frames the two lists.
  RoundRectangle1 = new RoundedPanel(this);
  RoundRectangle1->setObjectName("RoundRectangle1");
  RoundRectangle1->setGeometry(kRectLeft, kRectTop, 286, 73);

  // The designed sizes fit the platform's small system font; DejaVu Sans
  // (the usual fallback here) needs 10 px to fit the same boxes.
  QFont small = font();
  small.setPixelSize(10);

  // The two lists, each with its label in front, inside the rectangle.
  const auto addLabel = [&](const char* name, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, RoundRectangle1);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setFont(small);
    label->setPalette(black);
    return label;
  };
  const auto addList = [&](const char* name, const QRect& geometry) {
    auto* list = new QComboBox(RoundRectangle1);
    list->setObjectName(name);
    list->setGeometry(geometry);
    list->setFont(small);
    return list;
  };
  Label1 = addLabel("Label1", QStringLiteral("MIDI In Device:"), inRectangle(41, 49, 78, 14));
  ComboMidiIn = addList("ComboMidiIn", inRectangle(126, 47, 154, 18));
  Label2 = addLabel("Label2", QStringLiteral("MIDI Out Device:"), inRectangle(41, 79, 87, 14));
  ComboMidiOut = addList("ComboMidiOut", inRectangle(126, 77, 154, 21));

  lblNotRemembered = addLine(this, "lblNotRemembered", small, Qt::black);
  lblPortError = addLine(this, "lblPortError", small, kPortErrorRed);

  // Tab order runs Cancel, OK, MIDI In, MIDI Out.
  setTabOrder(CmdCancel, CmdOk);
  setTabOrder(CmdOk, ComboMidiIn);
  setTabOrder(ComboMidiIn, ComboMidiOut);

  connect(CmdCancel, &QPushButton::clicked, this, [this] { CmdCancel_Action(); });
  connect(CmdOk, &QPushButton::clicked, this, [this] { CmdOk_Action(); });
}

std::int32_t frmMIDISetup::sw() const { return midiDevices().sw; }
bool frmMIDISetup::midiActive() const { return midiDevices().midiActive; }

int frmMIDISetup::ShowModal() { return exec(); }

void frmMIDISetup::CmdCancel_Action() { cmdCancel_Click(); }
void frmMIDISetup::CmdOk_Action() { cmdOK_Click(); }
void frmMIDISetup::Event_Open() { Form_Load_event(); }

// Runs once, from the constructor, so the dialog is placed over the console as it was at that
// moment.
void frmMIDISetup::Form_Load_event() {
  // Without a console window (tests) the dialog stays where Qt puts it.
  const std::optional<WindowArea> console = ui().consoleArea();
  if (!console) return;
  placeOver(QRect(console->left, console->top, console->width, console->height));
}

void frmMIDISetup::placeOver(const QRect& console) { setGeometry(raisedOverConsole(console, QSize(kWidth, kHeight))); }

// Lists are changed under signal blockers so no index-change signal fires while they are rebuilt.
// Devices open on entry are closed, so OK must open both ports again. The saved row is used only
// if it still exists. Example: MIDIinDevice 3 with two endpoint rows (count 3) falls back to the
// prompt row 0.
void frmMIDISetup::Event_Activate() {
  ui().hideStatus();
  {
    QSignalBlocker inBlock(ComboMidiIn);
    QSignalBlocker outBlock(ComboMidiOut);
    ComboMidiIn->clear();
    ComboMidiOut->clear();
  }
  MidiInIndexes.clear();
  MidiOutIndexes.clear();
  if (midiDevices().midiActive) CloseDevices();

  QSignalBlocker inBlock(ComboMidiIn);
  QSignalBlocker outBlock(ComboMidiOut);
  ComboMidiIn->addItem(QStringLiteral("[Choose a MIDI in device]"));
  MidiInIndexes.push_back(-1);
  ComboMidiOut->addItem(QStringLiteral("[Choose a MIDI out device]"));
  MidiOutIndexes.push_back(-1);
  ComboMidiIn->setCurrentIndex(0);
  ComboMidiOut->setCurrentIndex(0);

  const std::int32_t sources = CM_MIDIGetNumberOfSources();
  for (std::int32_t i = 0; i < sources; ++i) addEndpointRows(CM_MIDIGetSource(i), false);
  const std::int32_t destinations = CM_MIDIGetNumberOfDestinations();
  for (std::int32_t i = 0; i < destinations; ++i) addEndpointRows(CM_MIDIGetDestination(i), true);

  const int inRows = ComboMidiIn->count();
  ComboMidiIn->setCurrentIndex(MIDIinDevice > 0 && MIDIinDevice < inRows ? MIDIinDevice : 0);
  const int outRows = ComboMidiOut->count();
  ComboMidiOut->setCurrentIndex(MIDIoutDevice > 0 && MIDIoutDevice < outRows ? MIDIoutDevice : 0);

  showNotRemembered();
  // Shown because the chosen ports could not be opened again: say why, as OK would.
  if (const std::string why = takePendingPortError(); !why.empty()) showPortError(QString::fromStdString(why));
}

// An endpoint without a readable "connUniqueID" gets one row under its own name. Otherwise it gets
// one row per connected ID, named after the device of that object's entity, or after the object
// itself when it has no entity. IDs of 0, and IDs not found, add no row. An endpoint whose list
// holds only such IDs therefore gets no row. Failed name reads leave the name empty.
void frmMIDISetup::addEndpointRows(std::int32_t endpoint, bool output) {
  std::string name;
  (void)CM_MIDIObjectGetStringProperty(endpoint, "name", name);
  std::int32_t data = 0;
  if (CM_MIDIObjectGetDataProperty(endpoint, "connUniqueID", data) != 0) {
    addDeviceRow(endpoint, name, output, false);
    return;
  }
  std::vector<std::int32_t> ids;
  (void)CM_GetListOfDevicesWithUniqueID(data, ids);
  CM_CFRelease(data);
  for (std::int32_t id : ids) {
    if (id == 0) continue;
    std::int32_t object = 0;
    std::int32_t type = 0;
    if (CM_MIDIObjectFindByUniqueID(id, object, type) != 0) continue;
    std::string rowName;
    std::int32_t entity = 0;
    if (CM_MIDIEndpointGetEntity(object, entity) != 0) {
      (void)CM_MIDIObjectGetStringProperty(object, "name", rowName);
    } else {
      std::int32_t device = 0;
      (void)CM_MIDIEntityGetDevice(entity, device);
      (void)CM_MIDIObjectGetStringProperty(device, "name", rowName);
    }
    addDeviceRow(endpoint, rowName, output, true);
  }
}

// The row number is its position, counting the prompt as 0, so the first endpoint row is "#1:
// name". Output rows from a connection list drop the '#'. The remembered names hold row numbers as
// text, so the saved choice is matched by position, not by device.
void frmMIDISetup::addDeviceRow(std::int32_t endpoint, const std::string& name, bool output, bool fromConnectionList) {
  QComboBox* list = output ? ComboMidiOut : ComboMidiIn;
  std::vector<std::int32_t>& indexes = output ? MidiOutIndexes : MidiInIndexes;
  const int k = list->count();
  const std::string number = std::to_string(k);
  const std::string text = (output && fromConnectionList ? "" : "#") + number + ": " + name;
  list->addItem(QString::fromStdString(text));
  indexes.push_back(endpoint);
  if (!output && number == MIDIinDeviceName) MIDIinDevice = k;
  if (output && number == MIDIoutDeviceName) MIDIoutDevice = k;
}

// MidiSetupCancelled is cleared even when the dialog stays open. A prompt row on either side
// leaves the dialog up with no message. The input opens first; if the output then fails,
// CloseDevices also closes the input just opened. The choice is stored only after both ports open.
void frmMIDISetup::cmdOK_Click() {
  MidiSetupCancelled = false;
  const int inRow = ComboMidiIn->currentIndex();
  const int outRow = ComboMidiOut->currentIndex();
  if (inRow <= 0 || outRow <= 0) return;
  if (static_cast<std::size_t>(inRow) >= MidiInIndexes.size() ||
      static_cast<std::size_t>(outRow) >= MidiOutIndexes.size())
    return;
  showPortError({});
  std::string why;
  if (!OpenReadDevice(MidiInIndexes[static_cast<std::size_t>(inRow)], "IN", &why)) {
    CloseDevices();
    showPortError(portError(tr("MIDI In"), ComboMidiIn->itemText(inRow), why));
    return;
  }
  if (!OpenWriteDevice(MidiOutIndexes[static_cast<std::size_t>(outRow)], "OUT", &why)) {
    CloseDevices();
    showPortError(portError(tr("MIDI Out"), ComboMidiOut->itemText(outRow), why));
    return;
  }
  MIDIinDevice = inRow;
  MIDIinDeviceName = std::to_string(inRow);
  MIDIoutDevice = outRow;
  MIDIoutDeviceName = std::to_string(outRow);
  midiDevices().midiActive = true;
  if (state != STATE_SHOW_RESULT) ui().showStatus();
  hide();
}

// An empty line hides the label, and the dialog shrinks back when no line is left.
void frmMIDISetup::showPortError(const QString& line) {
  lblPortError->setText(line);
  lblPortError->setVisible(!line.isEmpty());
  placeLines();
}

// The reason is decoded as local 8-bit text.
void frmMIDISetup::showNotRemembered() {
  // Known before the user chooses: what the end of the run would refuse to
  // write (its trace line says the same then).
  const std::string why = whyPrefsNotWritable();
  lblNotRemembered->setText(why.empty() ? QString()
                                        : QStringLiteral("The choice will not be remembered: ") +
                                              QString::fromLocal8Bit(why.data(), static_cast<qsizetype>(why.size())));
  lblNotRemembered->setVisible(!why.empty());
  placeLines();
}

void frmMIDISetup::placeLines() {
  int top = kErrorTop;
  for (QLabel* line : {lblNotRemembered, lblPortError}) {
    if (line->isHidden()) continue;
    const int height = line->heightForWidth(kErrorWidth);
    line->setGeometry(kRectLeft, top, kErrorWidth, height);
    top += height + kLineGap;
  }
  setFixedSize(kWidth, top == kErrorTop ? kHeight : std::max(kHeight, top - kLineGap + 8));
}

// Hides that come from the window system, such as minimising, keep the error on show.
void frmMIDISetup::hideEvent(QHideEvent* event) {
  ConsoleDialog::hideEvent(event);
  // Each showing starts without the error of an earlier one.
  if (!event->spontaneous()) showPortError({});
}

// Devices closed by Event_Activate are not reopened here.
void frmMIDISetup::cmdCancel_Click() {
  MidiSetupCancelled = true;
  midiSetup = false;
  ui().hideStatus();
  hide();
}

// These wrappers use qualified calls, because inside a member an unqualified name would find the
// member itself.
bool frmMIDISetup::OpenReadDevice(std::int32_t source, const std::string& tag, std::string* why) {
  return rvq::OpenReadDevice(source, tag, why);
}
bool frmMIDISetup::OpenWriteDevice(std::int32_t destination, const std::string& tag, std::string* why) {
  return rvq::OpenWriteDevice(destination, tag, why);
}
void frmMIDISetup::writeSysex(const std::string& message, bool send) { rvq::writeSysex(message, send); }
void frmMIDISetup::receiveData() { rvq::receiveData(); }
void frmMIDISetup::CloseDevices() { rvq::CloseDevices(); }

// Created on first use; each later call returns the same dialog.
frmMIDISetup* theFrmMIDISetup() {
  if (!instance) instance = new frmMIDISetup();
  return instance;
}

bool frmMIDISetupExists() { return instance != nullptr; }

}  // namespace rvq
