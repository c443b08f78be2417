#include "ui/qtUiSeam.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>

#include "midi/widgets/frmMIDISetup.h"
#include "model/safeFile.h"
#include "model/trace.h"
#include "ui/frmMain.h"
#include "ui/frmStatus.h"
#include "ui/mnuMain.h"

namespace rvq {
void QtUiSeam::setStatusTitle(const std::string& title) {
  theFrmStatus()->setWindowTitle(QString::fromStdString(title));
}

std::string QtUiSeam::statusText() { return frmStatusExists() ? theFrmStatus()->text() : std::string(); }

void QtUiSeam::setStatusText(const std::string& text) { theFrmStatus()->setText(text); }

void QtUiSeam::showStatus() {
  frmStatus* window = theFrmStatus();
  window->show();
  window->raise();
}

void QtUiSeam::hideStatus() {
  if (frmStatusExists()) theFrmStatus()->hide();
}

bool QtUiSeam::statusVisible() { return frmStatusExists() && theFrmStatus()->isVisible(); }

void QtUiSeam::showManuals() { ::rvq::showManuals(); }

void QtUiSeam::hideInstructions() {
  frmMain* console = theFrmMain();
  console->lblInstructions->setVisible(false);
  console->shaInstructions->setVisible(false);
}

void QtUiSeam::activateToolbarFunctions() { ::rvq::activateToolbarFunctions(); }

std::optional<WindowArea> QtUiSeam::consoleArea() {
  const frmMain* console = frmMainIfAny();
  if (!console) return std::nullopt;
  return WindowArea{console->Left(), console->Top(), console->Width(), console->Height()};
}

void QtUiSeam::showMidiSetupDialog() { ::rvq::theFrmMIDISetup()->ShowModal(); }

std::optional<std::string> QtUiSeam::chooseOpenFile() {
  const QString path = QFileDialog::getOpenFileName(frmMainIfAny());
  if (path.isEmpty()) return std::nullopt;
  return systemPathOf(path);
}

std::optional<std::string> QtUiSeam::chooseSaveFile(const std::string& defaultName) {
  const QString path = QFileDialog::getSaveFileName(frmMainIfAny(), QString(), QString::fromStdString(defaultName));
  if (path.isEmpty()) return std::nullopt;
  return systemPathOf(path);
}

void QtUiSeam::reportConversionError(const std::string& text) {
  // Shown from inside a tick: a modal box would hold the tick, and with it
  // the load's retries and the menus (Quit), until dismissed. So the box
  // only shows, and while one shows a further error is only traced.
  static QPointer<QMessageBox> shown;
  if (shown && shown->isVisible()) {
    trace(text);
    return;
  }
  auto* box = new QMessageBox(QMessageBox::Warning, "RVQConfig", QString::fromStdString(text), QMessageBox::Ok,
                              frmMainIfAny());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
  shown = box;
}

void installQtUiSeam() {
  static QtUiSeam seam;
  setUi(&seam);
}

}  // namespace rvq
