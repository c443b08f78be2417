/*
 * Holds the console in a guarded pointer, which becomes null when the console is destroyed, and
 * makes other windows transient for it; a window with no native handle yet is left alone.
 */
#include "model/widgets/consoleOwner.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace rvq {
namespace {

QPointer<QWidget>& console() {
  static QPointer<QWidget> window;
  return window;
}

}  // namespace

void setConsoleWindow(QWidget* window) { console() = window; }

void keepWithConsole(QWidget* window) {
  QWidget* owner = console() ? console().data() : QApplication::activeWindow();
  if (!owner || owner == window || !window->windowHandle() || !owner->windowHandle()) return;
  window->windowHandle()->setTransientParent(owner->windowHandle());
}

}  // namespace rvq
