#pragma once
// The console window's toolbar: five commands and two separators. Each item
// is a QAction named after its item; the console dispatches clicks by name.
#include <QToolBar>

class QAction;

namespace rvq {

class tbrMain : public QToolBar {
  Q_OBJECT
 public:
  explicit tbrMain(QWidget* parent = nullptr);

  // The items in display order; the toolbar owns them.
  QAction* tbrLoadFIle = nullptr;  // the capital I is part of the name
  QAction* tbrSaveFile = nullptr;
  QAction* ToolItem1 = nullptr;
  QAction* tbrLoadOrgan = nullptr;
  QAction* tbrWriteOrgan = nullptr;
  QAction* ToolItem2 = nullptr;
  QAction* tbrMidiSetup = nullptr;

 private:
  QAction* addButton(const char* name, const QString& caption, const QPixmap* icon);
  QAction* addSeparatorItem(const char* name);
};

}  // namespace rvq
