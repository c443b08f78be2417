#pragma once
// A fresh console window per test: model reset, pictures from the repository,
// faked window and transport seams, no start action.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>

#include "protocol/initApp.h"
#include "model/modMcuGlobals.h"
#include "model/widgets/pictures.h"
#include "protocol/sequencer.h"
#include "support/fake_seams.h"
#include "support/trace_capture.h"
#include "ui/frmMain.h"
#include "ui/frmStatus.h"

namespace rvq::test {

inline QString repositoryResources() {
  return QString::fromStdString(
      (std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "resources").lexically_normal().string());
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A preferences folder of this test's own: other test programs run at the same time.
    ASSERT_TRUE(home.isValid());
    oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    resetModelForTests();
    rearmInitAppForTests();
    resetSequencerForTests();
    setResourcesFolder(repositoryResources());
    setStartAction("");
    setQuitFunction([this](int code) { exitCodes.push_back(code); });
  }

  void TearDown() override {
    releaseFrmStatusForTests();
    releaseFrmMainForTests();
    setQuitFunction({});
    setStartAction("");
    setResourcesFolder({});
    qputenv("HOME", oldHome);
  }

  // Makes the console; its open handler runs with the current start action.
  class frmMain* openConsole() {
    class frmMain* window = frmMain();
    window->Timer1->stop();  // ticks are driven by hand where a test needs them
    return window;
  }

  QTemporaryDir home;
  QByteArray oldHome;
  ScopedFakeUi fakeUi;
  ScopedFakeTransport fakeTransport;
  std::vector<int> exitCodes;
};

}  // namespace rvq::test
