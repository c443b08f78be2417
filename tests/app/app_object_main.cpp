// The start-up order under the real application object `RVQConfig`.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>
#include <cstdlib>

#include "protocol/initApp.h"
#include "model/modMcuGlobals.h"
#include "app/RVQConfig.h"
#include "ui/frmChoice.h"
#include "ui/frmMain.h"
#include "ui/mnuMain.h"
#include "ui/tbrMain.h"
#include "support/run_tests.h"

namespace rvq {
namespace {

// Filled in main() right after the application object was made.
bool menuBarBeforeAnyWindow = false;

TEST(ShellApplicationObject, IsRegisteredOnceAndCarriesTheVersion) {
  ASSERT_NE(App(), nullptr);
  EXPECT_EQ(App(), App());
  EXPECT_EQ(static_cast<QObject*>(App()), QCoreApplication::instance());
  EXPECT_EQ(QString("%1.%2.%3").arg(App()->majorVersion()).arg(App()->minorVersion()).arg(App()->revisionVersion()),
            RVQ_VERSION);
  EXPECT_EQ(QCoreApplication::applicationVersion(), RVQ_VERSION);
  // Hiding the start window or closing the status window must not end the run.
  EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
}

TEST(ShellApplicationObject, MenuBarExistsBeforeAnyWindow) { EXPECT_TRUE(menuBarBeforeAnyWindow); }

TEST(ShellApplicationObject, MenuUpdateEnablesTheBarAndLoadOrgan) {
  theMnuMain()->setEnabled(false);
  mnuLoadOrgan()->setEnabled(false);
  mnuWrite()->setEnabled(false);
  for (const char* menu : {"FileMenu", "mnuOptions", "EditMenu"}) {
    theMnuMain()->setEnabled(false);
    mnuLoadOrgan()->setEnabled(false);
    emit theMnuMain()->findMenu(menu)->aboutToShow();
    EXPECT_TRUE(theMnuMain()->isEnabled()) << menu;
    EXPECT_TRUE(mnuLoadOrgan()->isEnabled()) << menu;
  }
  EXPECT_FALSE(mnuWrite()->isEnabled());
  activateToolbarFunctions();
}

TEST(ShellApplicationObject, StartUpOpensTheStartWindowBeforeTheFirstEventAndWiresTheConsole) {
  ASSERT_FALSE(frmChoiceExists());
  struct sigaction fileSize {};
  ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &fileSize), 0);
  ASSERT_NE(fileSize.sa_handler, SIG_IGN);
  Startup();
  // A write past a file-size limit fails like any other write instead of ending the run.
  ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &fileSize), 0);
  EXPECT_EQ(fileSize.sa_handler, SIG_IGN);
  // No event has been handled yet: the window is already open.
  ASSERT_TRUE(frmChoiceExists());
  EXPECT_TRUE(theFrmChoice()->isVisible());
  EXPECT_FALSE(frmMainExists());

  // The console made after start-up carries the one menu bar and our toolbar.
  frmMain* console = theFrmMain();
  EXPECT_EQ(console->menuWidget(), theMnuMain());
  auto* toolbar = qobject_cast<tbrMain*>(console->tbrMain1);
  ASSERT_NE(toolbar, nullptr);
  EXPECT_EQ(toolbar->actions().size(), 7);

  // Its About item shows the About box.
  QString shown;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      box->accept();
    }
  });
  theMnuMain()->findEntry("mnuAbout")->trigger();
  EXPECT_TRUE(shown.startsWith("RVQConfig by Brindlecote \nVersion " RVQ_VERSION "\n")) << shown.toStdString();
  console->Timer1->stop();
}

}  // namespace
}  // namespace rvq

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QStandardPaths::setTestModeEnabled(true);
  rvq::RVQConfig app(argc, argv);
  rvq::menuBarBeforeAnyWindow = rvq::theMnuMain() != nullptr && !rvq::frmChoiceExists() && !rvq::frmMainExists();
  ::testing::InitGoogleTest(&argc, argv);
  return rvq::test::runTestsForCtest(argv[0]);
}
