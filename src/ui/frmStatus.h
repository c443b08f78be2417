#pragma once
// The floating progress window: one text field and a Close button. The
// operations title it, write into it, show and hide it. Close only hides it;
// the close box ends it, and the next use makes a new, empty one. Every time
// it is shown or brought to the front it places itself over the console.
#include <QPointer>
#include <QWidget>
#include <string>

#include "model/widgets/windowShowing.h"

class QPlainTextEdit;
class QPushButton;

namespace rvq {

class frmStatus : public ShowingWindow<QWidget> {
  Q_OBJECT
 public:
  static constexpr int kWidth = 395;
  static constexpr int kHeight = 186;

  explicit frmStatus(QWidget* parent = nullptr);

  QPlainTextEdit* txtStatus = nullptr;
  QPushButton* cmdClose = nullptr;

  // The text of txtStatus; setting it moves the insertion point to the end,
  // so the newest line stays in view.
  std::string text() const;
  void setText(const std::string& text);

  void cmdClose_Action();
  void Event_Close();
  void Event_Activate() override;
  void cmdClose_Click_event();
  void Form_Unload_event(int unused);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Layout();
  void CreateControls();
  void CreateControls0();
};

// The status window, created and shown when none exists (first use, or the
// first use after the user closed it with its close box).
frmStatus* theFrmStatus();
// True while a status window exists; asks nothing of it.
bool frmStatusExists();
// Tests only: ends the status window without running its close handling.
void releaseFrmStatusForTests();

}  // namespace rvq
