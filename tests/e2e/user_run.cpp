// The whole tool as a user drives it, over a real JACK MIDI bus.
//
// The test (the orchestrator) starts a ring of emulated units (rvq_jack_unit_ring, its
// own JACK ports) and then runs the tool's own start-up, rvq::Main, in child
// processes of this same program, one per user session, each with a private
// HOME and XDG_CONFIG_HOME. Inside a session a script acts as the user on the
// real windows, offscreen: it clicks the start window's choice, picks the
// ring's ports in the MIDI device dialog, edits in the piston and division
// dialogs, presses toolbar buttons and quits from the File menu. It drives the
// console's 100 ms tick itself (Timer1 is stopped): one Timer1_Action per
// period against a real-time clock, with a deadline for every wait.
//
// Needs a JACK server (the ctest fixture starts one, dummy driver). Without
// one the tests skip, unless a server is required (CI=true, RVQ_REQUIRE_JACK=1),
// where that is a failure.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "midi/widgets/frmMIDISetup.h"
#include "protocol/initApp.h"
#include "model/modMcuGlobals.h"
#include "model/trace.h"
#include "app/RVQConfig.h"
#include "protocol/configFile.h"
#include "protocol/programImage.h"
#include "protocol/seams.h"
#include "support/jack_server.h"
#include "support/jack_ticks.h"
#include "support/ring_program.h"
#include "support/run_tests.h"
#include "ui/division/frmMIDIChannels.h"
#include "ui/frmChoice.h"
#include "ui/frmMain.h"
#include "ui/frmStatus.h"
#include "ui/mnuMain.h"
#include "ui/piston/frmPiston.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ------------------------------------------------------------ the edits
// What the user changes, and the bytes that change in the units because of
// it (worked out by hand from the image layout).
constexpr int kEditPiston = 24;  // manual 2, piston 5 (index 4)
constexpr int kEditPistonManual = 2;
constexpr const char* kEditFunction = "Program Change";
constexpr const char* kEditChannel = "3";
constexpr const char* kEditProgram = "42";
// Program change on channel 3, program 42: (3 - 1) | 0x10, 42 - 1, at 210 + 2 * 4.
constexpr int kPistonCodeOffset = 218;
constexpr std::uint8_t kPistonCode[2] = {0x12, 0x29};

constexpr int kEditDivision = 2;  // manual 3
constexpr int kEditKeyChannel = 4;  // MIDI channel 5, in use in the seed of manual 3
constexpr const char* kEditKeyOffset = "+5";
// Key offset + 36 at 10 + channel index.
constexpr int kKeyOffsetOffset = 14;
constexpr std::uint8_t kKeyOffsetByte = 41;

constexpr const char* kLoadedText = "Configuration data successfully loaded from RVQ!";
constexpr const char* kWrittenText = "Configuration data successfully written to the RVQ!";
constexpr const char* kSavedText = "RVQ configuration data successfully written to a file!";
constexpr const char* kFileLoadedText = "RVQ configuration data loaded from file: ";
constexpr const char* kNoConnectionText = "Check your MIDI connections";

// ============================================================ a session
// Runs inside a child process, under the tool's own application object.

struct Session {
  bool active = false;
  std::string kind;  // "first" or "second"
  std::string ring;  // port name prefix of the emulated ring
  std::string file;  // configuration file to save to / open
  std::string mode = "normal";  // first session: "normal" or "silent"
  int tickMs = 100;
  int failures = 0;
} session;

struct Abort {};

void fail(const std::string& what) {
  std::cout << "FAIL " << what << std::endl;
  ++session.failures;
}

#define CHECK(cond, what)                                                   \
  do {                                                                      \
    if (!(cond)) fail(std::string(what) + " (" #cond ")");                  \
  } while (0)
#define REQUIRE(cond, what)                                                 \
  do {                                                                      \
    if (!(cond)) {                                                          \
      fail(std::string(what) + " (" #cond ")");                             \
      throw Abort{};                                                        \
    }                                                                       \
  } while (0)

// Turns the event loop until `done` holds; false at the deadline.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// The console's tick, by hand: one Timer1_Action per period, the event loop
// running in between, until `done` holds; false at the deadline.
long ticks = 0;
bool tickUntil(const std::function<bool()>& done, std::chrono::seconds limit, int periodMs = 0) {
  const auto period = std::chrono::milliseconds(periodMs > 0 ? periodMs : session.tickMs);
  auto next = Clock::now();
  const auto deadline = next + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    rvq::theFrmMain()->Timer1_Action();
    ++ticks;
    next += period;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
    QEventLoop loop;
    QTimer::singleShot(std::max<long>(0, wait.count()), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

std::string statusText() { return rvq::frmStatusExists() ? rvq::theFrmStatus()->text() : std::string(); }
bool statusShows(const std::string& text) { return statusText().find(text) != std::string::npos; }
bool statusVisible() { return rvq::frmStatusExists() && rvq::theFrmStatus()->isVisible(); }

// Acts on a modal window once it is on screen. The action runs inside the
// window's own event loop (exec), so it must not throw; when the window does
// not show up in time, that is a failure.
void whenShown(const std::string& what, std::function<QWidget*()> find, std::function<void(QWidget*)> act,
               std::chrono::milliseconds limit = 20s) {
  auto* poll = new QTimer(qApp);
  const auto deadline = Clock::now() + limit;
  QObject::connect(poll, &QTimer::timeout, poll, [=] {
    if (QWidget* w = find(); w && w->isVisible()) {
      poll->stop();
      poll->deleteLater();
      act(w);
      return;
    }
    if (Clock::now() > deadline) {
      poll->stop();
      poll->deleteLater();
      fail(what + " did not show up");
    }
  });
  poll->start(10);
}

QFileDialog* fileDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

// Chooses `path` in the next file dialog, as a user would type it. The dialog
// settles after it shows: it becomes the active window and its name box takes
// the focus, and a name box with the focus ignores QFileDialog::selectFile, so
// an answer given before that point can lose to the dialog's own selection.
// Hence: wait until the dialog is active and selects `defaultName` (the name
// the tool proposes, in the working folder; empty: none), put the path in the
// name box, and accept only when the dialog's choice is exactly the path.
void answerFileDialog(const std::string& path, const std::string& defaultName = {},
                      std::chrono::milliseconds limit = 20s) {
  const QString want = QString::fromStdString(path);
  const QString proposed = defaultName.empty() ? QString() : QDir::current().filePath(QString::fromStdString(defaultName));
  const auto selection = [](QFileDialog* d) { return d->selectedFiles().join("|"); };
  auto* poll = new QTimer(qApp);
  const auto deadline = Clock::now() + limit;
  QObject::connect(poll, &QTimer::timeout, poll, [=] {
    QFileDialog* d = fileDialog();
    const bool settled = d && d->isActiveWindow() && selection(d) == proposed;
    if (!settled) {
      if (Clock::now() <= deadline) return;
      poll->stop();
      poll->deleteLater();
      if (!d) {
        fail("file dialog did not show up");
      } else {
        fail("file dialog did not settle: active " + std::to_string(d->isActiveWindow()) + ", selection \"" +
             selection(d).toStdString() + "\", expected \"" + proposed.toStdString() + "\"");
        d->reject();
      }
      return;
    }
    poll->stop();
    poll->deleteLater();
    auto* name = d->findChild<QLineEdit*>("fileNameEdit");
    if (name == nullptr) {
      fail("file dialog has no name box");
      d->reject();
      return;
    }
    name->setText(want);
    if (d->selectedFiles() != QStringList{want}) {
      fail("file dialog chose \"" + selection(d).toStdString() + "\" instead of \"" + path + "\"");
      d->reject();
      return;
    }
    QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
    if (d->isVisible()) {
      fail("file dialog did not take " + path);
      d->reject();
    }
  });
  poll->start(10);
}

bool selectText(QComboBox* list, const QString& text, const std::string& what) {
  const int row = list ? list->findText(text) : -1;
  if (row < 0) {
    fail(what + ": no row \"" + text.toStdString() + "\"");
    return false;
  }
  list->setCurrentIndex(row);
  return true;
}

using rvq::test::rowEndingWith;

void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2)); }

void clickToolbar(const char* name) {
  auto* console = rvq::theFrmMain();
  QAction* item = console->tbrMain1->findChild<QAction*>(name);
  REQUIRE(item != nullptr, std::string("toolbar item ") + name);
  QWidget* button = console->tbrMain1->widgetForAction(item);
  REQUIRE(button != nullptr && button->isEnabled(), std::string("toolbar button ") + name);
  click(button);
}

void quitFromMenu() {
  QAction* quit = rvq::theMnuMain()->findEntry("FileQuit");
  REQUIRE(quit != nullptr, "File > Quit");
  quit->trigger();
}

// The device lists as the first run saw them, for the second run to compare:
// remembered rows name the same ports only while the same ports are listed.
std::string listsText(class rvq::frmMIDISetup* dialog) {
  std::string text;
  for (QComboBox* list : {dialog->ComboMidiIn, dialog->ComboMidiOut}) {
    for (int i = 0; i < list->count(); ++i) text += list->itemText(i).toStdString() + "\n";
    text += "--\n";
  }
  return text;
}
void writeLists(class rvq::frmMIDISetup* dialog) {
  QFile f(QString::fromStdString(session.file + ".lists"));
  if (f.open(QIODevice::WriteOnly)) f.write(QByteArray::fromStdString(listsText(dialog)));
}
std::string readLists() {
  QFile f(QString::fromStdString(session.file + ".lists"));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// Picks the ring's ports in the MIDI device dialog; when they are not listed,
// that is a failure and the dialog is cancelled.
bool chooseRingPorts(rvq::frmMIDISetup* dialog) {
  const int in = rowEndingWith(dialog->ComboMidiIn, session.ring + "-tx:out");
  const int out = rowEndingWith(dialog->ComboMidiOut, session.ring + ":in");
  if (in <= 0 || out <= 0) {
    fail("the ring's ports are not listed in the MIDI device dialog");
    dialog->CmdCancel->click();
    return false;
  }
  dialog->ComboMidiIn->setCurrentIndex(in);
  dialog->ComboMidiOut->setCurrentIndex(out);
  return true;
}

// The start window's choices come after its credits.
void waitForChoices() {
  REQUIRE(rvq::frmChoiceExists() && rvq::theFrmChoice()->isVisible(), "start window shown at start-up");
  REQUIRE(waitFor([] { return rvq::theFrmChoice()->shpWizard->isVisible() && rvq::theFrmChoice()->shpLoad->isVisible(); },
                  10s),
          "start window shows its choices");
  CHECK(rvq::theFrmChoice()->lblWizard->text() == "Load Current Settings from the RVQ", "first choice's text");
  CHECK(rvq::theFrmChoice()->lblLoad->text() == "Open Previously Saved RVQ Configuration", "second choice's text");
}

// The console's tick belongs to the script from the moment the console exists.
void takeOverTick() {
  if (rvq::frmMainExists()) rvq::theFrmMain()->Timer1->stop();
}

void checkRows(int shown, const std::string& when) {
  auto* console = rvq::theFrmMain();
  for (int m = 0; m < rvq::kManuals; ++m) {
    const bool on = m < shown;
    const std::string what = when + ", manual " + std::to_string(m + 1);
    CHECK(console->picKeyboard[m]->isVisible() == on, what + " keyboard");
    CHECK(console->recPistons[m]->isVisible() == on, what + " piston rail");
    for (int p = 0; p < rvq::kPistonsPerManual; ++p)
      CHECK(console->cmdPiston[m * 20 + p]->isVisible() == on, what + " piston " + std::to_string(p + 1));
  }
}

// Waits for the operation's text, then for the status window to close by itself.
void tickThrough(const std::string& text, std::chrono::seconds limit, const std::string& what) {
  REQUIRE(tickUntil([&] { return statusShows(text); }, limit), what + " ends in \"" + text + "\"; status:\n" + statusText());
  REQUIRE(tickUntil([] { return !statusVisible(); }, 10s), what + ": status window closes");
}

void printImages() {
  for (int k = 1; k <= rvq::numKeyboards; ++k) {
    std::string image(rvq::kProgramImageSize, '\xFF');
    rvq::composeVqConfig(image, k, rvq::mcuGuardWord);
    std::cout << "IMAGE " << k;
    for (unsigned char c : image) std::printf(" %02x", c);
    std::cout << std::endl;
  }
}

void firstSession() {
  waitForChoices();
  // The MIDI device dialog comes first: no set-up is valid at the start of a run.
  whenShown(
      "MIDI device dialog", [] { return rvq::frmMIDISetupExists() ? rvq::theFrmMIDISetup() : nullptr; },
      [](QWidget*) {
        takeOverTick();
        auto* dialog = rvq::theFrmMIDISetup();
        CHECK(dialog->ComboMidiIn->currentIndex() == 0 && dialog->ComboMidiOut->currentIndex() == 0,
              "nothing preselected without a preferences file");
        if (!chooseRingPorts(dialog)) return;
        std::cout << "PICKED " << dialog->ComboMidiIn->currentIndex() << " " << dialog->ComboMidiOut->currentIndex()
                  << std::endl;
        writeLists(dialog);
        click(dialog->CmdOk);
        CHECK(!dialog->isVisible(), "OK closes the MIDI device dialog");
      });
  click(rvq::theFrmChoice()->shpWizard);
  takeOverTick();
  REQUIRE(rvq::frmMainExists() && rvq::theFrmMain()->isVisible(), "console shown after the choice");
  CHECK(!rvq::theFrmChoice()->isVisible(), "start window hidden after the choice");
  REQUIRE(rvq::midiSetup, "a MIDI set-up after OK");

  if (session.mode == "silent") {
    // Nothing answers: the tick may run fast, there is nothing to wait for.
    REQUIRE(tickUntil([] { return statusShows(kNoConnectionText); }, 60s, 10),
            "a silent ring gives the connection warning; status:\n" + statusText());
    CHECK(statusShows("Retrying..."), "the warning says the tool retries");
    const long before = ticks;
    tickUntil([&] { return ticks - before >= 100; }, 20s, 10);
    CHECK(rvq::theFrmMain()->isVisible() && statusVisible() && statusShows(kNoConnectionText),
          "the tool keeps running and keeps the warning");
    // The console still answers the user.
    whenShown(
        "piston dialog", [] { return rvq::frmPistonExists() ? rvq::theFrmPiston() : nullptr; },
        [](QWidget*) { click(rvq::theFrmPiston()->cmdCancel); });
    click(rvq::theFrmMain()->cmdPiston[0]);
    CHECK(rvq::frmPistonExists() && !rvq::theFrmPiston()->isVisible(), "piston dialog opened and cancelled");
    std::cout << "TICKS " << ticks << std::endl;
    quitFromMenu();
    return;
  }

  // Load.
  const auto loadStart = Clock::now();
  const long loadTicks = ticks;
  tickThrough(kLoadedText, 90s, "load from the ring");
  std::cout << "LOAD ticks=" << ticks - loadTicks << " ms="
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - loadStart).count() << std::endl;
  REQUIRE(rvq::numKeyboards == 3, "three manuals found");
  checkRows(3, "after the load");

  // A piston's function.
  whenShown(
      "piston dialog", [] { return rvq::frmPistonExists() ? rvq::theFrmPiston() : nullptr; },
      [](QWidget*) {
        auto* d = rvq::theFrmPiston();
        CHECK(d->globalpiston == kEditPiston, "the dialog edits the clicked piston");
        CHECK(d->cboFunction->currentIndex() == 0, "the piston was unassigned");
        if (selectText(d->cboFunction, kEditFunction, "function list") &&
            selectText(d->cboMidiChannel(7), kEditChannel, "MIDI channel list") &&
            selectText(d->cboProgramChange(7), kEditProgram, "program list")) {
          click(d->cmdOK);
        } else {
          click(d->cmdCancel);
        }
      });
  click(rvq::theFrmMain()->cmdPiston[kEditPiston]);
  CHECK(!rvq::theFrmPiston()->isVisible(), "Save closes the piston dialog");
  CHECK(rvq::pistonArray[kEditPiston].functionGroup() == 7, "the piston's record holds Program Change");

  // A channel's key offset.
  whenShown(
      "division dialog", [] { return rvq::frmMIDIChannelsExists() ? rvq::theFrmMIDIChannels() : nullptr; },
      [](QWidget*) {
        auto* d = rvq::theFrmMIDIChannels();
        CHECK(d->chkChannel[kEditKeyChannel]->isChecked(), "the channel is in use");
        CHECK(d->cboTransposeInput[kEditKeyChannel]->currentText() == "0", "the key offset was 0");
        if (selectText(d->cboTransposeInput[kEditKeyChannel], kEditKeyOffset, "key offset list")) click(d->OKButton);
        else click(d->CancelButton);
      });
  click(rvq::theFrmMain()->picKeyboard[kEditDivision]);
  CHECK(!rvq::theFrmMIDIChannels()->isVisible(), "Save closes the division dialog");

  // Write.
  const auto writeStart = Clock::now();
  const long writeTicks = ticks;
  clickToolbar("tbrWriteOrgan");
  tickThrough(kWrittenText, 120s, "write to the ring");
  std::cout << "WRITE ticks=" << ticks - writeTicks << " ms="
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - writeStart).count() << std::endl;

  // Save.
  answerFileDialog(session.file, rvq::kDefaultConfigFileName);
  clickToolbar("tbrSaveFile");
  tickThrough(kSavedText, 20s, "save");
  CHECK(QFile::exists(QString::fromStdString(session.file)), "the file exists");

  std::cout << "TICKS " << ticks << std::endl;
  quitFromMenu();
}

void secondSession() {
  waitForChoices();
  answerFileDialog(session.file);
  click(rvq::theFrmChoice()->shpLoad);
  takeOverTick();
  REQUIRE(rvq::frmMainExists() && rvq::theFrmMain()->isVisible(), "console shown after the choice");
  tickThrough(kFileLoadedText, 20s, "open");
  REQUIRE(rvq::numKeyboards == 3, "three manuals in the file");
  checkRows(3, "after opening the file");

  // The user finds the edits where they made them.
  whenShown(
      "piston dialog", [] { return rvq::frmPistonExists() ? rvq::theFrmPiston() : nullptr; },
      [](QWidget*) {
        auto* d = rvq::theFrmPiston();
        CHECK(d->cboFunction->currentText() == kEditFunction, "function found again");
        CHECK(d->cboMidiChannel(7)->currentText() == kEditChannel, "MIDI channel found again");
        CHECK(d->cboProgramChange(7)->currentText() == kEditProgram, "program found again");
        click(d->cmdCancel);
      });
  click(rvq::theFrmMain()->cmdPiston[kEditPiston]);
  whenShown(
      "division dialog", [] { return rvq::frmMIDIChannelsExists() ? rvq::theFrmMIDIChannels() : nullptr; },
      [](QWidget*) {
        auto* d = rvq::theFrmMIDIChannels();
        CHECK(d->cboTransposeInput[kEditKeyChannel]->currentText() == kEditKeyOffset, "key offset found again");
        click(d->CancelButton);
      });
  click(rvq::theFrmMain()->picKeyboard[kEditDivision]);

  // The remembered devices are preselected.
  whenShown(
      "MIDI device dialog", [] { return rvq::frmMIDISetupExists() ? rvq::theFrmMIDISetup() : nullptr; },
      [](QWidget*) {
        auto* d = rvq::theFrmMIDISetup();
        const auto rows = [](QComboBox* list) {
          std::string all = "row " + std::to_string(list->currentIndex()) + " of";
          for (int i = 0; i < list->count(); ++i) all += " [" + list->itemText(i).toStdString() + "]";
          return all + "; remembered \"" + rvq::MIDIinDeviceName + "\" \"" + rvq::MIDIoutDeviceName + "\"";
        };
        // The remembered rows are positions in the lists.
        CHECK(std::to_string(d->ComboMidiIn->currentIndex()) == rvq::MIDIinDeviceName,
              "the remembered input row preselected: " + rows(d->ComboMidiIn));
        CHECK(std::to_string(d->ComboMidiOut->currentIndex()) == rvq::MIDIoutDeviceName,
              "the remembered output row preselected: " + rows(d->ComboMidiOut));
        // With the same ports on the bus as in the first run, they are the ring's.
        if (listsText(d) == readLists()) {
          CHECK(d->ComboMidiIn->currentText().endsWith(QString::fromStdString(session.ring + "-tx:out")),
                "the ring's output preselected: " + rows(d->ComboMidiIn));
          CHECK(d->ComboMidiOut->currentText().endsWith(QString::fromStdString(session.ring + ":in")),
                "the ring's input preselected: " + rows(d->ComboMidiOut));
        } else {
          std::cout << "NOTE other JACK clients came or went between the runs; only the rows are checked" << std::endl;
        }
        click(d->CmdCancel);
      });
  clickToolbar("tbrMidiSetup");

  printImages();
  quitFromMenu();
}

// Marker files beside the configuration file, by which the orchestrator
// says what it has done to the JACK server.
bool orchestratorSaid(const char* what) { return QFile::exists(QString::fromStdString(session.file + "." + what)); }

// After a load the JACK server stops while the console is idle; the tool says
// so within 10 s, once. The server and the ring come back under the same
// names; Ctrl+L loads again on the same port choice, and the saved file holds
// the units' images.
void serverGoneSession() {
  waitForChoices();
  whenShown(
      "MIDI device dialog", [] { return rvq::frmMIDISetupExists() ? rvq::theFrmMIDISetup() : nullptr; },
      [](QWidget*) {
        takeOverTick();
        if (chooseRingPorts(rvq::theFrmMIDISetup())) click(rvq::theFrmMIDISetup()->CmdOk);
      });
  click(rvq::theFrmChoice()->shpWizard);
  takeOverTick();
  tickThrough(kLoadedText, 90s, "load from the ring");
  std::cout << "LOADED" << std::endl;

  REQUIRE(tickUntil([] { return orchestratorSaid("stopped"); }, 60s), "the orchestrator stopped the server");
  const auto stopped = Clock::now();
  const char* told = "MIDI system error: ";
  REQUIRE(tickUntil([&] { return statusVisible() && statusShows(told); }, 10s),
          "a window tells the user within 10 s; status:\n" + statusText());
  const std::string line = statusText();
  std::cout << "TOLD after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped).count() << " ms: " << line
            << std::endl;
  CHECK(line.find('\n') == std::string::npos, "one line: " + line);
  CHECK(statusShows("the next load or write opens the chosen MIDI ports again"), "says what comes next: " + line);
  tickUntil([] { return false; }, 2s);
  CHECK(statusText() == line, "the line is not repeated: " + statusText());
  // The user closes the status window; nothing opens it again while idle.
  rvq::theFrmStatus()->close();
  REQUIRE(tickUntil([] { return orchestratorSaid("restarted"); }, 60s), "the orchestrator started the server again");
  CHECK(!statusVisible(), "told once: the status window stays closed");

  // The device dialog must not be needed: the ports open again by name.
  auto* noDialog = new QTimer(qApp);
  QObject::connect(noDialog, &QTimer::timeout, [noDialog] {
    if (!rvq::frmMIDISetupExists() || !rvq::theFrmMIDISetup()->isVisible()) return;
    noDialog->stop();
    fail("the MIDI device dialog opened: " + rvq::theFrmMIDISetup()->lblPortError->text().toStdString());
    click(rvq::theFrmMIDISetup()->CmdCancel);
  });
  noDialog->start(10);
  auto* console = rvq::theFrmMain();
  console->activateWindow();
  REQUIRE(QTest::qWaitForWindowActive(console), "the console becomes the active window");
  QTest::keyClick(console, Qt::Key_L, Qt::ControlModifier);
  tickThrough(kLoadedText, 90s, "load after the server came back");
  noDialog->stop();
  noDialog->deleteLater();
  REQUIRE(rvq::numKeyboards == 3, "three manuals found");
  CHECK(!statusShows(told), "nothing of the dead ports reaches the new load: " + statusText());

  answerFileDialog(session.file, rvq::kDefaultConfigFileName);
  clickToolbar("tbrSaveFile");
  tickThrough(kSavedText, 20s, "save");
  quitFromMenu();
}

void runSession() {
  try {
    if (session.kind == "first") firstSession();
    else if (session.kind == "second") secondSession();
    else if (session.kind == "serverGone") serverGoneSession();
    else fail("unknown session " + session.kind);
  } catch (const Abort&) {
    QCoreApplication::exit(3);
  }
  std::cout << "SESSION END failures=" << session.failures << std::endl;
  if (session.failures) QCoreApplication::exit(3);
}

// Runs in the tool's application object's constructor: the script starts
// once the event loop does, after the start window is up.
void scheduleSession() {
  if (!session.active) return;
  QTimer::singleShot(0, [] { runSession(); });
}
Q_COREAPP_STARTUP_FUNCTION(scheduleSession)

// ============================================================ the test

using rvq::test::skipOrFailWithoutJack;
using rvq::test::jackServerRunning;
using rvq::test::startRingProgram;
using rvq::test::stopRingProgram;

using Block = std::vector<std::uint8_t>;

std::string hexText(const Block& b) {
  std::string s;
  char buf[4];
  for (std::uint8_t v : b) {
    std::snprintf(buf, sizeof buf, "%02x ", v);
    s += buf;
  }
  return s;
}

Block parseHex(const std::string& text) {
  Block b;
  std::istringstream in(text);
  std::string w;
  while (in >> w) b.push_back(static_cast<std::uint8_t>(std::strtoul(w.c_str(), nullptr, 16)));
  return b;
}

// A unit's block as a real organ might hold it, by hand from the image
// layout: every input on controller 11 and no expression, no key offset,
// archive crescendo off, velocity sensing on with 100, two pistons assigned
// (an Ahlborn coupler and a program change 5, both on channel 1), the others
// unassigned. Manual k uses channels 1 and k + 2 (so manual 3 has channel 5),
// its pistons send on channel k.
Block seedBlock(int k) {
  Block b(256, 0xFF);
  b[0] = rvq::kFirstGuardValue;
  for (int i = 2; i <= 9; ++i) b[i] = 0x88;
  for (int i = 10; i <= 25; ++i) b[i] = 0x24;
  b[26] = 0x0C;  // channel 1, input 3 (none)
  b[27] = static_cast<std::uint8_t>(0x01 | (1 << (k + 1)));
  b[28] = 0x00;
  b[29] = b[30] = 0x00;
  b[31] = 0x80;
  b[32] = static_cast<std::uint8_t>(0x80 + k - 1);
  b[36] = 0x00;
  for (int i = 192; i <= 207; ++i) b[i] = 0xE4;
  b[208] = 0x60, b[209] = 0x00;
  b[210] = 0x00, b[211] = 0x04;  // piston 1: Ahlborn coupler, row 0, channel 1
  b[212] = 0x10, b[213] = 0x04;  // piston 2: program change 5 on channel 1
  b[250] = 0x60, b[251] = 0x01;
  return b;
}

// What unit k must hold after the write: its seed with the two edits, and the
// guard byte the tool writes for the guard word the unit reports (0x10 + k in
// the emulator: not the first guard value, so the first one is written).
Block expectedBlock(int k) {
  Block b = seedBlock(k);
  b[0] = rvq::kFirstGuardValue;
  if (k == kEditPistonManual) {
    b[kPistonCodeOffset] = kPistonCode[0];
    b[kPistonCodeOffset + 1] = kPistonCode[1];
  }
  if (k == kEditDivision + 1) b[kKeyOffsetOffset] = kKeyOffsetByte;
  return b;
}

std::string differences(const Block& got, const Block& want) {
  if (got.size() != want.size()) return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
  std::string out;
  char buf[48];
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i]) {
      std::snprintf(buf, sizeof buf, " [%zu] %02x != %02x", i, got[i], want[i]);
      out += buf;
    }
  return out;
}

struct SessionResult {
  int exitCode = -1;
  std::string output;
  std::vector<std::string> lines(const std::string& prefix) const {
    std::vector<std::string> found;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
    return found;
  }
};

struct RingReport {
  int fed = -1;
  std::map<int, std::map<std::string, std::string>> units;  // device -> field -> value
  Block block(int d) { return parseHex(units[d]["block"]); }
  int count(int d, const std::string& field) { return std::atoi(units[d][field].c_str()); }
};

class UserRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!jackServerRunning(why)) return skipOrFailWithoutJack("end-to-end run", why);
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath("home");
    QDir(dir.path()).mkpath("config");
    static int run = 0;
    ringName = "rvq-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++run);
    file = (dir.path() + "/organ.rvq").toStdString();

    // The seed must survive a read and a write unchanged, or the comparison
    // below would blame the tool for the seed.
    rvq::resetModelForTests();
    rvq::initApp();
    for (int k = 1; k <= 3; ++k) {
      rvq::currentKeyboard = k;
      const Block seed = seedBlock(k);
      rvq::handleMcuProgram(std::string(seed.begin(), seed.end()));
      std::string image(256, '\xFF');
      rvq::composeVqConfig(image, rvq::currentKeyboard, rvq::mcuGuardWord);
      ASSERT_EQ(differences(Block(image.begin(), image.end()), seed), "") << "seed of manual " << k;
    }
    QFile seedFile(dir.path() + "/seed.hex");
    ASSERT_TRUE(seedFile.open(QIODevice::WriteOnly));
    for (int k = 1; k <= 3; ++k) seedFile.write(QByteArray::fromStdString(hexText(seedBlock(k)) + "\n"));
    seedFile.close();
  }

  void TearDown() override {
    if (ring.state() != QProcess::NotRunning) {
      ring.kill();
      ring.waitForFinished(5000);
    }
  }

  void startRing(QStringList extra) {
    QStringList args{"--name", QString::fromStdString(ringName), "--units", "3", "--seed", dir.path() + "/seed.hex",
                     "--lifetime", "600"};
    args += extra;
    startRingProgram(ring, RVQ_JACK_UNIT_RING, args);
  }

  RingReport stopRing() {
    RingReport report;
    std::istringstream in(stopRingProgram(ring).toStdString());
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("FED ", 0) == 0) report.fed = std::atoi(line.c_str() + 4);
      if (line.rfind("UNIT ", 0) != 0) continue;
      std::istringstream words(line.substr(5));
      int d = 0;
      words >> d;
      std::string w;
      while (words >> w) {
        const auto eq = w.find('=');
        if (eq != std::string::npos) report.units[d][w.substr(0, eq)] = w.substr(eq + 1);
      }
      // The block is hex with blanks: everything after "block=".
      report.units[d]["block"] = line.substr(line.find("block=") + 6);
    }
    return report;
  }

  SessionResult runSession(const std::string& kind, const std::string& mode = "normal") {
    QProcess tool;
    if (!startSession(tool, kind, mode)) return {};
    return finishSession(tool, kind);
  }

  bool startSession(QProcess& tool, const std::string& kind, const std::string& mode = "normal") {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path() + "/home");
    env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("JACK_NO_START_SERVER", "1");
    tool.setProcessEnvironment(env);
    tool.setWorkingDirectory(dir.path());
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QCoreApplication::applicationFilePath(),
               {"--session", QString::fromStdString(kind), "--ring", QString::fromStdString(ringName), "--file",
                QString::fromStdString(file), "--mode", QString::fromStdString(mode)});
    return tool.waitForStarted(5000);
  }

  SessionResult finishSession(QProcess& tool, const std::string& kind, std::string earlier = {}) {
    SessionResult result;
    if (!tool.waitForFinished(240000)) {
      tool.kill();
      tool.waitForFinished(5000);
      result.output = earlier + tool.readAll().toStdString() + "\n(killed after 240 s)";
      return result;
    }
    result.output = earlier + tool.readAll().toStdString();
    if (std::getenv("RVQ_E2E_VERBOSE")) std::cout << "----- " << kind << " session\n" << result.output << std::flush;
    result.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -2;
    return result;
  }

  static void expectClean(const SessionResult& r, const std::string& what) {
    EXPECT_EQ(r.exitCode, 0) << what << " session output:\n" << r.output;
    EXPECT_EQ(r.lines("FAIL ").size(), 0u) << what << " session output:\n" << r.output;
    EXPECT_EQ(r.lines("SESSION END failures=0").size(), 1u) << what << " session output:\n" << r.output;
  }

  // The preferences file: version 1 and two length-prefixed strings.
  std::vector<std::string> preferences() {
    QFile f(dir.path() + "/config/RVQconfig");
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    std::vector<std::string> out;
    if (b.size() < 4 || b.left(4) != QByteArray("\0\0\0\1", 4)) return {"bad version"};
    int at = 4;
    while (at < b.size()) {
      const int n = static_cast<unsigned char>(b[at]);
      out.push_back(b.mid(at + 1, n).toStdString());
      at += 1 + n;
    }
    return out;
  }

  // Load, edit, write, save, quit; start again, open, quit.
  void wholeRun(const QStringList& ringOptions, RingReport& report) {
    startRing(ringOptions);
    const SessionResult first = runSession("first");
    expectClean(first, "first");
    for (const auto& line : first.lines("LOAD ")) std::cout << "[ first session load  ] " << line << std::endl;
    for (const auto& line : first.lines("WRITE ")) std::cout << "[ first session write ] " << line << std::endl;

    // The preferences hold the device rows that were picked.
    const auto picked = first.lines("PICKED ");
    ASSERT_EQ(picked.size(), 1u) << first.output;
    std::istringstream rows(picked[0]);
    std::string in, out;
    rows >> in >> out;
    EXPECT_EQ(preferences(), (std::vector<std::string>{in, out}));

    // The saved file: one line per manual, the written image and FF FF FF FF.
    QFile saved(QString::fromStdString(file));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = saved.readAll().split('\n');
    ASSERT_GE(lines.size(), 3);
    for (int k = 1; k <= 3; ++k) {
      ASSERT_TRUE(lines[k - 1].endsWith("\r")) << "line " << k << " ends in CR LF";
      Block want = expectedBlock(k);
      want.insert(want.end(), 4, 0xFF);
      EXPECT_EQ(differences(parseHex(lines[k - 1].toStdString()), want), "") << "file line " << k;
    }

    const SessionResult second = runSession("second");
    expectClean(second, "second");
    report = stopRing();

    // The units hold exactly the edited images, and the second start finds them.
    const auto images = second.lines("IMAGE ");
    ASSERT_EQ(images.size(), 3u) << second.output;
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(report.count(k, "refused"), 0) << "unit " << k;
      EXPECT_EQ(report.count(k, "updates"), 4) << "unit " << k;
      EXPECT_EQ(differences(report.block(k), expectedBlock(k)), "") << "unit " << k;
      Block reopened = parseHex(images[k - 1].substr(2));
      EXPECT_EQ(differences(reopened, expectedBlock(k)), "") << "manual " << k << " after opening the file";
    }
  }

  QTemporaryDir dir;
  QProcess ring;
  std::string ringName, file;
};

TEST_F(UserRun, LoadEditWriteSaveQuitThenOpenAgain) {
  RingReport report;
  wholeRun({}, report);
  // The load asked each unit once: no re-send was needed.
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(report.count(k, "loadidentities"), 1) << "unit " << k;
}

TEST_F(UserRun, RingDropsOneReplyAndTheToolResends) {
  RingReport report;
  wholeRun({"--drop", "identity:2"}, report);
  // Unit 2's first identity reply was lost; the load asked it again.
  EXPECT_EQ(report.count(1, "loadidentities"), 1);
  EXPECT_EQ(report.count(2, "loadidentities"), 2);
  EXPECT_EQ(report.count(3, "loadidentities"), 1);
}

TEST_F(UserRun, RingDropsAProgramResponseAndTheToolAsksAgain) {
  RingReport report;
  wholeRun({"--drop", "program:2"}, report);
  // One of unit 2's program responses was lost; 3 s later the load asked it
  // again, and the images it read are exact (checked by the whole run).
  EXPECT_EQ(report.count(1, "requests"), 1);
  EXPECT_EQ(report.count(2, "requests"), 2);
  EXPECT_EQ(report.count(3, "requests"), 1);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(report.count(k, "loadidentities"), 1) << "unit " << k;
}

// Replies as a hardware ring may send them: a clock byte inside each as a
// JACK event of its own, active sensing inside each, or each unit's program
// responses last slice first. Each run loads, writes and saves exactly, and
// the load asks each unit once.
class UserRunOddReplies : public UserRun {
 protected:
  void run(const QStringList& ringOptions) {
    RingReport report;
    wholeRun(ringOptions, report);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(report.count(k, "loadidentities"), 1) << "unit " << k;
      EXPECT_EQ(report.count(k, "requests"), 1) << "unit " << k;
    }
  }
};

TEST_F(UserRunOddReplies, ClockInsideEachReplyAsItsOwnEvent) { run({"--realtime", "f8:event"}); }

TEST_F(UserRunOddReplies, ActiveSensingInsideEachReply) { run({"--realtime", "fe"}); }

TEST_F(UserRunOddReplies, ProgramResponsesInReverseOrder) { run({"--order", "reversed"}); }

// Reads the session's output into `output` until a line starts with `line`;
// false when the session ends first or at the limit.
bool waitForLine(QProcess& tool, std::string& output, const std::string& line, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    output += tool.readAll().toStdString();
    if (output.rfind("\n" + line) != std::string::npos || output.rfind(line, 0) == 0) return true;
    if (tool.state() == QProcess::NotRunning) return false;
    tool.waitForReadyRead(100);
  }
  return false;
}

// The JACK server stops while the console is idle after a load, and comes
// back under the same name with the ring (see serverGoneSession). This test
// stops and starts a server of its own, never the fixture's.
TEST_F(UserRun, ServerStopsWhileIdleAndComesBack) {
  const QString server = QString("rvq-e2e-gone-%1").arg(getpid());
  const QStringList serverArguments{"-n", server, "-S", "-t", "4000", "-d", "dummy", "-r", "48000", "-p", "512"};
  rvq::test::OwnJackServer jackd;
  std::string why;
  if (!jackd.start(server, serverArguments, why)) return skipOrFailWithoutJack("this test", why);
  const QByteArray fixtureServer = qgetenv("JACK_DEFAULT_SERVER");
  qputenv("JACK_DEFAULT_SERVER", server.toLocal8Bit());
  struct RestoreServer {
    QByteArray name;
    ~RestoreServer() { qputenv("JACK_DEFAULT_SERVER", name); }
  } restore{fixtureServer};
  const auto say = [this](const char* what) {
    QFile marker(QString::fromStdString(file + "." + what));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  };

  startRing({});
  QProcess tool;
  ASSERT_TRUE(startSession(tool, "serverGone"));
  std::string output;
  const bool loaded = waitForLine(tool, output, "LOADED", 120s);
  stopRing();
  jackd.stop();
  say("stopped");
  ASSERT_TRUE(loaded) << output + tool.readAll().toStdString();

  const bool told = waitForLine(tool, output, "TOLD", 60s);
  if (!jackd.start(server, serverArguments, why))
    return skipOrFailWithoutJack("this test", "the JACK server could not be started again: " + why);
  startRing({});
  say("restarted");
  ASSERT_TRUE(told) << output + tool.readAll().toStdString();

  const SessionResult result = finishSession(tool, "serverGone", output);
  expectClean(result, "serverGone");
  for (const auto& line : result.lines("TOLD ")) std::cout << "[ told ] " << line << std::endl;
  RingReport report = stopRing();

  // The load after the restart asked each unit once, and the file holds
  // exactly what the units hold.
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(report.count(k, "requests"), 1) << "unit " << k;
  QFile saved(QString::fromStdString(file));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = saved.readAll().split('\n');
  ASSERT_GE(lines.size(), 3);
  for (int k = 1; k <= 3; ++k) {
    Block want = seedBlock(k);
    want.insert(want.end(), 4, 0xFF);
    EXPECT_EQ(differences(parseHex(lines[k - 1].toStdString()), want), "") << "file line " << k;
  }
}

TEST_F(UserRun, RingSwitchedOffShowsTheWarningAndKeepsRunning) {
  startRing({"--silent"});
  const SessionResult first = runSession("first", "silent");
  expectClean(first, "first");
  const RingReport report = stopRing();
  // The tool kept asking: reboot, tag and more than 20 re-sent tags.
  EXPECT_GT(report.fed, 22);
  // Quitting still remembers the device choice.
  EXPECT_EQ(preferences().size(), 2u);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--session") session.kind = value, session.active = true;
    else if (option == "--ring") session.ring = value;
    else if (option == "--file") session.file = value;
    else if (option == "--mode") session.mode = value;
  }
  if (session.active) {
    // The tool's own start-up and event loop; the script is scheduled from
    // the application object's constructor. No arguments reach the tool.
    int toolArgc = 1;
    return rvq::Main(toolArgc, argv);
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return rvq::test::runTestsForCtest(argv[0]);
}
