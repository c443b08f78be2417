#pragma once
// A HOME of the test's own while the object lives, so the preferences file it
// reads and writes is its own: other test programs run at the same time.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace rvq::test {

class PrivateHome {
 public:
  PrivateHome() : oldHome_(qgetenv("HOME")), hadHome_(qEnvironmentVariableIsSet("HOME")) {
    if (dir_.isValid()) qputenv("HOME", dir_.path().toLocal8Bit());
  }
  ~PrivateHome() {
    if (hadHome_) qputenv("HOME", oldHome_);
    else qunsetenv("HOME");
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

  bool isValid() const { return dir_.isValid(); }
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  QByteArray oldHome_;
  bool hadHome_;
};

}  // namespace rvq::test
