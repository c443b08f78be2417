#pragma once
// A fresh console window per test: model reset, pictures from the repository,
// faked window and transport seams, no start action.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <filesystem>

#include "protocol/initApp.h"
#include "model/modMcuGlobals.h"
#include "model/widgets/pictures.h"
#include "protocol/sequencer.h"
#include "support/fake_seams.h"
#include "support/private_home.h"
#include "support/repository_resources.h"
#include "support/run_state.h"
#include "support/trace_capture.h"
#include "ui/frmMain.h"
#include "ui/frmStatus.h"

namespace rvq::test {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    resetRunForTests({.sequencer = true, .model = true, .initApp = true});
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
  }

  // Makes the console; its open handler runs with the current start action.
  frmMain* openConsole() {
    frmMain* window = theFrmMain();
    window->Timer1->stop();  // ticks are driven by hand where a test needs them
    return window;
  }

  PrivateHome home;  // a preferences folder of this test's own
  ScopedFakeUi fakeUi;
  ScopedFakeTransport fakeTransport;
  std::vector<int> exitCodes;
};

}  // namespace rvq::test
