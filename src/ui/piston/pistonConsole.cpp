#include "ui/piston/pistonConsole.h"

#include <array>

#include "model/unitConstants.h"

namespace rvq::pistonConsole {

namespace {
Hooks hooks;

// The console as designed, used until its window is wired in.
constexpr int kConsoleWidth = 855;
constexpr int kConsoleHeight = 611;
constexpr std::array<QRect, kManuals> kRails{QRect(137, 113, 683, 37), QRect(137, 225, 683, 37),
                                             QRect(135, 333, 683, 37), QRect(135, 442, 683, 37),
                                             QRect(137, 545, 683, 37)};
}  // namespace

QRect consoleGeometry() {
  if (hooks.console) return hooks.console();
  return QRect(0, 0, kConsoleWidth, kConsoleHeight);
}

QRect railGeometry(int manual) {
  if (hooks.rail) return hooks.rail(manual);
  if (manual < 0 || manual >= static_cast<int>(kRails.size())) return QRect();
  return kRails[static_cast<std::size_t>(manual)];
}

void checkAssigned(int gp) {
  if (hooks.checkAssigned) hooks.checkAssigned(gp);
}

void setHooks(Hooks h) { hooks = std::move(h); }

}  // namespace rvq::pistonConsole
