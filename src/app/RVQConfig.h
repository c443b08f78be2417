#pragma once
// The application object and the start-up of a run: the application object
// with its menu bar first, then the start window, then the event loop. The
// windows decide when the run ends (the console's close, or Exit in the start
// window).
#include <QApplication>

#include "model/version.h"

namespace rvq {

class RVQConfig : public QApplication {
  Q_OBJECT
 public:
  // Creates the menu bar (theMnuMain()) before any window exists and connects
  // its menu updates to Event_EnableMenuItems.
  RVQConfig(int& argc, char** argv);

  // The built application's version numbers.
  static constexpr int majorVersion() { return kVersionMajor; }
  static constexpr int minorVersion() { return kVersionMinor; }
  static constexpr int revisionVersion() { return kVersionRevision; }

  // The menu-update handler: enables the menu bar and mnuLoadOrgan, nothing else.
  static void Event_EnableMenuItems();
};

// The registered application object, or nullptr outside a run of the tool
// (tests run under a plain QApplication).
RVQConfig* App();

// Start-up steps, run once after the application object exists and before
// the event loop: ignores SIGXFSZ; installs the window side of the protocol,
// the MIDI transport, the dispatcher as the receive pump's handler and the
// console's toolbar and About box (the one place that wires the layers
// together); then opens the start window (MakeDefaultView).
void Startup();
void MakeDefaultView();

// The whole run: application object, Startup, event loop, release. Returns
// the exit status of the process.
int Main(int& argc, char** argv);

}  // namespace rvq
