// Load and write of a ring of five units through the tool's real MIDI
// transport (port layer, transmit drain, receive ring and pump), against the
// fewest ticks the sequencer's pacing allows.
//
//   opbench                      virtual backend, the ring answers at once;
//                                counts ticks (the same on every machine)
//   opbench --jack RING_PROGRAM  real JACK MIDI with the unit-ring emulator
//                                program, ticks from a 100 ms timer as in the
//                                console; wall time and ticks
//                                after the load: resident memory (and its
//                                shared part, JACK's segment), and CPU over
//                                10 s of idle ticks with the ports open, of
//                                our threads and of JACK's realtime ones
//   --save-file PATH             after the load, writes the five manuals as a
//                                configuration file (for the start-up bench)
//   --open-blank PATH            instead: opens a file of 1,000,000 blank
//                                lines made at PATH, tracing to the system log
//                                as the tool does; wall time and trace lines
//
// Prints one line per operation:
//   OP load|write ticks=N close=N ms=N ok=0|1 [rss=kB shmem=kB idle=% jackidle=% tickus=us]
//   OPEN blank lines=N us=N traces=N refused=0|1
// The least tick counts are worked out by hand in tests/protocol/tickbench.cpp
// (load 67 to the result, 88 to the close; write 361 and 382); the benchmark
// script compares against them.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "emulator/unit_ring.h"
#include "fake_seams.h"
#include "jack_ticks.h"
#include "midi/CoreMIDImodule_3_21.h"
#include "midi/midiTransport.h"
#include "midi/receiveRing.h"
#include "midi/rtmidiBackend.h"
#include "protocol/transmitQueue.h"
#include "midi/virtualBackend.h"
#include "midi/widgets/frmMIDISetup.h"
#include "protocol/initApp.h"
#include "model/modMcuGlobals.h"
#include "model/trace.h"
#include "protocol/configFile.h"
#include "protocol/dispatcher.h"
#include "protocol/operations.h"
#include "protocol/sequencer.h"
#include "protocol/stateValues.h"
#include "support/run_state.h"

namespace {

using namespace rvq;

struct Measured {
  long toResult = 0;
  long toClose = 0;
  long ms = 0;
  bool ok = false;
  long rssKb = -1;            // after a load over JACK
  long shmemKb = -1;          // of it, shared memory (JACK's server segment)
  double idlePercent = -1;    // CPU of one core over 10 s after it, ports open: our threads
  double jackPercent = -1;    // ... JACK's realtime process threads
  double tickUs = -1;         // wall time of one idle tick (Timer1_Action)
};

// CPU time in ns of this process's threads (the scheduler's count), split
// into JACK's realtime process threads (SCHED_FIFO or SCHED_RR) and all
// others: the tool's own (UI, MIDI thread) and JACK's ordinary client thread.
struct CpuSplit {
  long long own = 0;
  long long realtime = 0;
  std::map<std::string, long long> threads;  // "tid name policy" -> ns, for the breakdown on stderr
};
CpuSplit cpuNanoseconds() {
  CpuSplit split;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return split;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream in(task + "/schedstat");
    long long ns = 0;
    if (!(in >> ns)) continue;
    // Field 41 of stat is the scheduling policy; fields after the name start at 3.
    std::ifstream statFile(task + "/stat");
    std::string text((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    int policy = 0;
    for (int i = 3; i <= 41 && fields >> field; ++i)
      if (i == 41) policy = std::atoi(field.c_str());
    (policy == 1 || policy == 2 ? split.realtime : split.own) += ns;
    std::ifstream comm(task + "/comm");
    std::string name;
    std::getline(comm, name);
    split.threads[std::string(entry->d_name) + " " + name + " policy " + std::to_string(policy)] = ns;
  }
  closedir(dir);
  return split;
}

long statusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

using rvq::test::rowEndingWith;

// The user confirms the device dialog with the ring's ports.
void pickPorts(const std::string& inEnd, const std::string& outEnd) {
  frmMIDISetup* dialog = theFrmMIDISetup();
  dialog->show();
  const int in = rowEndingWith(dialog->ComboMidiIn, inEnd);
  const int out = rowEndingWith(dialog->ComboMidiOut, outEnd);
  if (in <= 0 || out <= 0) {
    std::fprintf(stderr, "opbench: ports %s / %s not listed\n", inEnd.c_str(), outEnd.c_str());
    dialog->CmdCancel->click();
    return;
  }
  dialog->ComboMidiIn->setCurrentIndex(in);
  dialog->ComboMidiOut->setCurrentIndex(out);
  dialog->CmdOk->click();
}

void freshRun() {
  test::resetRunForTests({.midi = true, .receiveRings = true, .sequencer = true, .transmitQueue = true, .model = true});
  initApp();
}

const char* doneText(bool write) {
  return write ? "Configuration data successfully written to the RVQ!"
               : "Configuration data successfully loaded from RVQ!";
}

// Over the virtual backend: the ring is fed as the drain sends, and its
// replies are in the receive ring before the pump of the same tick runs.
Measured runVirtual(bool write, const std::string& saveTo) {
  freshRun();
  test::ScopedFakeUi ui;
  auto vb = std::make_shared<midi::VirtualBackend>();
  const std::string source = vb->addSource("RVQ ring out");
  vb->addDestination("RVQ ring in");
  setMidiBackends({vb});
  installMidiTransport();
  setMessageHandler(ProcessMessage);
  emu::UnitRing ring(5);
  vb->setSendHandler([&](const std::string&, const std::vector<std::uint8_t>& bytes) {
    ring.feed(emu::Bytes(bytes.begin(), bytes.end()));
    while (auto reply = ring.takeReply()) vb->deliver(source, std::vector<std::uint8_t>(reply->begin(), reply->end()));
    CM_FlushInputForTests(2000);
  });
  ui.onMidiDialog = [] { pickPorts("RVQ ring out", "RVQ ring in"); };

  QElapsedTimer clock;
  clock.start();
  if (write) writeChanges(); else loadOrgan();
  Measured m;
  long ticks = 0;
  while (state != STATE_SHOW_RESULT && ticks < 10000) {
    ring.advance(1);
    Timer1_Action();
    ++ticks;
  }
  m.toResult = ticks;
  while (sequencerCounters().lastState != STATE_SHOW_RESULT && ticks < 20000) {
    ring.advance(1);
    Timer1_Action();
    ++ticks;
  }
  m.toClose = ticks;
  m.ms = clock.elapsed();
  m.ok = ui.text.ends_with(doneText(write)) && !ui.visible;
  if (write)
    for (int d = 1; d <= 5; ++d) m.ok = m.ok && ring.unit(d).updatesStored == 4 && ring.unit(d).updatesRefused == 0;
  if (!write && !saveTo.empty()) {
    QFile file(QString::fromStdString(saveTo));
    m.ok = m.ok && numKeyboards == 5 && file.open(QIODevice::WriteOnly) &&
           file.write(QByteArray::fromStdString(composeConfigFileText())) > 0;
  }
  test::resetRunForTests({.transport = true, .midi = true});
  return m;
}

// Over JACK: the console's pace, a 100 ms timer, and the real round trip.
Measured runJack(bool write, const std::string& program) {
  freshRun();
  test::ScopedFakeUi ui;
  static int run = 0;
  const std::string tag = "-" + std::to_string(getpid()) + "-" + std::to_string(++run);
  const std::string ringName = "rvq-bench-ring" + tag;
  setMidiBackends({std::make_shared<midi::RtmidiBackend>(midi::RtmidiBackend::Api::Jack, tag)});
  installMidiTransport();
  setMessageHandler(ProcessMessage);

  Measured m;
  QProcess ring;
  ring.setProgram(QString::fromStdString(program));
  ring.setArguments({"--name", QString::fromStdString(ringName), "--units", "5", "--lifetime", "300"});
  ring.start();
  if (!ring.waitForStarted(5000) || !ring.waitForReadyRead(10000) || !ring.readLine().startsWith("READY")) {
    std::fprintf(stderr, "opbench: the ring program did not start: %s\n", ring.readAllStandardError().constData());
    return m;
  }
  ui.onMidiDialog = [&] { pickPorts(ringName + "-tx:out", ringName + ":in"); };

  QElapsedTimer clock;
  clock.start();
  if (write) writeChanges(); else loadOrgan();
  long ticks = 0;
  QEventLoop loop;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  long long tickNs = 0;  // time spent in the ticks, for the idle breakdown
  bool closed = false;   // the status window has closed: the idle time follows
  QObject::connect(&timer, &QTimer::timeout, [&] {
    const auto t0 = std::chrono::steady_clock::now();
    Timer1_Action();
    tickNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    ++ticks;
    if (state == STATE_SHOW_RESULT && m.toResult == 0) {
      m.toResult = ticks;
      m.ms = clock.elapsed();
    }
    if (!closed && m.toResult && sequencerCounters().lastState == STATE_SHOW_RESULT) {
      closed = true;
      loop.quit();
    }
  });
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  timer.start(100);
  loop.exec();
  m.toClose = ticks;
  m.ok = m.toResult > 0 && ui.text.ends_with(doneText(write)) && !ui.visible;
  if (!write && m.ok) {
    // Idle after the load: the ports stay open and the tick goes on.
    m.rssKb = statusKb("VmRSS:");
    m.shmemKb = statusKb("RssShmem:");
    const CpuSplit before = cpuNanoseconds();
    const long long tickNsBefore = tickNs;
    const long ticksBefore = ticks;
    QElapsedTimer idle;
    idle.start();
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const CpuSplit after = cpuNanoseconds();
    const double ms = static_cast<double>(idle.elapsed());
    m.idlePercent = 100.0 * static_cast<double>(after.own - before.own) / 1e6 / ms;
    m.jackPercent = 100.0 * static_cast<double>(after.realtime - before.realtime) / 1e6 / ms;
    m.tickUs = static_cast<double>(tickNs - tickNsBefore) / 1e3 / static_cast<double>(std::max(1L, ticks - ticksBefore));
    std::fprintf(stderr, "opbench: idle ticks: %ld, %.1f us each (wall)\n", ticks - ticksBefore, m.tickUs);
    for (const auto& [thread, ns] : after.threads) {
      const auto was = before.threads.find(thread);
      std::fprintf(stderr, "opbench: idle thread %s: %.3f %%%s\n", thread.c_str(),
                   100.0 * static_cast<double>(ns - (was == before.threads.end() ? 0 : was->second)) / 1e6 / ms,
                   was == before.threads.end() ? " (started during the idle time)" : "");
    }
  }
  timer.stop();

  test::resetRunForTests({.transport = true, .midi = true});
  ring.closeWriteChannel();
  if (!ring.waitForFinished(10000)) ring.kill();
  if (write) {
    int units = 0;
    for (const QByteArray& line : ring.readAllStandardOutput().split('\n'))
      if (line.startsWith("UNIT ") && line.contains("updates=4 ") && line.contains("refused=0 ")) ++units;
    m.ok = m.ok && units == 5;
  }
  return m;
}

// A file of blank lines cost one syslog call per line on the window's thread.
int openBlankLines(const std::string& path) {
  constexpr std::size_t kLines = 1'000'000;
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string(kLines, '\n');
    if (!out) return 1;
  }
  test::ScopedFakeUi ui;
  ui.openFile = path;
  rvq::state = STATE_SHOW_RESULT;
  // The system log as the tool uses it, then a count of the lines on a second run.
  rvq::setTraceSink({});
  QElapsedTimer clock;
  clock.start();
  loadFile();
  const long long us = clock.nsecsElapsed() / 1000;
  long traces = 0;
  rvq::setTraceSink([&traces](std::string_view) { ++traces; });
  loadFile();
  rvq::setTraceSink({});
  const bool refused = ui.text.rfind(kInvalidFileText, 0) == 0 && rvq::state == STATE_SHOW_RESULT;
  std::printf("OPEN blank lines=%zu us=%lld traces=%ld refused=%d\n", kLines, us, traces, refused ? 1 : 0);
  std::remove(path.c_str());
  return 0;
}

void print(const char* what, const Measured& m) {
  std::printf("OP %s ticks=%ld close=%ld ms=%ld ok=%d", what, m.toResult, m.toClose, m.ms, m.ok ? 1 : 0);
  if (m.rssKb >= 0)
    std::printf(" rss=%ld shmem=%ld idle=%.3f jackidle=%.3f tickus=%.1f", m.rssKb, m.shmemKb, m.idlePercent,
                m.jackPercent, m.tickUs);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string jackProgram, saveTo, blankFile;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--jack") == 0) jackProgram = argv[i + 1];
    else if (std::strcmp(argv[i], "--save-file") == 0) saveTo = argv[i + 1];
    else if (std::strcmp(argv[i], "--open-blank") == 0) blankFile = argv[i + 1];
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QStandardPaths::setTestModeEnabled(true);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  if (!blankFile.empty()) return openBlankLines(blankFile);
  rvq::setTraceSink([](std::string_view) {});
  if (jackProgram.empty()) {
    print("load", runVirtual(false, saveTo));
    print("write", runVirtual(true, {}));
  } else {
    print("load", runJack(false, jackProgram));
    print("write", runJack(true, jackProgram));
  }
  rvq::setTraceSink({});
  return 0;
}
