#pragma once
// What the piston dialog needs of the console window: where its content area
// is, where the piston rail of a manual is, and refreshing one piston button.
// Tests may replace any of the three; an empty function restores the console.
#include <QRect>
#include <functional>

namespace rvq::pistonConsole {

// The console's content area in screen coordinates.
QRect consoleGeometry();
// The rail recPistons(manual), relative to the console's content area.
QRect railGeometry(int manual);
// checkAssigned(gp) of the console.
void checkAssigned(int gp);

struct Hooks {
  std::function<QRect()> console;
  std::function<QRect(int)> rail;
  std::function<void(int)> checkAssigned;
};
void setHooks(Hooks hooks);

}  // namespace rvq::pistonConsole
