#include "ui/piston/pistonConsole.h"

#include <utility>

#include "ui/consoleLayout.h"

namespace rvq::pistonConsole {

namespace {
Hooks hooks;
}  // namespace

// Until the console window is wired in, the console as designed.
QRect consoleGeometry() {
  if (hooks.console) return hooks.console();
  return QRect(QPoint(0, 0), consoleLayout::kContentSize);
}

QRect railGeometry(int manual) {
  if (hooks.rail) return hooks.rail(manual);
  return consoleLayout::railGeometry(manual);
}

void checkAssigned(int gp) {
  if (hooks.checkAssigned) hooks.checkAssigned(gp);
}

void setHooks(Hooks h) { hooks = std::move(h); }

}  // namespace rvq::pistonConsole
