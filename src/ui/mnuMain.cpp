/*
 * Builds the one menu bar, with File, Options and Help menus, and names every menu and item so
 * that findMenu and findEntry can locate it. Each item except Quit looks up its handler by name
 * only when triggered, so handlers added later with AddMenuHandlers work without reconnecting. A
 * file-static pointer holds the instance, and the destructor clears it, so theMnuMain builds a new
 * bar after the old one is destroyed. controlControls maps the indices 0 to 3 onto the four File
 * items to enable or disable them.
 */
#include "ui/mnuMain.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

namespace rvq {

namespace {
mnuMain* instance = nullptr;
}

mnuMain::mnuMain() : QMenuBar(nullptr) {
  setObjectName("mnuMain");
  addFileMenu();
  addOptionsMenu();
  addHelpMenu();
}

mnuMain::~mnuMain() {
  if (instance == this) instance = nullptr;
}

QMenu* mnuMain::addTopMenu(const char* name, const QString& caption) {
  auto* menu = new QMenu(caption, this);
  menu->setObjectName(name);
  // Giving the menu's action the same name lets findEntry find top-level menus as well as items.
  menu->menuAction()->setObjectName(name);
  addMenu(menu);
  // Opening any of the menus re-emits menuUpdate, so listeners can refresh item states just before
  // they show.
  connect(menu, &QMenu::aboutToShow, this, &mnuMain::menuUpdate);
  return menu;
}

QAction* mnuMain::addItem(const char* menuName, const char* name, const QString& caption, const QKeySequence& key,
                          bool quitItem) {
  // addTopMenu must already have added a menu with this name, or findMenu returns nullptr.
  QMenu* menu = findMenu(menuName);
  auto* item = new QAction(caption, menu);
  item->setObjectName(name);
  item->setEnabled(true);
  if (!key.isEmpty()) {
    item->setShortcut(key);
    // The bar is shared by the console and the status window; a modal
    // dialog still blocks these shortcuts.
    item->setShortcutContext(Qt::ApplicationShortcut);
  }
  // The name is copied into the lambda; the handler is found at trigger time, not at connect time.
  const QString itemName = name;
  if (quitItem) {
    item->setMenuRole(QAction::QuitRole);
    connect(item, &QAction::triggered, this, [this] {
      // QApplication::quit() would first ask every window to close, and the
      // start window refuses; the run ends here with code 0.
      if (quit_) quit_();
      else QCoreApplication::exit(0);
    });
  } else {
    connect(item, &QAction::triggered, this, [this, itemName] {
      auto it = handlers_.find(itemName);
      // An item with no registered handler, or an empty one, does nothing when triggered.
      if (it != handlers_.end() && it->second) it->second();
    });
  }
  menu->addAction(item);
  return item;
}

void mnuMain::addFileMenu() {
  addTopMenu("FileMenu", "&File");
  addItem("FileMenu", "mnuLoadFile", "&Open Program Data File", QKeySequence("Ctrl+O"));
  addItem("FileMenu", "mnuSave", "&Save Program Data File", QKeySequence("Ctrl+S"));
  addItem("FileMenu", "mnuLoadOrgan", "&Load Program Data From RVQ", QKeySequence("Ctrl+L"));
  addItem("FileMenu", "mnuWrite", "&Write Program Data to RVQ", QKeySequence("Ctrl+W"));
  addItem("FileMenu", "FileQuit", "&Quit", QKeySequence("Ctrl+Q"), true);
}

void mnuMain::addOptionsMenu() {
  addTopMenu("mnuOptions", "&Options");
  addItem("mnuOptions", "mnuMidiSetup", "&MIDI I/O Setup", QKeySequence());
}

void mnuMain::addHelpMenu() {
  // The Help menu's object name is "EditMenu", and lookups must use that name.
  addTopMenu("EditMenu", "&Help");
  addItem("EditMenu", "mnuViewDocs", "View On-line Docs", QKeySequence());
  addItem("EditMenu", "mnuAbout", "&About RVQConfig", QKeySequence());
}

QMenu* mnuMain::findMenu(const QString& name) const {
  for (QAction* top : actions()) {
    if (top->menu() && top->menu()->objectName() == name) return top->menu();
  }
  return nullptr;
}

QAction* mnuMain::findEntry(const QString& name) const {
  for (QAction* top : actions()) {
    // Top-level actions are checked before their items, so a menu wins over an item with the same
    // name.
    if (top->objectName() == name) return top;
    if (!top->menu()) continue;
    for (QAction* item : top->menu()->actions()) {
      if (item->objectName() == name) return item;
    }
  }
  return nullptr;
}

void mnuMain::AddMenuHandlers(const std::vector<std::pair<QString, Handler>>& handlers) {
  // An empty handler unregisters the item's command.
  for (const auto& [name, handler] : handlers) {
    if (handler) handlers_[name] = handler;
    else handlers_.erase(name);
  }
}

mnuMain* theMnuMain() {
  if (!instance) instance = new mnuMain();
  return instance;
}

void releaseMnuMain() {
  // A bar with a parent is deleted by that parent; the destructor then clears the instance pointer
  // either way.
  if (instance && !instance->parent()) delete instance;
}

QAction* mnuLoadFile() { return theMnuMain()->findEntry("mnuLoadFile"); }
QAction* mnuSave() { return theMnuMain()->findEntry("mnuSave"); }
QAction* mnuLoadOrgan() { return theMnuMain()->findEntry("mnuLoadOrgan"); }
QAction* mnuWrite() { return theMnuMain()->findEntry("mnuWrite"); }

void controlControls(int index, bool flag) {
  QAction* item = nullptr;
  switch (index) {
    case 0: item = mnuLoadFile(); break;
    case 1: item = mnuSave(); break;
    case 2: item = mnuLoadOrgan(); break;
    case 3: item = mnuWrite(); break;
    default: return;
  }
  // The lookup can yield nullptr, for example if an item's name was never added; then nothing
  // changes.
  if (item) item->setEnabled(flag);
}

void activateToolbarFunctions() {
  for (int i = 0; i <= 3; ++i) controlControls(i, true);
}

}  // namespace rvq
