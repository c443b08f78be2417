#include "ui/qtUiSeam.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QUrl>

#include "midi/widgets/frmMIDISetup.h"
#include "model/prefHandler.h"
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

namespace {

// Qt's own dialog, not a desktop's: what a desktop's dialog writes (recently
// used files, its own settings) lies outside the configuration folder. Qt's
// dialog keeps its state (last folder, history) in QtProject.conf, which goes
// to the configuration folder or nowhere.
constexpr QFileDialog::Options kDialogOptions = QFileDialog::DontUseNativeDialog;

// The folder a file dialog starts in: the last one used, as the dialog's kept
// state names it, where that is kept and the folder is still there; else the
// working folder. Qt's static dialogs take the last folder only from memory
// of the run, and the save dialog not even that (a bare default name starts
// it in the working folder), so it is read here and handed to them. Nothing
// is read where the state is not kept (the trace says why).
QString startFolder() {
  if (keepQtSettingsInConfigFolder()) {
    const QSettings state(QSettings::UserScope, QStringLiteral("QtProject"));
    const QUrl last = state.value(QStringLiteral("FileDialog/lastVisited")).toUrl();
    QString folder = last.isLocalFile() ? last.toLocalFile() : QString();
    if (QDir::isAbsolutePath(folder) && QFileInfo(folder).isDir()) return folder;
  }
  return QDir::currentPath();
}

}  // namespace

std::optional<std::string> QtUiSeam::chooseOpenFile() {
  const QString path = QFileDialog::getOpenFileName(frmMainIfAny(), QString(), startFolder(), QString(), nullptr,
                                                    kDialogOptions);
  if (path.isEmpty()) return std::nullopt;
  return systemPathOf(path);
}

// Qt's dialog asks before replacing a file it finds under the name shown; a
// name that is not valid UTF-8 is shown otherwise than it is, so the dialog
// finds nothing there and does not ask. The same question is asked here, and
// "No" goes back to the dialog, as it does in the dialog.
std::optional<SaveChoice> QtUiSeam::chooseSaveFile(const std::string& defaultName) {
  QString start = QDir(startFolder()).filePath(QString::fromStdString(defaultName));
  for (;;) {
    const QString shown = QFileDialog::getSaveFileName(frmMainIfAny(), QString(), start, QString(), nullptr,
                                                       kDialogOptions);
    if (shown.isEmpty()) return std::nullopt;
    const ShownPath found = resolveShownPath(shown);
    if (!found.lookAlike || !found.refusal.empty()) return SaveChoice{found.path, found.refusal};
    const QString question =
        QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(shown).fileName());
    if (QMessageBox::warning(frmMainIfAny(), QFileDialog::tr("Save As"), question, QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) == QMessageBox::Yes)
      return SaveChoice{found.path, {}};
    start = shown;
  }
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
