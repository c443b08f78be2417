#include "ui/qtUiSeam.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>

#include "midi/widgets/frmMIDISetup.h"
#include "model/safeFile.h"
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
  QMessageBox::warning(frmMainIfAny(), "RVQConfig", QString::fromStdString(text));
}

void installQtUiSeam() {
  static QtUiSeam seam;
  setUi(&seam);
}

}  // namespace rvq
