#pragma once
// The tool's dialogs belong to the console window: the window manager keeps a
// window that is transient for the console above it and minimises and
// restores the two together, so a modal dialog never ends up out of reach
// while the console waits on it.
class QWidget;

namespace rvq {

// The console registers itself when it is made and leaves when it ends.
void setConsoleWindow(QWidget* console);

// Makes `window` transient for the console, or for the window in front (the
// start window) while there is no console yet. Call it as the window shows.
void keepWithConsole(QWidget* window);

}  // namespace rvq
