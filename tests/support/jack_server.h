#pragma once
// For the tests that need a running JACK server: whether one answers, and
// whether a missing one is a failure (CI=true) rather than a reason to skip.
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
  QProcess lsp;
  lsp.start("timeout", {"5", "jack_lsp"});
  if (!lsp.waitForStarted(5000)) {
    why = "jack_lsp could not be started (package jackd2)";
    return false;
  }
  lsp.waitForFinished(8000);
  if (lsp.exitStatus() == QProcess::NormalExit && lsp.exitCode() == 0) return true;
  why = "no JACK server answers (jack_lsp: " + QString::fromLocal8Bit(lsp.readAllStandardError()).trimmed().toStdString() +
        ")";
  return false;
}

}  // namespace rvq::test
