#pragma once
// The console window: one row per manual (keyboard picture, caption, piston
// rail with 20 piston buttons), the start banner, the toolbar and menu bar,
// and the 100 ms timer that drives the operation sequencer.
//
// Positions are in the coordinates of the content area (below the menu bar
// and toolbar), as ui/consoleLayout.h designs them; Left/Top/Width/Height
// give that area on the screen, which is what the windows that place
// themselves over the console use.
#include <QMainWindow>
#include <QRect>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "model/records.h"
#include "ui/consoleControls.h"
#include "ui/consoleLayout.h"

class QLabel;
class QTimer;
class QToolBar;
class QAction;

namespace rvq {

class frmMain : public QMainWindow {
  Q_OBJECT
 public:
  frmMain();
  ~frmMain() override;

  // First placement, before the first showing: the whole frame on the
  // screen's free area, centred; on a screen too short for it, the top of
  // the frame (the title bar) at the top of that area.
  void placeFirst();

  // The content area on the screen.
  QRect contentGeometry() const;
  int Left() const { return contentGeometry().left(); }
  int Top() const { return contentGeometry().top(); }
  int Width() const { return consoleLayout::kContentSize.width(); }
  int Height() const { return consoleLayout::kContentSize.height(); }

  // Controls; positions relative to their parent (the content area, a rail
  // or the banner).
  QWidget* content = nullptr;
  std::array<picKeyboardControl*, kManuals> picKeyboard{};
  std::array<lblKeyboardsControl*, kManuals> lblKeyboards{};
  std::array<recPistonsControl*, kManuals> recPistons{};
  std::array<cmdPistonControl*, kPistonCount> cmdPiston{};  // child of recPistons[n / 20]
  QTimer* Timer1 = nullptr;
  roundRectangleControl* shaInstructions = nullptr;
  QLabel* lblInstructions = nullptr;  // child of shaInstructions
  QToolBar* tbrMain1 = nullptr;

  // Handlers.
  void recPistons_Paint(recPistonsControl& rail, QPainter& g);
  bool cmdPiston_MouseDown(cmdPistonControl& button, int x, int y);
  void Timer1_Action();
  bool picKeyboard_MouseDown(picKeyboardControl& picture, int x, int y);
  void tbrMain1_Action(QAction* item);
  void AddMenuHandlers();
  void Event_Open();
  void Event_Close();
  bool Event_KeyDown(const QString& key);
  bool _mnuLoadOrgan_Action();
  bool _mnuLoadFile_Action();
  bool _mnuSave_Action();
  bool _mnuWrite_Action();
  bool _mnuMidiSetup_Action();
  bool _mnuViewDocs_Action();
  bool _mnuAbout_Action();

  // Commands.
  void loadOrgan();
  void loadFile();
  void saveFile();
  void midiSetup();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Layout();
  void CreateControls();
  void createRow(int m);
  void createBanner();

  bool closing_ = false;
  // Where the frame's top-left goes when the window first shows.
  std::optional<QPoint> firstFramePosition_;
};

// The console window, created (and shown, and opened) on the first call.
// The instance is stored before its open handler runs, so code called from
// that handler gets the same window.
frmMain* theFrmMain();
bool frmMainExists();
// The console window when there is one, without making it.
frmMain* frmMainIfAny();

// Rows and buttons.
void showManuals();
void createControls(int manual, bool flag);
void checkAssigned(int gp);

// The start window's action text `txtAction` ("New", "Load"), read and
// cleared by the console's open handler. The start window installs its own
// storage; until then the text lives here.
std::string startAction();
void setStartAction(const std::string& text);
void setStartActionStorage(std::function<std::string()> get, std::function<void(const std::string&)> set);

// What the console takes from the application shell. Install it before
// the console window is created.
struct ConsoleShell {
  // Builds the toolbar `tbrMain1` with its items (each QAction named after
  // its item). Without it the toolbar stays empty.
  std::function<QToolBar*(QWidget* parent)> makeToolbar;
  // Shows the About box.
  std::function<void()> showAbout;
  // Opens the online manual; without it the built-in manual address is opened.
  std::function<void()> openManual;
};
void setConsoleShell(ConsoleShell shell);

// How the console ends the run; tests replace it. Default: leave the event loop with the code.
void setQuitFunction(std::function<void(int exitCode)> quit);

// Tests only: ends the console window so the next theFrmMain() makes a new one.
void releaseFrmMainForTests();

}  // namespace rvq
