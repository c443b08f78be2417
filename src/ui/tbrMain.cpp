/*
 * Builds the console toolbar: the constructor adds seven actions in display order, five command
 * buttons and two separators, through two helpers. Each helper names the action, parents it to the
 * toolbar, appends it and returns it so the constructor can store it in the matching public
 * member.
 */
#include "ui/tbrMain.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>

#include "model/widgets/pictures.h"

namespace rvq {

tbrMain::tbrMain(QWidget* parent) : QToolBar(parent) {
  setObjectName("tbrMain1");
  tbrLoadFIle = addButton("tbrLoadFIle", "Open File", documentopen());
  tbrSaveFile = addButton("tbrSaveFile", "Save File", mediafloppy());
  ToolItem1 = addSeparatorItem("ToolItem1");
  tbrLoadOrgan = addButton("tbrLoadOrgan", "Load from RVQ", systemsearch());
  tbrWriteOrgan = addButton("tbrWriteOrgan", "Write to RVQ", viewrefresh());
  ToolItem2 = addSeparatorItem("ToolItem2");
  tbrMidiSetup = addButton("tbrMidiSetup", "MIDI Setup", preferencessystem());
}

// The action is parented to the toolbar, which frees it.
QAction* tbrMain::addButton(const char* name, const QString& caption, const QPixmap* icon) {
  auto* item = new QAction(caption, this);
  item->setObjectName(name);
  item->setEnabled(true);
  // A missing icon file leaves the caption alone.
  if (icon) item->setIcon(QIcon(*icon));
  addAction(item);
  return item;
}

// The "Untitled" caption is only a placeholder, because a separator action draws as a divider.
QAction* tbrMain::addSeparatorItem(const char* name) {
  auto* item = new QAction("Untitled", this);
  item->setObjectName(name);
  item->setSeparator(true);
  item->setEnabled(true);
  addAction(item);
  return item;
}

}  // namespace rvq
