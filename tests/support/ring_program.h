#pragma once
// The unit-ring emulator program as a child of a JACK test: started until it
// says READY, stopped by closing its input.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>

namespace rvq::test {

// Fails the test unless the program starts and says READY within 10 s.
inline void startRingProgram(QProcess& ring, const QString& program, const QStringList& arguments) {
  ring.setProgram(program);
  ring.setArguments(arguments);
  ring.start();
  ASSERT_TRUE(ring.waitForStarted(5000)) << program.toStdString() << " did not start";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ring.canReadLine() && std::chrono::steady_clock::now() < deadline) ring.waitForReadyRead(100);
  ASSERT_EQ(ring.readLine().trimmed().toStdString(), "READY") << ring.readAllStandardError().toStdString();
}

// Closes the program's input; it ends and prints its last report, which this
// returns. A sanitizer report (a leak included) makes its exit code non-zero.
inline QByteArray stopRingProgram(QProcess& ring) {
  ring.closeWriteChannel();
  if (!ring.waitForFinished(10000)) {
    ring.terminate();
    ring.waitForFinished(5000);
  }
  EXPECT_TRUE(ring.exitStatus() == QProcess::NormalExit && ring.exitCode() == 0)
      << "the ring program did not end cleanly: " << ring.readAllStandardError().toStdString();
  return ring.readAllStandardOutput();
}

}  // namespace rvq::test
