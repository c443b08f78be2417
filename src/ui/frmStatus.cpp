/*
 * Builds the fixed-size grey status window with one text field and a Close button, and keeps at
 * most one live window behind a guarded pointer. theFrmStatus makes and shows a window whenever
 * the pointer is null, with the console as parent when one exists. Close only hides it, so its
 * text survives. The close box runs the unload handler, which empties the field, and drops the
 * pointer, so the next call builds a fresh window.
 */
#include "ui/frmStatus.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>

#include "model/trace.h"
#include "model/widgets/dialogPlacement.h"
#include "ui/frmMain.h"

namespace rvq {
namespace {

// A QPointer becomes null by itself when the window is deleted, so a deleted window is never
// handed out again.
QPointer<frmStatus> instance;

const QColor kBackground(0xE0, 0xE0, 0xE0);

}  // namespace

frmStatus::frmStatus(QWidget* parent) : ShowingWindow(parent) {
  Layout();
  CreateControls();
}

void frmStatus::Layout() {
  setObjectName("frmStatus");
  // Floating: above the application's own windows (it follows the console
  // when it has one as parent).
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::WindowMinMaxButtonsHint);
  // Deleting on close pairs with the guarded pointer: the closed window goes away instead of
  // lingering hidden.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Status");
  setFixedSize(kWidth, kHeight);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kBackground);
  setPalette(palette);
}

void frmStatus::CreateControls() { CreateControls0(); }

void frmStatus::CreateControls0() {
  txtStatus = new QPlainTextEdit(this);
  txtStatus->setObjectName("txtStatus");
  txtStatus->setGeometry(8, 10, 367, 119);
  txtStatus->setFrameShape(QFrame::StyledPanel);
  // With no scroll bars, only the cursor move in setText keeps the newest line visible.
  txtStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  txtStatus->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  txtStatus->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QPalette palette = txtStatus->palette();
  palette.setColor(QPalette::Base, kBackground);
  palette.setColor(QPalette::Text, Qt::black);
  txtStatus->setPalette(palette);

  cmdClose = new QPushButton("Close", this);
  cmdClose->setObjectName("cmdClose");
  cmdClose->setGeometry(135, 141, 113, 25);
  cmdClose->setFocusPolicy(Qt::NoFocus);
  connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Action(); });
}

std::string frmStatus::text() const { return txtStatus->toPlainText().toStdString(); }

void frmStatus::setText(const std::string& text) {
  txtStatus->setPlainText(QString::fromStdString(text));
  txtStatus->moveCursor(QTextCursor::End);
  txtStatus->ensureCursorVisible();
}

void frmStatus::cmdClose_Action() { cmdClose_Click_event(); }

// Only hides: the window, its text and the instance pointer all stay.
void frmStatus::cmdClose_Click_event() { hide(); }

void frmStatus::Event_Close() { Form_Unload_event(0); }

void frmStatus::Form_Unload_event(int) { txtStatus->clear(); }

void frmStatus::Event_Activate() {
  // Centred over the console, 60 pixels above centre; half pixels round down.
  if (frmMainExists()) {
    setGeometry(raisedOverConsole(theFrmMain()->contentGeometry(), QSize(kWidth, kHeight)));
  }
  trace("Status window raised");
}

void frmStatus::closeEvent(QCloseEvent* event) {
  Event_Close();
  event->accept();
  // The window ends here; the next use makes a new one even before this
  // one is deleted.
  if (instance == this) instance = nullptr;
}

frmStatus* theFrmStatus() {
  if (!instance) {
    // frmMainIfAny makes no console, so a status window opened first has no parent.
    instance = new frmStatus(frmMainIfAny());
    instance->show();
  }
  return instance;
}

bool frmStatusExists() { return !instance.isNull(); }

// Deleting skips closeEvent, so the text is not cleared; the guarded pointer resets itself, and a
// null pointer deletes nothing.
void releaseFrmStatusForTests() { delete instance.data(); }

}  // namespace rvq
