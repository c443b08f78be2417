#pragma once
// The single menu bar: File, Options and Help. One instance serves as the
// application's menu bar and as the console window's; every entry is reached
// by its object name.
#include <QMenuBar>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace rvq {

class mnuMain : public QMenuBar {
  Q_OBJECT
 public:
  mnuMain();
  ~mnuMain() override;

  // Finds a menu or item anywhere in the bar by its name; nullptr when none.
  QAction* findEntry(const QString& name) const;
  QMenu* findMenu(const QString& name) const;

  // Connects handlers to items by name; an empty handler removes the
  // item's. Before this, items run nothing (only Quit, which belongs to the
  // framework).
  using Handler = std::function<bool()>;
  void AddMenuHandlers(const std::vector<std::pair<QString, Handler>>& handlers);
  bool hasHandler(const QString& name) const { return handlers_.count(name) != 0; }

  // What Quit does; by default it ends the run with exit code 0 at once,
  // as Exit in the start window does.
  void setQuitHandler(std::function<void()> quit) { quit_ = std::move(quit); }

  // Tests only: forgets every handler, as before the console window existed.
  void removeMenuHandlersForTests() {
    handlers_.clear();
    quit_ = nullptr;
  }

 signals:
  // Emitted when any of the three menus is about to show: the menu update.
  void menuUpdate();

 private:
  void addFileMenu();
  void addOptionsMenu();
  void addHelpMenu();
  QMenu* addTopMenu(const char* name, const QString& caption);
  QAction* addItem(const char* menuName, const char* name, const QString& caption, const QKeySequence& key,
                   bool quitItem = false);

  std::map<QString, Handler> handlers_;
  std::function<void()> quit_;
};

// The single instance, created on first call. When the instance has been
// destroyed (its window went), the next call makes a new one.
mnuMain* theMnuMain();
// End of the run: destroys the instance unless a window owns it.
void releaseMnuMain();

// Application-level lookups by name; looked up afresh at every call.
QAction* mnuLoadFile();
QAction* mnuSave();
QAction* mnuLoadOrgan();
QAction* mnuWrite();

// Sets the enabled state of item 0 mnuLoadFile, 1 mnuSave, 2 mnuLoadOrgan or
// 3 mnuWrite; any other index changes nothing.
void controlControls(int index, bool flag);
// Enables the four File items; the toolbar is not touched.
void activateToolbarFunctions();

}  // namespace rvq
