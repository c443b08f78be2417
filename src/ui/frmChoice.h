#pragma once
// The start window: credits for three seconds, then the two choices and
// Exit. It is hidden after the choice, never closed, so it also carries the
// hidden list `midiOutQueue` that mirrors the transmit queue for the run.
#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

#include "model/widgets/roundedPanel.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

namespace rvq {

// A rounded rectangle that reports a press anywhere on it, its label
// included: the choice is made when the mouse button goes down.
class ChoicePanel : public RoundedPanel {
  Q_OBJECT
 public:
  explicit ChoicePanel(QWidget* parent);
  std::function<bool(int x, int y)> mouseDown;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

class frmChoice : public QWidget {
  Q_OBJECT
 public:
  frmChoice();
  ~frmChoice() override;

  static constexpr int kWidth = 499;
  static constexpr int kHeight = 264;

  // "New" or "Load" after a choice; the console's open handler reads and clears it.
  QString txtAction;

  QPushButton* cmdExit = nullptr;
  QListWidget* midiOutQueue = nullptr;
  ChoicePanel* shpWizard = nullptr;
  QLabel* lblWizard = nullptr;  // child of shpWizard
  QLabel* lblCredits = nullptr;
  QLabel* lblNotice = nullptr;
  QTimer* splashTimer = nullptr;
  ChoicePanel* shpLoad = nullptr;
  QLabel* lblLoad = nullptr;  // child of shpLoad

  // Handlers and their workers.
  void cmdExit_Action();
  bool shpWizard_MouseDown(int x, int y);
  void splashTimer_Action();
  bool shpLoad_MouseDown(int x, int y);
  void Event_Open();
  void cmdExit_Click_event();
  void Form_Load_event();
  void lblLoad_Click_event();
  void lblWizard_Click_event();

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The user cannot close the start window; it is only ever hidden.
  void closeEvent(QCloseEvent* event) override;

 private:
  void Layout();
  void CreateControls();
  void CreateControls0();
  void choose(const char* action);
  void mirrorQueue();
};

// The single start window; the first call creates it, runs its open handler
// and shows it. Later calls return the same window, also while it is hidden.
frmChoice* theFrmChoice();
bool frmChoiceExists();
// End of the run (and tests): destroys the start window.
void releaseFrmChoice();

// How Exit ends the run; tests replace it. Default: leave the event loop with the code.
void setExitFunction(std::function<void(int exitCode)> exit);

}  // namespace rvq
