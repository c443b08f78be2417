#include "ui/aboutBox.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "model/modMcuGlobals.h"
#include "model/version.h"

namespace rvq {

QString aboutText() {
  QString text = "RVQConfig by Brindlecote \n";
  text += "Version " + versionText() + "\n";
  if (!version.empty()) text += "Firmware version: " + QString::fromStdString(version) + "\n";
  return text;
}

void showAboutBox(QWidget* parent) {
  QMessageBox box(parent);
  box.setObjectName("aboutBox");
  box.setWindowTitle("About RVQConfig");
  // The firmware version comes from a unit: never let it be read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(aboutText());
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

void openOnlineManual() { QDesktopServices::openUrl(QUrl(QStringLiteral(RVQ_MANUAL_URL))); }

}  // namespace rvq
