#pragma once
// For the tests that need a JACK server: the fixture's own server, never the
// machine's default one, or a server a test starts for itself. The fixture
// writes its server's name to the file named by RVQ_JACK_SERVER_FILE;
// jackServerRunning() points this process (and so every program it starts) at
// that server, and reports whether it answers. A missing server is a failure
// where a server is required (CI=true, or RVQ_REQUIRE_JACK=1 as `make test`
// sets it), a reason to skip otherwise (skipOrFailWithoutJack).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "support/jack_registry.h"

namespace rvq::test {

// Whether a JACK server that cannot be had fails the run: CI=true, or
// RVQ_REQUIRE_JACK=1 (`make test`, which installs jackd2 itself).
inline bool jackRequired() {
  const char* ci = std::getenv("CI");
  const char* require = std::getenv("RVQ_REQUIRE_JACK");
  return (ci != nullptr && std::string(ci) == "true") || (require != nullptr && std::string(require) == "1");
}

// Ends a JACK test (or its set-up) when its server is missing (`why`): as a
// failure where a server is required, otherwise as a skip of `what`. The
// caller returns right after it.
inline void skipOrFailWithoutJack(const std::string& what, const std::string& why) {
  if (jackRequired()) FAIL() << "a JACK server is required (CI=true or RVQ_REQUIRE_JACK=1) and " << why;
  GTEST_SKIP() << what << " skipped: " << why << " (with CI=true or RVQ_REQUIRE_JACK=1 this is a failure)";
}

// Whether the JACK server `name` answers a client (jack_lsp, at most 5 s);
// `why` says why not.
inline bool jackServerAnswers(const QString& name, std::string& why) {
  QProcess lsp;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("JACK_DEFAULT_SERVER", name);
  env.insert("JACK_NO_START_SERVER", "1");
  lsp.setProcessEnvironment(env);
  lsp.start("timeout", {"5", "jack_lsp"});
  if (!lsp.waitForStarted(5000)) {
    why = "jack_lsp could not be started (package jackd2)";
    return false;
  }
  lsp.waitForFinished(8000);
  if (lsp.exitStatus() == QProcess::NormalExit && lsp.exitCode() == 0) return true;
  why = "the JACK server " + name.toStdString() +
        " does not answer (jack_lsp: " + QString::fromLocal8Bit(lsp.readAllStandardError()).trimmed().toStdString() +
        ")";
  return false;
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
  return jackServerAnswers(QString::fromLocal8Bit(name), why);
}

// A JACK server of a test's own, for a test that stops it: jackd with
// `arguments` (which give it its unique name), ready once it answers on
// `name`. stop() and the destructor end this server and no other; it also
// ends when this process does.
class OwnJackServer {
 public:
  OwnJackServer() = default;
  OwnJackServer(const OwnJackServer&) = delete;
  OwnJackServer& operator=(const OwnJackServer&) = delete;
  ~OwnJackServer() {
    stop();
    if (!log_.isEmpty()) QFile::remove(log_);
  }

  // False, with `why` (and what jackd said), when jackd cannot be started or
  // does not answer within 30 s: a loaded machine (two cores, sanitizers,
  // other servers) can take many seconds. The server is then stopped.
  bool start(const QString& name, const QStringList& arguments, std::string& why) {
    // A full registry keeps any new server from starting; free the places of
    // dead servers first.
    for (const std::string& server : freeDeadJackServerPlaces())
      std::cout << "JACK registry: freed the place of the server " << server << ", whose process is gone\n";
    jackd_.setProgram("jackd");
    // A user without realtime rights (not root, no RLIMIT_RTPRIO, as
    // Ubuntu's users outside the group audio): the server runs without
    // realtime, as she would start it, or each client says "JackClient::
    // AcquireSelfRealTime error" and the tool shows it as a MIDI error.
    rlimit realtime{};
    const bool mayUseRealtime = geteuid() == 0 || (getrlimit(RLIMIT_RTPRIO, &realtime) == 0 && realtime.rlim_cur > 0);
    jackd_.setArguments(mayUseRealtime ? arguments : QStringList{"--no-realtime"} + arguments);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("JACK_NO_START_SERVER", "1");
    jackd_.setProcessEnvironment(env);
    jackd_.setStandardInputFile(QProcess::nullDevice());
    // To a file, not a pipe: nothing here reads a pipe while a test runs,
    // and a full pipe would hold the server up.
    log_ = QDir::temp().filePath(name + ".jackd.log");
    jackd_.setProcessChannelMode(QProcess::MergedChannels);
    jackd_.setStandardOutputFile(log_, QIODevice::Truncate);
    // The server dies with this process however it ends (a crash, a kill):
    // a server left behind holds on to the machine's JACK state.
    const pid_t parent = getpid();
    jackd_.setChildProcessModifier([parent] {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);  // the parent died before the line above
    });
    jackd_.start();
    why = "jackd could not be started (package jackd2)";
    if (jackd_.waitForStarted(5000)) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      std::string notYet;
      while (std::chrono::steady_clock::now() < deadline) {
        if (jackServerAnswers(name, notYet)) return true;
        if (jackd_.waitForFinished(200)) break;
      }
      why = jackd_.state() == QProcess::NotRunning ? "jackd ended" : "jackd did not answer within 30 s";
      why += " (" + notYet + "); jackd said: " + said();
    }
    stop();
    return false;
  }

  // A loaded machine can take seconds to stop it; it is killed only after 15 s.
  void stop() {
    if (jackd_.state() == QProcess::NotRunning) return;
    jackd_.terminate();
    if (!jackd_.waitForFinished(15000)) {
      jackd_.kill();
      jackd_.waitForFinished(2000);
    }
  }

 private:
  // The last lines jackd wrote, without its banner.
  std::string said() const {
    QFile file(log_);
    if (!file.open(QIODevice::ReadOnly)) return "(nothing)";
    QStringList lines;
    for (const QString& line : QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
      if (line.startsWith("jackdmp ") || line.startsWith("Copyright ") || line.contains("WARRANTY") ||
          line.contains("free software") || line.contains("under certain conditions"))
        continue;
      lines << line;
    }
    return lines.mid(std::max<qsizetype>(0, lines.size() - 5)).join(" | ").toStdString();
  }

  QProcess jackd_;
  QString log_;
};

}  // namespace rvq::test
