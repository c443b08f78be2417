#include "model/widgets/RVQConfig.h"

#include <QAction>

#include "ui/mnuMain.h"

namespace rvq {

RVQConfig::RVQConfig(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName("RVQConfig");
  setApplicationVersion(RVQ_VERSION);
  // The menu bar exists before any window; its menu updates raise our handler.
  QObject::connect(mnuMain(), &mnuMain::menuUpdate, this, [] { Event_EnableMenuItems(); });
}

void RVQConfig::Event_EnableMenuItems() {
  mnuMain()->setEnabled(true);
  if (QAction* item = mnuLoadOrgan()) item->setEnabled(true);
}

RVQConfig* App() { return qobject_cast<RVQConfig*>(QCoreApplication::instance()); }

QString versionText() {
  return QString("%1.%2.%3").arg(RVQ_VERSION_MAJOR).arg(RVQ_VERSION_MINOR).arg(RVQ_VERSION_PATCH);
}

}  // namespace rvq
