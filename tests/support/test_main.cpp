// Shared main for every test program: headless Qt, a test preferences folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <cstdlib>

#include "midi/receiveRing.h"
#include "protocol/dispatcher.h"
#include "support/run_tests.h"

int main(int argc, char** argv) {
  // ctest's test discovery runs us without the test environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // No test reaches the machine's JACK server, however it is run; the JACK
  // tests point themselves at their fixture's server.
  setenv("JACK_DEFAULT_SERVER", "rvq-test-none", 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  QStandardPaths::setTestModeEnabled(true);
  // Received messages reach the dispatcher, as start-up arranges in the tool.
  rvq::setMessageHandler(rvq::ProcessMessage);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return rvq::test::runTestsForCtest(argv[0]);
}
