#include "app/RVQConfig.h"

#include <QAction>

#include <csignal>

#include "midi/midiTransport.h"
#include "midi/receiveRing.h"
#include "protocol/dispatcher.h"
#include "ui/aboutBox.h"
#include "ui/frmChoice.h"
#include "ui/frmMain.h"
#include "ui/mnuMain.h"
#include "ui/qtUiSeam.h"
#include "ui/tbrMain.h"

namespace rvq {

RVQConfig::RVQConfig(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName("RVQConfig");
  setApplicationVersion(RVQ_VERSION);
  // The run ends only where the windows say so; hiding the start window or
  // closing the status window must not end it.
  setQuitOnLastWindowClosed(false);
  // The menu bar exists before any window; its menu updates raise our handler.
  QObject::connect(theMnuMain(), &mnuMain::menuUpdate, this, [] { Event_EnableMenuItems(); });
}

void RVQConfig::Event_EnableMenuItems() {
  theMnuMain()->setEnabled(true);
  if (QAction* item = mnuLoadOrgan()) item->setEnabled(true);
}

RVQConfig* App() { return qobject_cast<RVQConfig*>(QCoreApplication::instance()); }

void Startup() {
  // A write past a file-size limit then fails like any other write error and
  // is reported, instead of ending the run.
  std::signal(SIGXFSZ, SIG_IGN);
  installQtUiSeam();
  installMidiTransport();
  setMessageHandler(ProcessMessage);
  ConsoleShell shell;
  shell.makeToolbar = [](QWidget* parent) -> QToolBar* { return new tbrMain(parent); };
  shell.showAbout = [] { showAboutBox(frmMainIfAny()); };
  shell.openManual = [] { openOnlineManual(); };
  setConsoleShell(std::move(shell));
  MakeDefaultView();
}

void MakeDefaultView() { theFrmChoice(); }

int Main(int& argc, char** argv) {
  int result = 0;
  {
    RVQConfig app(argc, argv);
    Startup();
    result = app.exec();
    releaseFrmChoice();
    releaseMnuMain();
  }
  return result;
}

}  // namespace rvq
