/*
 * Checks when ShowingWindow calls Event_Activate. Show, hide and the activation events are driven
 * by hand, and each case counts the calls. A showing counts once, together with the activation
 * that follows it. A later activation counts again, but only while the window is shown.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <vector>

#include "model/widgets/windowShowing.h"

namespace rvq {
namespace {

class CountingWindow : public ShowingWindow<QWidget> {
 public:
  int runs = 0;
  // Counts each call so that a case can compare the total with its expected runs.
  void Event_Activate() override { ++runs; }
};

enum Step { Show, Hide, Activate, Deactivate };

// Sends activation events straight to the window with sendEvent, so no window manager is needed
// and each step takes effect before the next one.
void run(CountingWindow& window, Step step) {
  switch (step) {
    case Show: window.show(); break;
    case Hide: window.hide(); break;
    case Activate: {
      QEvent e(QEvent::WindowActivate);
      QApplication::sendEvent(&window, &e);
      break;
    }
    case Deactivate: {
      QEvent e(QEvent::WindowDeactivate);
      QApplication::sendEvent(&window, &e);
      break;
    }
  }
}

struct Case {
  const char* what;
  std::vector<Step> steps;
  int runs;
};

TEST(ShowingWindow, RunsOncePerShowingAndOnEveryReturn) {
  const Case cases[] = {
      {"a showing runs the work itself", {Show}, 1},
      {"the activation that follows a showing is the showing's", {Show, Activate}, 1},
      {"a later activation is a return", {Show, Activate, Activate}, 2},
      {"a showing that raised no activation: leaving and coming back", {Show, Deactivate, Activate}, 2},
      {"each showing runs once", {Show, Activate, Hide, Show, Activate}, 2},
      {"show() on a shown window is no new showing", {Show, Show}, 1},
      {"nothing while hidden", {Show, Hide, Activate, Deactivate, Activate}, 1},
  };
  for (const Case& c : cases) {
    CountingWindow window;
    for (Step step : c.steps) run(window, step);
    EXPECT_EQ(window.runs, c.runs) << c.what;
  }
}

}  // namespace
}  // namespace rvq
