#pragma once
// For the tests that need a JACK server: the fixture's own server, never the
// machine's default one. The fixture writes its server's name to the file named
// by RVQ_JACK_SERVER_FILE; jackServerRunning() points this process (and so every
// program it starts) at that server, and reports whether it answers. A missing
// server is a failure with CI=true, a reason to skip otherwise.
#include <QFile>
#include <QProcess>
#include <QString>

#include <cstdlib>
#include <string>

namespace rvq::test {

inline bool inCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

inline bool jackServerRunning(std::string& why) {
  const char* nameFile = std::getenv("RVQ_JACK_SERVER_FILE");
  if (nameFile == nullptr || *nameFile == '\0') {
    why = "RVQ_JACK_SERVER_FILE is not set (run the JACK tests through ctest, which starts their server)";
    return false;
  }
  QFile file(QString::fromLocal8Bit(nameFile));
  if (!file.open(QIODevice::ReadOnly)) {
    why = "the test fixture started no JACK server (" + std::string(nameFile) + " is missing)";
    return false;
  }
  const QByteArray name = file.readLine().trimmed();
  if (name.isEmpty()) {
    why = "the JACK server's name is empty in " + std::string(nameFile);
    return false;
  }
  setenv("JACK_DEFAULT_SERVER", name.constData(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);

  QProcess lsp;
  lsp.start("timeout", {"5", "jack_lsp"});
  if (!lsp.waitForStarted(5000)) {
    why = "jack_lsp could not be started (package jackd2)";
    return false;
  }
  lsp.waitForFinished(8000);
  if (lsp.exitStatus() == QProcess::NormalExit && lsp.exitCode() == 0) return true;
  why = "the JACK server " + name.toStdString() + " does not answer (jack_lsp: " +
        QString::fromLocal8Bit(lsp.readAllStandardError()).trimmed().toStdString() + ")";
  return false;
}

}  // namespace rvq::test
