// Opening a configuration file as the user does: Ctrl+O in the console, the
// real file dialog and status window.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <random>
#include <string>

#include "protocol/configFile.h"
#include "shell_fixture.h"
#include "support/snapshot.h"
#include "ui/qtUiSeam.h"

namespace rvq::test {
namespace {

// Drives the console's Ctrl+O path against the real file dialog and status window. A polling timer
// waits for the dialog to settle, types the path and accepts it; the fixture then ticks the
// shell's timer. The test loads a good three-manual file, then a random-byte file, and checks that
// the refused file leaves keyboards, piston records, shown rows and tooltips as they were. Returns
// the first visible top-level file dialog, or null.
QFileDialog* shownFileDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

// Types `path` into the next file dialog once it has settled (active, its
// name box focused), and accepts. A dialog that does not settle is rejected
// so that the test fails instead of hanging.
void answerNextFileDialog(const QString& path, bool& answered) {
  // Reset first, so a true left from an earlier call cannot pass the caller's check.
  answered = false;
  auto* poll = new QTimer(qApp);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The timer is the connection's context, so the slot goes away with it; the caller checks
  // `answered` right after the key press, so the dialog must run inside that press.
  QObject::connect(poll, &QTimer::timeout, poll, [=, &answered] {
    QFileDialog* d = shownFileDialog();
    auto* name = d ? d->findChild<QLineEdit*>("fileNameEdit") : nullptr;
    const bool settled = name != nullptr && d->isActiveWindow() && name->hasFocus();
    // Not settled and before the 20-second deadline: wait for the next 10 ms tick.
    if (!settled && std::chrono::steady_clock::now() < deadline) return;
    poll->stop();
    poll->deleteLater();
    if (!settled) {
      if (d) d->reject();
      return;
    }
    name->setText(path);
    // True only if the dialog reports exactly this path as selected; anything else rejects, so the
    // caller's assertion fails instead of opening a wrong file.
    answered = d->selectedFiles() == QStringList{path};
    if (answered) QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
    else d->reject();
  });
  poll->start(10);
}

class ShellFileOpenTest : public ShellTest {
 protected:
  void TearDown() override {
    // Puts the fake seam back before teardown, since `seam` is a member destroyed with the
    // fixture.
    setUi(&fakeUi);
    ShellTest::TearDown();
  }

  // Ctrl+O in the console, `file` chosen in the dialog, then ticks.
  void openWithCtrlO(frmMain* console, const QString& file) {
    bool answered = false;
    answerNextFileDialog(file, answered);
    console->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(console));
    QTest::keyClick(console, Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(answered) << "the file dialog did not take " << file.toStdString();
    // Three ticks of the shell's timer follow before the caller reads the status text.
    for (int i = 0; i < 3; ++i) Timer1_Action();
  }

  static std::vector<bool> rowsShown(frmMain* console) {
    std::vector<bool> shown;
    for (auto* rail : console->recPistons) shown.push_back(!rail->isHidden());
    return shown;
  }

  QtUiSeam seam;
  QTemporaryDir dir;
};

TEST_F(ShellFileOpenTest, RefusedFileLeavesTheConsoleAsItWas) {
  ASSERT_TRUE(dir.isValid());
  frmMain* console = openConsole();
  console->show();
  setUi(&seam);

  // A good three-manual file with a piston that has a function.
  pistonArray[3].setFunctionGroup(7);
  pistonArray[3].setMidiChannel(2);
  pistonArray[3].setProgramNumber(10);
  numKeyboards = 3;
  const QString good = QDir(dir.path()).filePath("good.rvq");
  const QString photo = QDir(dir.path()).filePath("photo.png");
  {
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(composeConfigFileText()));
    QFile p(photo);
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
    std::mt19937 random(7);
    QByteArray bytes(1 << 20, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    bytes.replace(0, 4, "\x89PNG");
    p.write(bytes);
  }
  numKeyboards = 0;
  pistonArray[3] = pistonInfo{};

  openWithCtrlO(console, good);
  EXPECT_EQ(theFrmStatus()->text(), "RVQ configuration data loaded from file: good.rvq");
  ASSERT_EQ(numKeyboards, 3);
  EXPECT_EQ(rowsShown(console), (std::vector<bool>{true, true, true, false, false}));
  EXPECT_EQ(pistonArray[3].functionGroup(), 7);
  const QString helpTag = console->cmdPiston[3]->toolTip();
  EXPECT_FALSE(helpTag.isEmpty());
  const auto records = allManualsSnapshot();

  openWithCtrlO(console, photo);
  EXPECT_EQ(theFrmStatus()->text(), std::string(kInvalidFileText) +
                                        "\nphoto.png: line 1, character 1: byte 89 is not a hex digit. " +
                                        kNothingLoadedText);
  EXPECT_TRUE(theFrmStatus()->isVisible());
  EXPECT_EQ(numKeyboards, 3);
  EXPECT_EQ(allManualsSnapshot(), records);
  EXPECT_EQ(rowsShown(console), (std::vector<bool>{true, true, true, false, false}));
  EXPECT_EQ(console->cmdPiston[3]->toolTip(), helpTag);
  // Twenty-five more ticks check that no later success text replaces the refusal.
  for (int i = 0; i < 25; ++i) Timer1_Action();
  EXPECT_EQ(theFrmStatus()->text().rfind(kInvalidFileText, 0), 0u) << "no success text follows";
  EXPECT_EQ(rowsShown(console), (std::vector<bool>{true, true, true, false, false}));
}

}  // namespace
}  // namespace rvq::test
