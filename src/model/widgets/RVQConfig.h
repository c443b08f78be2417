#pragma once
// The application object: one for the run, created before any window.
#include <QApplication>

namespace rvq {

class RVQConfig : public QApplication {
  Q_OBJECT
 public:
  RVQConfig(int& argc, char** argv);

  int majorVersion() const { return RVQ_VERSION_MAJOR; }
  int minorVersion() const { return RVQ_VERSION_MINOR; }
  int revisionVersion() const { return RVQ_VERSION_PATCH; }

  // The menu-update handler: enables the menu bar and mnuLoadOrgan, nothing else.
  static void Event_EnableMenuItems();
};

// The registered application object, or nullptr outside a run of the tool
// (tests run under a plain QApplication).
RVQConfig* App();

// "major.minor.revision" of the built application.
QString versionText();

}  // namespace rvq
