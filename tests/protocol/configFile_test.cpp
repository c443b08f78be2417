// The configuration file: the line format, save and open through the file
// dialogs of the window seam, and files the tool did not write.
#include "protocol/configFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "model/modMcuGlobals.h"
#include "model/safeFile.h"
#include "protocol/dispatcher.h"
#include "protocol/modSysex.h"
#include "protocol/operations.h"
#include "protocol/programImage.h"
#include "protocol/sequencer.h"
#include "protocol/stateValues.h"
#include "protocol/transmitQueue.h"
#include "support/bytes.h"
#include "support/fake_seams.h"
#include "support/file_faults.h"
#include "support/run_state.h"
#include "support/snapshot.h"
#include "support/startup_image.h"
#include "support/trace_capture.h"

namespace rvq {
namespace {

// The file line of manual 1 with start-up records and no identity reply,
// worked out by hand: the 256 image bytes, FF FF FF FF, CR LF.
const std::string kStartupLine = std::string(test::kStartupImageManual1) + "ff ff ff ff \r\n";

using test::allManualsSnapshot;
using test::ffs;
using test::makeSpecialFile;

// Distinct settings in manual m, then one trip through the image so that the
// records hold only what the image carries.
void fillManual(int m) {
  keyboardInfo& d = keyboardArray[static_cast<std::size_t>(m)];
  d.setChannels(static_cast<std::uint16_t>(0x1357 * (m + 1)));
  d.setVelocityOff(static_cast<std::uint16_t>(0x0F0F >> m));
  d.setArchiveChannel(static_cast<std::uint8_t>(m + 3));
  d.setArchiveInput(static_cast<std::uint8_t>(m % 4));
  d.setKeyboardConfig(static_cast<std::uint8_t>(0x11 * m));
  d.setAnalog3Function(static_cast<std::uint8_t>(m % 4));
  d.setPistonsChannel(static_cast<std::uint8_t>(15 - m));
  for (int i = 0; i < kChannelsPerDivision; ++i) {
    const auto s = static_cast<std::size_t>(channelSlot(m, i));
    shoeArray[s].setChannel(static_cast<std::uint8_t>((i + m) % 3));
    shoeArray[s].setExpressionOn((i + m) % 2 == 0);
    shoeArray[s].setVolumeControl(i % 3 == 0);
    transposeArray[s] = static_cast<std::uint8_t>(30 + i + m);
    velocityArray[s] = static_cast<std::uint8_t>((i * 9 + m + 1) | (i % 2 ? 0x80 : 0));
  }
  for (int p = 0; p < kPistonsPerManual; ++p) {
    pistonInfo& r = pistonArray[static_cast<std::size_t>(pistonSlot(m, p))];
    r.setFunctionGroup((p + m) % 15);
    r.setFunctionType(p % 3);
    r.setMidiChannel(1 + (p + m) % 16);
    r.setProgramNumber(1 + p + m);
    r.bankSelMSBFlag = p % 2 == 0;
    r.bankSelLSBFlag = p % 3 == 0;
    r.bankSelProgramFlag = p % 4 == 0;
    r.bankSelMSB = p + m;
    r.bankSelLSB = 2 * p + m;
  }
  std::string image = ffs(256);
  currentKeyboard = m + 1;
  composeVqConfig(image, currentKeyboard, mcuGuardWord);
  handleMcuProgram(image);
  // A bank-select value whose flag is off is not in the image (the reader
  // leaves it as it was); give it the value a fresh record has.
  for (int p = 0; p < kPistonsPerManual; ++p) {
    pistonInfo& r = pistonArray[static_cast<std::size_t>(pistonSlot(m, p))];
    if (!r.bankSelMSBFlag) r.bankSelMSB = 0;
    if (!r.bankSelLSBFlag) r.bankSelLSB = 0;
  }
}

std::string readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
  const QByteArray data = f.readAll();
  return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetModelForTests();
    for (int s = 0; s < kChannelSlots; ++s) transposeArray[static_cast<std::size_t>(s)] = kNoKeyOffset;
    ASSERT_TRUE(dir.isValid());
  }

  std::string path(const char* name) { return QDir(dir.path()).filePath(name).toStdString(); }

  std::string writeFile(const char* name, const std::string& content) {
    const std::string p = path(name);
    QFile f(QString::fromStdString(p));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content.data(), static_cast<qint64>(content.size()));
    return p;
  }

  // Opens `content` as a file through the open dialog of the fake window seam.
  void open(const std::string& content) {
    ui.openFile = writeFile("in.rvq", content);
    loadFile();
  }

  // A load from the units whose ring tag came back with `tagValue` (the
  // number of manuals + 1).
  void startLoad(int tagValue) {
    init_PWF();
    MIDIinDevice = 1;
    MIDIoutDevice = 1;
    midiSetup = true;
    loadOrgan();
    ProcessMessage(test::bytes({0xF0, 0x00, 0x20, 0x1C, 0x7F, 0x04, 0x02, tagValue, 0xF7}), true);
    midiOutQueue().clear();
  }

  std::vector<std::string> loadingTraces() const {
    std::vector<std::string> out;
    for (const auto& l : traces.lines)
      if (l.rfind("Loading keyboard # ", 0) == 0) out.push_back(l);
    return out;
  }

  QTemporaryDir dir;
  test::ScopedFakeUi ui;
  test::TraceCapture traces;
};

// ------------------------------------------------------------------ saving

TEST_F(ConfigFileTest, SavedLineOfStartupManual1ByteForByte) {
  ASSERT_EQ(kStartupLine.size(), 782u);
  numKeyboards = 1;
  ui.saveFile = path("data.rvq");
  ui.text = "before";
  saveFile();
  EXPECT_EQ(readAll(QString::fromStdString(*ui.saveFile)), kStartupLine);
  EXPECT_EQ(ui.lastDefaultName, "data.rvq");
  EXPECT_EQ(ui.showCount, 1);
  EXPECT_EQ(ui.text, "before");  // the sequencer writes the result, not saveFile
  EXPECT_EQ(organOperation, OP_SAVE_FILE);
  EXPECT_EQ(state, STATE_FINISHED);
  EXPECT_EQ(currentKeyboard, 1);
  EXPECT_EQ(currentFileName, "");
}

TEST_F(ConfigFileTest, SaveWritesManualsOneToCount) {
  numKeyboards = 2;
  currentKeyboard = 1;
  state = STATE_SHOW_RESULT;
  ui.saveFile = path("out.rvq");
  saveFile();
  const std::string text = readAll(QString::fromStdString(*ui.saveFile));
  EXPECT_EQ(text.size(), 1564u);
  EXPECT_EQ(state, STATE_FINISHED);
  EXPECT_EQ(text.substr(0, 782), kStartupLine);
  EXPECT_EQ(text.substr(782 + 768), "ff ff ff ff \r\n");
  EXPECT_EQ(currentKeyboard, 2);
}

// A save with no manual to write used to replace the chosen file with an
// empty one and report success.
TEST_F(ConfigFileTest, NothingToSaveKeepsAGoodFileByteForByte) {
  const std::string good = kStartupLine + kStartupLine;
  struct Case {
    const char* name;
    std::function<void()> before;
    std::string text;  // the status text afterwards
  };
  const std::vector<Case> cases = {
      {"start of a run", [] {}, kNothingToSaveText},
      {"after an empty file was opened at the start of a run",
       [&] {
         open("");
         for (int i = 0; i < 25; ++i) Timer1_Action();  // its result has been shown
       },
       kNothingToSaveText},
      {"after a load found an invalid number of manuals", [this] { startLoad(7); },  // 6 manuals
       "Testing cabling set-up...\nInvalid number of manuals detected. A valid RVQ can't be found!\n" +
           std::string(kNothingToSaveText)},
      {"count out of range", [] { numKeyboards = 6; }, kNothingToSaveText},
      {"negative count", [] { numKeyboards = -1; }, kNothingToSaveText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::resetRunForTests({.sequencer = true, .model = true});
    c.before();
    QFile::remove(QString::fromStdString(path("in.rvq")));
    const int stateBefore = state;
    const int operationBefore = organOperation;
    const std::string target = writeFile("good.rvq", good);
    ui.saveFile = target;
    ui.calls.clear();
    saveFile();
    EXPECT_EQ(readAll(QString::fromStdString(target)), good);
    EXPECT_EQ(test::fileNames(dir.path()), std::vector<std::string>{"good.rvq"});
    EXPECT_EQ(ui.text, c.text);
    EXPECT_TRUE(ui.visible);
    EXPECT_EQ(std::count(ui.calls.begin(), ui.calls.end(), "chooseSaveFile"), 0) << "no file name to ask for";
    EXPECT_EQ(state, stateBefore);
    EXPECT_EQ(organOperation, operationBefore);
    for (int i = 0; i < 25; ++i) Timer1_Action();
    EXPECT_EQ(ui.text, c.text) << "no success text";
  }
}

// Ctrl+S while the ring had stopped answering wrote the manuals not read yet
// with the start-up records, as if they came from the units.
TEST_F(ConfigFileTest, SaveWhileALoadWaitsWritesNothing) {
  const std::string good = kStartupLine;
  struct Case {
    const char* name;
    std::function<void()> during;
  };
  const std::vector<Case> cases = {
      {"waiting for manual 2's identity", [] {}},
      {"after a cancelled open dialog", [&] {
         ui.openFile.reset();
         loadFile();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::resetRunForTests({.sequencer = true, .model = true});
    startLoad(4);
    ASSERT_EQ(numKeyboards, 3);
    currentKeyboard = 2;  // manual 1 has been read
    state = STATE_WAIT_GLOBAL_ID;
    c.during();
    const int operationBefore = organOperation;
    const std::string target = writeFile("good.rvq", good);
    ui.saveFile = target;
    ui.text = "Requesting RVQ Program Data from Manual #1... ok";
    saveFile();
    EXPECT_EQ(readAll(QString::fromStdString(target)), good);
    EXPECT_EQ(ui.text, "Requesting RVQ Program Data from Manual #1... ok\n" + std::string(kLoadRunningText));
    EXPECT_EQ(state, STATE_WAIT_GLOBAL_ID);
    EXPECT_EQ(organOperation, operationBefore) << "the load goes on";
    EXPECT_EQ(currentKeyboard, 2);
  }
  // Once the load has ended, a save writes as before.
  state = STATE_SHOW_RESULT;
  saveFile();
  EXPECT_EQ(state, STATE_FINISHED);
  EXPECT_EQ(readAll(QString::fromStdString(*ui.saveFile)).size(), 3u * 782u);
}

TEST_F(ConfigFileTest, SaveThatCannotWriteIsReportedAsFailure) {
  numKeyboards = 1;
  state = STATE_SHOW_RESULT;
  ui.text = "old text";
  for (const std::string& target : {dir.path().toStdString(), path("no/such/folder/data.rvq")}) {
    ui.saveFile = target;
    saveFile();
    EXPECT_EQ(ui.text.rfind(kSaveFailedText + target + " (", 0), 0u) << ui.text;
    EXPECT_TRUE(ui.visible);
    EXPECT_EQ(state, STATE_SHOW_RESULT) << "no STATE_FINISHED: the sequencer would report success";
    EXPECT_EQ(organOperation, OP_SAVE_FILE);
  }
}

// A dialog name that reads like two files of the folder made a third file,
// reported as "successfully written".
TEST_F(ConfigFileTest, RefusedDialogNameWritesNothingAndSaysWhy) {
  numKeyboards = 1;
  state = STATE_SHOW_RESULT;
  ui.saveFile = path("caf\xEF\xBF\xBD.rvq");
  ui.saveRefusal = "2 entries of the folder are shown alike";
  saveFile();
  EXPECT_EQ(ui.text, kSaveFailedText + *ui.saveFile + " (2 entries of the folder are shown alike)");
  EXPECT_TRUE(ui.visible);
  EXPECT_EQ(state, STATE_SHOW_RESULT);
  EXPECT_EQ(test::fileNames(dir.path()), std::vector<std::string>{});
}

TEST_F(ConfigFileTest, CancelledDialogsChangeNothingButTheOperation) {
  fillManual(0);
  const auto before = allManualsSnapshot();
  state = STATE_SHOW_RESULT;
  numKeyboards = 1;
  currentKeyboard = 2;
  currentFileName = "kept";
  saveFile();
  EXPECT_EQ(organOperation, OP_SAVE_FILE);
  loadFile();
  EXPECT_EQ(organOperation, OP_LOAD_FILE);
  EXPECT_EQ(state, STATE_SHOW_RESULT);
  EXPECT_EQ(numKeyboards, 1);
  EXPECT_EQ(currentKeyboard, 2);
  EXPECT_EQ(currentFileName, "kept");
  EXPECT_EQ(ui.showCount, 0);
  EXPECT_EQ(allManualsSnapshot(), before);
}

// ------------------------------------------------------------------ failed saves

// What identifies a node on disk: replacing it changes the inode.
std::vector<long long> nodeIdentity(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {static_cast<long long>(st.st_ino), static_cast<long long>(st.st_mode), static_cast<long long>(st.st_rdev)};
}

class ConfigFileFailedSaveTest : public ConfigFileTest {
 protected:
  // Saves three manuals to `target`, a save that must fail, for the reason
  // that `because` is part of; returns what is wrong with its outcome, or the
  // empty text. Runs in child processes too.
  std::string failedSaveProblem(const std::string& target, const std::string& because = "") {
    const auto before = allManualsSnapshot();
    numKeyboards = 3;
    state = STATE_SHOW_RESULT;
    ui.text = "old text";
    ui.saveFile = target;
    saveFile();
    if (state == STATE_FINISHED) return "STATE_FINISHED: the sequencer would report success";
    if (ui.text.rfind(kSaveFailedText + target + " (", 0) != 0 || ui.text.find(because) == std::string::npos)
      return "status text: " + ui.text;
    if (allManualsSnapshot() != before) return "records changed";
    return "";
  }

  // The same in a child process: the problem goes to stderr, the result is 0 when there is none.
  static int childResult(const std::string& problem) {
    if (!problem.empty()) std::cerr << "child: " << problem << std::endl;
    return problem.empty() ? 0 : 1;
  }

  // A folder holding a one-manual data.rvq, the old file of each case.
  std::string oldFileIn(const QString& folder) {
    const std::string target = QDir(folder).filePath("data.rvq").toStdString();
    QFile f(QString::fromStdString(target));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_EQ(f.write(kStartupLine.data(), static_cast<qint64>(kStartupLine.size())),
              static_cast<qint64>(kStartupLine.size()));
    return target;
  }

  QString folder(const char* name) {
    const QString f = QDir(dir.path()).filePath(name);
    EXPECT_TRUE(QDir().mkpath(f));
    return f;
  }
};

TEST_F(ConfigFileFailedSaveTest, FullDiskKeepsTheOldFile) {
  const QString small = folder("small");
  test::SmallTmpfs disk(small);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a 16 KiB tmpfs (" << disk.whyNot() << "); run as root to test a full disk";
  const std::string target = oldFileIn(small);
  ASSERT_TRUE(disk.fill());
  EXPECT_EQ(failedSaveProblem(target), "");
  EXPECT_EQ(readAll(QString::fromStdString(target)), kStartupLine);
  EXPECT_EQ(test::fileNames(small), (std::vector<std::string>{"data.rvq", "filler"}));
}

TEST_F(ConfigFileFailedSaveTest, FileSizeLimitKeepsTheOldFile) {
  const QString limited = folder("limited");
  const std::string target = oldFileIn(limited);
  const int result = test::runInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);  // as start-up does
    const rlimit limit{1024, 1024};  // the new file has 2346 bytes
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    return childResult(failedSaveProblem(target));
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readAll(QString::fromStdString(target)), kStartupLine);
  EXPECT_EQ(test::fileNames(limited), std::vector<std::string>{"data.rvq"});
}

// Tests run as root, and root writes into any folder: the child gives up root
// first, so that permissions stop it as they stop a user.
TEST_F(ConfigFileFailedSaveTest, FolderOrFileThatCannotBeWrittenKeepsTheOldFile) {
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
  struct Case {
    const char* name;
    mode_t folderMode, fileMode;
    const char* because;
  };
  for (const Case c : {Case{"read-only folder, writable file", 0555, 0666, "(no new file can be made in the folder "},
                       Case{"writable folder, read-only file", 0755, 0444, " is not writable: Permission denied)"}}) {
    const QString where = folder(c.name);
    const std::string target = oldFileIn(where);
    ASSERT_EQ(::chmod(target.c_str(), c.fileMode), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(where).constData(), c.folderMode), 0);
    const int result = test::runInChild([&] {
      if (!test::dropRoot()) return 2;
      return childResult(failedSaveProblem(target, c.because));
    });
    EXPECT_EQ(result, 0) << c.name;
    EXPECT_EQ(readAll(QString::fromStdString(target)), kStartupLine) << c.name;
    EXPECT_EQ(test::fileNames(where), std::vector<std::string>{"data.rvq"}) << c.name;
    ::chmod(QFile::encodeName(where).constData(), 0755);
  }
}

TEST_F(ConfigFileFailedSaveTest, SpecialFileAsTargetIsLeftAlone) {
  std::size_t made = 0;
  for (const std::string kind : {"named pipe", "device", "socket", "folder"}) {
    const std::string target = path(("target " + kind).c_str());
    if (!makeSpecialFile(kind, target)) {
      std::cout << "[ NOTE     ] no " << kind << " can be made here, not tested: " << std::strerror(errno) << "\n";
      continue;
    }
    ++made;
    const auto node = nodeIdentity(target);
    EXPECT_EQ(failedSaveProblem(target, "(it is a " + kind + ", not a file)"), "") << kind;
    EXPECT_EQ(nodeIdentity(target), node) << kind << " replaced";
  }
  EXPECT_EQ(test::fileNames(dir.path()).size(), made) << "a temporary file remains";
}

TEST_F(ConfigFileFailedSaveTest, LinkIntoAReadOnlyFolderNamesThatFolder) {
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
  const QString locked = folder("locked");
  const std::string real = oldFileIn(locked);
  ASSERT_EQ(::chmod(real.c_str(), 0666), 0);
  const std::string link = path("link.rvq");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
  const int result = test::runInChild([&] {
    if (!test::dropRoot()) return 2;
    return childResult(failedSaveProblem(link, "(no new file can be made in the folder " + locked.toStdString() + ": "));
  });
  ::chmod(QFile::encodeName(locked).constData(), 0755);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readAll(QString::fromStdString(real)), kStartupLine);
}

// A sync that fails means the disk may not hold the new file: the save fails
// with the system's reason. Before the rename the old file stays; after it,
// the new file is whole but the rename may not survive a power cut.
TEST_F(ConfigFileFailedSaveTest, FailingSyncIsAFailedSave) {
  struct Case {
    test::FailingSync::Of what;
    int error;
    bool renamed;
  };
  for (const Case c : {Case{test::FailingSync::Of::File, EIO, false}, Case{test::FailingSync::Of::File, ENOSPC, false},
                       Case{test::FailingSync::Of::Folder, EIO, true}}) {
    const bool ofFolder = c.what == test::FailingSync::Of::Folder;
    SCOPED_TRACE(std::string(ofFolder ? "folder" : "file") + ": " + std::strerror(c.error));
    const QString where = folder(ofFolder ? "folder sync" : (c.error == EIO ? "file sync EIO" : "file sync ENOSPC"));
    const std::string target = oldFileIn(where);
    const std::string because = ofFolder ? "(the folder " + QDir(where).canonicalPath().toStdString() +
                                               " could not be synced: " + std::strerror(c.error) + ")"
                                         : "(" + std::string(std::strerror(c.error)) + ")";
    {
      const test::FailingSync failing(c.what, c.error);
      EXPECT_EQ(failedSaveProblem(target, because), "");
      EXPECT_EQ(failing.failures(), 1);
    }
    const std::string after = readAll(QString::fromStdString(target));
    if (c.renamed) {
      EXPECT_EQ(after.size(), 3u * 782u) << "the three manuals, whole";
    } else {
      EXPECT_EQ(after, kStartupLine);
    }
    EXPECT_EQ(test::fileNames(where), std::vector<std::string>{"data.rvq"}) << "a temporary file remains";
  }
}

// ------------------------------------------------------------------ what a save keeps

// A save replaces the file; the new one had root's owner and group and lost
// the group of a member saving a shared file.
TEST_F(ConfigFileTest, SaveKeepsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of other owners; run as root to test this";
  const group* audio = ::getgrnam("audio");
  if (audio == nullptr) GTEST_SKIP() << "no group audio on this machine";
  const gid_t audioGid = audio->gr_gid;
  constexpr uid_t kNobody = 65534;
  constexpr uid_t kMember = 4321;  // a user in group audio, not the owner
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
  struct Case {
    const char* name;
    mode_t mode;
    bool asMember;
    uid_t owner;  // afterwards
  };
  for (const Case c : {Case{"root over nobody:audio 0640", 0640, false, kNobody},
                       Case{"member of audio over nobody:audio 0660", 0660, true, kMember}}) {
    SCOPED_TRACE(c.name);
    const std::string target = writeFile("shared.rvq", "old");
    ASSERT_EQ(::chown(target.c_str(), kNobody, audioGid), 0);
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    const int result = test::runInChild([&] {
      if (c.asMember) {
        const gid_t groups[] = {audioGid};
        if (::setgroups(1, groups) != 0 || ::setgid(kMember) != 0 || ::setuid(kMember) != 0) return 2;
      }
      numKeyboards = 1;
      ui.saveFile = target;
      saveFile();
      return state == STATE_FINISHED ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(readAll(QString::fromStdString(target)), kStartupLine);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, audioGid);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    QFile::remove(QString::fromStdString(target));
  }
}

// What the new file could not be given reached the trace only when nothing
// passed it on: the result says it after the success text, and stays on
// screen until the user closes the window (it closed by itself 2 s later, as
// a plain success does).
TEST_F(ConfigFileTest, WhatASaveCouldNotKeepFollowsItsResult) {
  const std::string target = writeFile("data.rvq", "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  setModeCallForTests([](int, mode_t) {
    errno = EPERM;
    return -1;
  });
  numKeyboards = 1;
  ui.saveFile = target;
  saveFile();
  setModeCallForTests(nullptr);
  ASSERT_EQ(state, STATE_FINISHED) << ui.text;
  for (int i = 0; i < 40; ++i) Timer1_Action();
  EXPECT_EQ(ui.text,
            "RVQ configuration data successfully written to a file!\nBut the old file's mode 0640 could not be set on "
            "the new file: Operation not permitted.");
  EXPECT_EQ(readAll(QString::fromStdString(target)), kStartupLine);
  EXPECT_TRUE(ui.visible);
  EXPECT_EQ(ui.activateCount, 0);
  ui.visible = false;
  Timer1_Action();
  EXPECT_EQ(ui.activateCount, 1);

  // A plain success closes by itself again.
  saveFile();
  ASSERT_EQ(state, STATE_FINISHED) << ui.text;
  for (int i = 0; i < 40; ++i) Timer1_Action();
  EXPECT_EQ(ui.text, "RVQ configuration data successfully written to a file!");
  EXPECT_FALSE(ui.visible);
  EXPECT_EQ(ui.activateCount, 2);
}

// Descriptors this process holds open (the listing's own among them).
int openDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (::readdir(dir) != nullptr) ++count;
  ::closedir(dir);
  return count;
}

// A descriptor left open by each save or open would go unseen by every other
// test, until some thousand saves into a session every save and every port
// opening failed (the usual limit is 1024).
TEST_F(ConfigFileTest, SavesAndOpensLeaveNoDescriptorOpen) {
  numKeyboards = 1;
  const std::string target = writeFile("data.rvq", "old");
  // Its attributes are read and copied (where the file system takes them).
  (void)::setxattr(target.c_str(), "user.tag", "A", 1, 0);
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
  setSyncForTests([](int) { return 0; });
  const auto round = [&] {
    for (const std::string& to : {target, path("new.rvq"), path("folder")}) {
      ui.saveFile = to;
      saveFile();
    }
    ::unlink(path("new.rvq").c_str());
    for (const std::string& from : {target, path("folder"), path("missing.rvq")}) {
      ui.openFile = from;
      loadFile();
    }
  };
  round();  // whatever is opened once for good (the random source) is open now
  const int before = openDescriptors();
  for (int i = 0; i < 500; ++i) round();
  const int after = openDescriptors();
  setSyncForTests(nullptr);
  EXPECT_EQ(after, before);
  EXPECT_EQ(readAll(QString::fromStdString(target)).size(), 782u);
  EXPECT_EQ(numKeyboards, 1);
}

// Names of 249 to 255 bytes could be opened but never saved over: the
// temporary name was too long, and the reason read "Unknown error".
TEST_F(ConfigFileTest, LongestNamesAreSavedOver) {
  std::string twoByte;
  while (twoByte.size() < 250) twoByte += "\xC3\xA9";  // é
  for (const std::string& name : {std::string(236, 'a') + ".rvq", std::string(245, 'b') + ".rvq",
                                  std::string(251, 'c') + ".rvq", twoByte + ".rvq", twoByte + "x.rvq"}) {
    SCOPED_TRACE(name.size());
    ASSERT_LE(name.size(), 255u);
    const std::string target = writeFile(name.c_str(), "old");
    numKeyboards = 1;
    state = STATE_SHOW_RESULT;
    ui.saveFile = target;
    saveFile();
    EXPECT_EQ(state, STATE_FINISHED) << ui.text;
    EXPECT_EQ(readAll(QString::fromStdString(target)), kStartupLine);
    EXPECT_EQ(test::fileNames(dir.path()), std::vector<std::string>{name});
    QFile::remove(QString::fromStdString(target));
  }
}

// A kill during a save left its temporary file beside the file for good.
TEST_F(ConfigFileTest, LeftoverTemporaryFilesOfTheSameFileAreRemovedByTheNextSave) {
  const std::string target = writeFile("data.rvq", "old");
  const QDir folder(dir.path());
  const auto make = [&](const std::string& name, bool old) {
    QFile f(folder.filePath(QString::fromStdString(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("partial");
    f.close();
    if (old) {
      const timeval longAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
      EXPECT_EQ(::utimes(QFile::encodeName(f.fileName()).constData(), longAgo), 0);
    }
  };
  make(".data.rvq.rvqconfig-Ab12Cd", true);   // a save killed an hour ago: removed
  make(".data.rvq.rvqconfig-Zz99zZ", false);  // another instance writing now: kept
  make(".data.rvq.rvqconfig-Locked", true);   // locked by a save that still runs: kept
  make(".other.rvq.rvqconfig-Ab12Cd", true);  // another file's: kept
  make(".data.rvq.rvqconfig-Ab12Cde", true);  // not our pattern: kept
  make("data.rvq.Ab12Cd", true);              // not ours: kept
  const int lockedFd = ::open(QFile::encodeName(folder.filePath(".data.rvq.rvqconfig-Locked")).constData(), O_RDONLY);
  ASSERT_GE(lockedFd, 0);
  ASSERT_EQ(::flock(lockedFd, LOCK_EX), 0);

  numKeyboards = 1;
  ui.saveFile = target;
  saveFile();
  ::close(lockedFd);
  EXPECT_EQ(state, STATE_FINISHED);
  EXPECT_EQ(test::fileNames(dir.path()),
            (std::vector<std::string>{".data.rvq.rvqconfig-Ab12Cde", ".data.rvq.rvqconfig-Locked",
                                      ".data.rvq.rvqconfig-Zz99zZ", ".other.rvq.rvqconfig-Ab12Cd", "data.rvq",
                                      "data.rvq.Ab12Cd"}));
  EXPECT_EQ(readAll(QString::fromStdString(target)), kStartupLine);
}

// A name that is not valid UTF-8 went through a lossy conversion and was
// saved to a different file, with the success text.
TEST_F(ConfigFileTest, NameThatIsNotUtf8IsSavedAndOpenedAsItIs) {
  const std::string name = "orgue caf\xE9 \xFF.rvq";
  const std::string target = QFile::encodeName(dir.path()).toStdString() + "/" + name;
  numKeyboards = 1;
  ui.saveFile = target;
  saveFile();
  EXPECT_EQ(state, STATE_FINISHED);
  EXPECT_EQ(test::fileNames(dir.path()), std::vector<std::string>{name});

  resetModelForTests();
  ui.openFile = target;
  loadFile();
  EXPECT_EQ(numKeyboards, 1);
  EXPECT_EQ(state, STATE_FINISHED);
  EXPECT_EQ(currentFileName, name);
  ::unlink(target.c_str());  // QTemporaryDir cannot see this name to remove it
}

// ------------------------------------------------------------------ save, then open

TEST_F(ConfigFileTest, SaveThenOpenFiveManualsGivesTheSameRecords) {
  for (int m = 0; m < kManuals; ++m) fillManual(m);
  const auto saved = allManualsSnapshot();
  std::vector<std::string> images;
  for (int m = 1; m <= kManuals; ++m) {
    std::string image = ffs(256);
    currentKeyboard = m;
    composeVqConfig(image, currentKeyboard, mcuGuardWord);
    images.push_back(image);
  }
  numKeyboards = 5;
  ui.saveFile = path("five.rvq");
  saveFile();
  EXPECT_EQ(readAll(QString::fromStdString(*ui.saveFile)).size(), 5u * 782u);

  resetModelForTests();
  ui.openFile = ui.saveFile;
  loadFile();
  EXPECT_EQ(numKeyboards, 5);
  EXPECT_EQ(currentKeyboard, 6);
  EXPECT_EQ(allManualsSnapshot(), saved);
  for (int m = 1; m <= kManuals; ++m) {
    std::string image = ffs(256);
    currentKeyboard = m;
    composeVqConfig(image, currentKeyboard, mcuGuardWord);
    EXPECT_EQ(image, images[static_cast<std::size_t>(m - 1)]) << m;
  }
  EXPECT_EQ(organOperation, OP_LOAD_FILE);
  EXPECT_EQ(state, STATE_FINISHED);
  EXPECT_EQ(currentFileName, "five.rvq");  // the name only: it ends up in the result text
  EXPECT_EQ(ui.showManualsCount, 1);
  EXPECT_EQ(loadingTraces(), (std::vector<std::string>{
                                 "Loading keyboard # 1 from file ", "Loading keyboard # 2 from file ",
                                 "Loading keyboard # 3 from file ", "Loading keyboard # 4 from file ",
                                 "Loading keyboard # 5 from file "}));
}

// ------------------------------------------------------------------ which lines count

TEST_F(ConfigFileTest, LineKindsLineEndsAndOnlyFiveManuals) {
  const std::string line = kStartupLine.substr(0, 780);
  struct Case {
    const char* name;
    std::string text;
    std::size_t manuals, blank, cutShort;
  };
  const Case cases[] = {
      {"blank second line", line + "\r\n\r\n" + line + "\r\n", 2, 1, 0},
      {"seven lines", [&] { std::string t; for (int i = 0; i < 7; ++i) t += line + "\r\n"; return t; }(), 5, 0, 0},
      {"LF line ends", line + "\n" + line + "\n", 2, 0, 0},
      {"CR line ends", line + "\r" + line + "\r", 2, 0, 0},
      {"CR CR LF: a blank line between", line + "\r\r\n" + line, 2, 1, 0},
      {"no line end at the end", line + "\r\n" + line, 2, 0, 0},
      {"blank lines of blanks and tabs", " \t \r\n" + line + "\r\n\v\f\r\n", 1, 2, 0},
      {"699 characters", line + "\r\n" + line.substr(0, 699) + "\r\n", 1, 0, 1},
      {"700 characters", line.substr(0, 699) + " \r\n", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConfigFileContent content = parseConfigFile(c.text);
    EXPECT_EQ(content.refusal, "");
    ASSERT_EQ(content.images.size(), c.manuals);
    for (const std::string& image : content.images) EXPECT_EQ(image.size(), 256u);
    EXPECT_EQ(content.blankLines, c.blank);
    EXPECT_EQ(content.cutShortLines, c.cutShort);
  }
  // Lines cut short: the first one is named, the others counted.
  const ConfigFileContent cut = parseConfigFile(line + "\r\nff\r\n\r\nff ff 00 \r\n" + line.substr(0, 699));
  EXPECT_EQ(cut.images.size(), 1u);
  EXPECT_EQ(cut.cutShortNote(), "line 2 is cut short: 2 of 780 characters, not read; 2 more lines are cut short");
  EXPECT_EQ(parseConfigFile(line + "\nff \n").cutShortNote(), "line 2 is cut short: 3 of 780 characters, not read");
  EXPECT_EQ(parseConfigFile(line).cutShortNote(), "");
}

// Every form a stored file may have gives the records it was saved from.
TEST_F(ConfigFileTest, StoredFileVariantsGiveTheSavedRecords) {
  std::vector<test::ManualSnapshot> saved;
  for (int m = 0; m < 3; ++m) {
    fillManual(m);
    saved.push_back(test::manualSnapshot(m));
  }
  numKeyboards = 3;
  const std::string text = composeConfigFileText();
  ASSERT_EQ(text.size(), 3u * 782u);
  std::vector<std::string> lines;
  for (int m = 0; m < 3; ++m) lines.push_back(text.substr(782u * static_cast<std::size_t>(m), 780));
  const auto joined = [&](const std::string& end, const std::function<std::string(std::string)>& change) {
    std::string t;
    for (const std::string& l : lines) t += change(l) + end;
    return t;
  };
  const auto same = [](std::string l) { return l; };
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"as saved", text},
      {"LF", joined("\n", same)},
      {"CR", joined("\r", same)},
      {"upper case", joined("\r\n", [](std::string l) {
         std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return std::toupper(c); });
         return l;
       })},
      {"trailing blanks and tabs", joined("\r\n", [](std::string l) { return l + "  \t "; })},
      {"tabs between the pairs", joined("\n", [](std::string l) {
         std::replace(l.begin(), l.end(), ' ', '\t');
         return l;
       })},
      {"779 characters: no blank after the last pair", joined("\r\n", [](std::string l) { return l.substr(0, 779); })},
      {"byte-order mark", "\xEF\xBB\xBF" + text},
      {"blank lines between and after", lines[0] + "\r\n\r\n   \r\n" + lines[1] + "\r\n\t\r\n" + lines[2] + "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::resetRunForTests({.sequencer = true, .model = true});
    open(c.text);
    EXPECT_EQ(numKeyboards, 3);
    EXPECT_EQ(state, STATE_FINISHED);
    for (int m = 0; m < 3; ++m) EXPECT_EQ(test::manualSnapshot(m), saved[static_cast<std::size_t>(m)]) << m;
    for (int i = 0; i < 3; ++i) Timer1_Action();
    EXPECT_EQ(ui.text, "RVQ configuration data loaded from file: in.rvq");
  }

  // Lines of 700 characters: the 233 pairs they hold, FF after them.
  std::vector<test::ManualSnapshot> expected;
  test::resetRunForTests({.sequencer = true, .model = true});
  for (int m = 0; m < 3; ++m) {
    currentKeyboard = m + 1;
    handleMcuProgram(test::bytes(lines[static_cast<std::size_t>(m)].substr(0, 699)) + ffs(23));
    expected.push_back(test::manualSnapshot(m));
  }
  test::resetRunForTests({.sequencer = true, .model = true});
  open(joined("\r\n", [](std::string l) { return l.substr(0, 699) + " "; }));
  EXPECT_EQ(numKeyboards, 3);
  for (int m = 0; m < 3; ++m) EXPECT_EQ(test::manualSnapshot(m), expected[static_cast<std::size_t>(m)]) << m;
}

// A file cut short in its fifth line opened as four manuals with the plain
// success text.
TEST_F(ConfigFileTest, LineCutShortIsNamedAndTheOtherManualsLoad) {
  for (int m = 0; m < kManuals; ++m) fillManual(m);
  const auto saved = allManualsSnapshot();
  numKeyboards = kManuals;
  const std::string text = composeConfigFileText();
  test::resetRunForTests({.sequencer = true, .model = true});
  const auto fresh = allManualsSnapshot();
  open(text.substr(0, 4 * 782) + text.substr(4 * 782, 300) + "\r\n");
  EXPECT_EQ(numKeyboards, 4);
  EXPECT_EQ(currentKeyboard, 5);
  const auto after = allManualsSnapshot();
  for (int m = 0; m < 4; ++m) EXPECT_EQ(after[static_cast<std::size_t>(m)], saved[static_cast<std::size_t>(m)]) << m;
  EXPECT_EQ(after[4], fresh[4]);
  EXPECT_EQ(state, STATE_FINISHED);
  // The result stays on screen until the user closes the window.
  for (int i = 0; i < 40; ++i) Timer1_Action();
  EXPECT_EQ(ui.text,
            "RVQ configuration data loaded from file: in.rvq\nline 5 is cut short: 300 of 780 characters, not read");
  EXPECT_TRUE(ui.visible);
  EXPECT_EQ(ui.activateCount, 0);
  ui.visible = false;
  Timer1_Action();
  EXPECT_EQ(ui.activateCount, 1);
  EXPECT_EQ(currentFileNote, "");
  // The next plain open closes by itself again.
  ui.visible = true;
  open(text);
  for (int i = 0; i < 40; ++i) Timer1_Action();
  EXPECT_EQ(ui.text, "RVQ configuration data loaded from file: in.rvq");
  EXPECT_FALSE(ui.visible);
}

// One trace line per skipped line, each a syslog call on the window's thread:
// a megabyte of newlines froze the window for seconds.
TEST_F(ConfigFileTest, SkippedLinesCostOneTraceLine) {
  const std::string line = kStartupLine.substr(0, 780);
  traces.lines.clear();
  open(line + "\r\n");
  const std::size_t oneManual = traces.lines.size();  // the reader's lines and the loader's
  ASSERT_GT(oneManual, 1u);

  traces.lines.clear();
  open(line + "\r\n" + std::string(1'000'000, '\n') + line + "\r" + std::string(1'000'000, '\r'));
  EXPECT_EQ(numKeyboards, 2);
  EXPECT_LE(traces.lines.size(), 2 * oneManual + 1);
  std::vector<std::string> loader;
  for (const auto& l : traces.lines)
    if (l.find("file") != std::string::npos) loader.push_back(l);
  EXPECT_EQ(loader, (std::vector<std::string>{"Loading keyboard # 1 from file ", "Loading keyboard # 2 from file ",
                                              "Lines skipped in file (blank or cut short): 2000000"}));

  traces.lines.clear();
  state = STATE_SHOW_RESULT;
  open(std::string(1'000'000, '\n'));
  EXPECT_EQ(traces.lines, std::vector<std::string>{
                              "Configuration file refused: in.rvq: no manual line, only 1000000 blank lines"});
  EXPECT_EQ(numKeyboards, 2);
  EXPECT_EQ(state, STATE_SHOW_RESULT);
}

TEST_F(ConfigFileTest, OpenWithABlankLineTakesTheNextLongLine) {
  fillManual(1);
  std::string second = ffs(256);
  currentKeyboard = 2;
  composeVqConfig(second, currentKeyboard, mcuGuardWord);
  const std::string secondLine = formatConfigLine(second + ffs(4));
  resetModelForTests();
  open(kStartupLine + "\r\n" + secondLine + "\r\n");
  EXPECT_EQ(numKeyboards, 2);
  EXPECT_EQ(currentKeyboard, 3);
  std::string reread = ffs(256);
  currentKeyboard = 2;
  composeVqConfig(reread, currentKeyboard, mcuGuardWord);
  EXPECT_EQ(reread, second);
  EXPECT_EQ(loadingTraces(), (std::vector<std::string>{"Loading keyboard # 1 from file ",
                                                       "Loading keyboard # 2 from file "}));
}

TEST_F(ConfigFileTest, OpenThatCannotReadIsReportedAndChangesNothing) {
  fillManual(0);
  const auto before = allManualsSnapshot();
  numKeyboards = 1;
  state = STATE_SHOW_RESULT;
  for (const std::string& target : {path("missing.rvq"), dir.path().toStdString()}) {
    ui.openFile = target;
    loadFile();
    EXPECT_EQ(ui.text.rfind(kOpenFailedText + target + " (", 0), 0u) << ui.text;
    EXPECT_TRUE(ui.visible);
    EXPECT_EQ(state, STATE_SHOW_RESULT);
    EXPECT_EQ(numKeyboards, 1);
    EXPECT_EQ(allManualsSnapshot(), before);
    EXPECT_EQ(ui.showManualsCount, 0);
  }
}

// Calls `fire` from another thread unless disarmed within `after`: ends a
// blocked open or read so that a hang fails the test instead of stopping it.
class Watchdog {
 public:
  Watchdog(std::chrono::milliseconds after, std::function<void()> fire)
      : thread_([this, after, fire = std::move(fire)] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!disarmed_.wait_for(lock, after, [this] { return done_; })) fire();
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    disarmed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable disarmed_;
  bool done_ = false;
  std::thread thread_;
};

TEST_F(ConfigFileTest, OpenOfASpecialFileFailsAtOnce) {
  fillManual(0);
  const auto before = allManualsSnapshot();
  const std::string pipe = path("organ.rvq");
  ASSERT_TRUE(makeSpecialFile("named pipe", pipe));
  const std::string socket = path("socket.rvq");
  ASSERT_TRUE(makeSpecialFile("socket", socket));
  // A writer that opens the pipe and never writes.
  int idleWriter = -1;
  struct Case {
    std::string name, kind, target;
    std::function<void()> setUp, unblock;
  };
  const std::vector<Case> cases = {
      {"named pipe without a writer", "named pipe", pipe, [] {},
       [&] {
         // A writer lets a blocked open go on; closing it ends the read.
         for (int i = 0; i < 200; ++i) {
           const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
           if (fd >= 0) return void(::close(fd));
           std::this_thread::sleep_for(std::chrono::milliseconds(10));
         }
       }},
      {"named pipe whose writer never writes", "named pipe", pipe, [&] { idleWriter = ::open(pipe.c_str(), O_RDWR); },
       [&] { ::close(idleWriter); idleWriter = -1; }},
      {"device", "device", "/dev/zero", [] {}, [] {}},
      {"socket", "socket", socket, [] {}, [] {}},
      {"folder", "folder", dir.path().toStdString(), [] {}, [] {}},
  };
  for (const Case& c : cases) {
    c.setUp();
    numKeyboards = 1;
    state = STATE_SHOW_RESULT;
    ui.openFile = c.target;
    const auto start = std::chrono::steady_clock::now();
    {
      Watchdog watchdog(std::chrono::seconds(1), c.unblock);
      loadFile();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    if (idleWriter >= 0) ::close(idleWriter);
    idleWriter = -1;
    EXPECT_LT(took, std::chrono::seconds(1)) << c.name;
    EXPECT_EQ(ui.text.rfind(kOpenFailedText + c.target + " (it is a " + c.kind + ", not a file)", 0), 0u)
        << c.name << ": " << ui.text;
    EXPECT_EQ(state, STATE_SHOW_RESULT) << c.name;
    EXPECT_EQ(numKeyboards, 1) << c.name;
    EXPECT_EQ(allManualsSnapshot(), before) << c.name;
  }
}

TEST_F(ConfigFileTest, AHugeFileStopsBeingRead) {
  // A sparse gigabyte of zero bytes: refused at its first byte.
  const std::string huge = path("huge.rvq");
  QFile f(QString::fromStdString(huge));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_TRUE(f.resize(1LL << 30));
  f.close();
  numKeyboards = 2;
  state = STATE_SHOW_RESULT;
  ui.openFile = huge;
  loadFile();
  EXPECT_EQ(ui.text, std::string(kInvalidFileText) +
                         "\nhuge.rvq: line 1, character 1: byte 00 is not a hex digit. " + kNothingLoadedText);
  EXPECT_EQ(numKeyboards, 2);
  EXPECT_EQ(state, STATE_SHOW_RESULT);
}

// ------------------------------------------------------------------ refused files

// A file that is no configuration loaded zeros and garbage as manuals, and a
// file without a manual line emptied the console: the edits in memory were
// lost and a save refused. A refused file now changes nothing at all.
TEST_F(ConfigFileTest, RefusedFileKeepsTheRecordsAndALaterSave) {
  // A good three-manual file, opened, then edited in memory.
  for (int m = 0; m < kManuals; ++m) fillManual(m);
  numKeyboards = 3;
  const std::string good = composeConfigFileText();
  resetModelForTests();
  for (int m = 3; m < kManuals; ++m) fillManual(m);  // what rows 4 and 5 held before
  open(good);
  ASSERT_EQ(numKeyboards, 3);
  for (int i = 0; i < 25; ++i) Timer1_Action();
  pistonArray[7].setFunctionGroup(7);
  pistonArray[7].setProgramNumber(99);
  transposeArray[20] = 40;
  const auto records = allManualsSnapshot();
  const int showsBefore = ui.showManualsCount;
  ui.saveFile = path("before.rvq");
  saveFile();
  for (int i = 0; i < 25; ++i) Timer1_Action();
  const int keyboardBefore = currentKeyboard;
  const std::string savedBefore = readAll(QString::fromStdString(*ui.saveFile));
  ASSERT_EQ(savedBefore.size(), 3u * 782u);

  std::mt19937 random(20261214);
  std::string photo(1 << 20, '\0');
  for (char& c : photo) c = static_cast<char>(random() & 0xFF);
  photo.replace(0, 4, "\x89PNG");
  std::string zzPair = good;
  zzPair.replace(782 + 30, 2, "zz");
  std::string zzLine;
  while (zzLine.size() < 780) zzLine += "zz ";
  std::string loneDigits;
  while (loneDigits.size() < 701) loneDigits += "f 1 ";
  std::string tooLongTokens;
  while (tooLongTokens.size() < 900) tooLongTokens += "fff0 123456789 ";
  struct Case {
    const char* name;
    std::string text;
    std::string why;  // what the status text says is wrong
  };
  const std::vector<Case> cases = {
      {"1 MB of random bytes, a photo", photo, "line 1, character 1: byte 89 is not a hex digit"},
      {"NUL bytes", std::string(4096, '\0'), "line 1, character 1: byte 00 is not a hex digit"},
      {"a saved file with one \"zz\" pair", zzPair, "line 2, character 31: \"z\" is not a hex digit"},
      {"a \"zz\" line", zzLine + "\r\n", "line 1, character 1: \"z\" is not a hex digit"},
      {"good manuals, then text", good.substr(0, 2 * 782) + "\r\nhello\r\n",
       "line 4, character 1: \"h\" is not a hex digit"},
      {"a quote", "ff \"ff\"", "line 1, character 4: byte 22 is not a hex digit"},
      {"single digits", loneDigits + "\r\n", "line 1, character 1: a single hex digit where a pair belongs"},
      {"a line ending in half a pair", good.substr(0, 700), "line 1, character 700: a single hex digit where a pair belongs"},
      {"more than two digits", tooLongTokens + "\r\n", "line 1, character 3: more than two hex digits without a blank"},
      {"one endless token", std::string(std::size_t{3} << 20, 'f'), "line 1, character 3: more than two hex digits without a blank"},
      {"half a byte-order mark", "\xEF\xBB" + good, "line 1, character 1: byte EF is not a hex digit"},
      {"empty", "", "the file is empty"},
      {"only a byte-order mark", "\xEF\xBB\xBF", "the file is empty"},
      {"only short lines", "ff ff ff\r\n00 01\r\n\r\n", "no manual line; line 1 is cut short: 8 of 780 characters"},
      {"only blank lines", "\r\n\n  \r\t\r\n", "no manual line, only 4 blank lines"},
      {"17 MB of newlines", std::string(std::size_t{17} << 20, '\n'),
       "the file goes on past 16 MB, far longer than configuration data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state = STATE_SHOW_RESULT;
    ui.visible = false;
    open(c.text);
    EXPECT_EQ(ui.text, std::string(kInvalidFileText) + "\nin.rvq: " + c.why + ". " + kNothingLoadedText);
    EXPECT_TRUE(ui.visible);
    EXPECT_EQ(allManualsSnapshot(), records);
    EXPECT_EQ(numKeyboards, 3);
    EXPECT_EQ(currentKeyboard, keyboardBefore);
    EXPECT_EQ(currentFileName, "");
    EXPECT_EQ(ui.showManualsCount, showsBefore) << "the console's rows stay";
    EXPECT_EQ(state, STATE_SHOW_RESULT) << "no result step: it would show the rows again";
    for (int i = 0; i < 25; ++i) Timer1_Action();
    EXPECT_EQ(ui.text.rfind(kInvalidFileText, 0), 0u) << "no success text";
    ui.saveFile = path("after.rvq");
    saveFile();
    EXPECT_EQ(state, STATE_FINISHED);
    EXPECT_EQ(readAll(QString::fromStdString(*ui.saveFile)), savedBefore);
    for (int i = 0; i < 25; ++i) Timer1_Action();
  }
}

// The reader's rules on any text: cut where they may, the same result.
TEST_F(ConfigFileTest, ReadsOfAnySizeGiveTheSameContent) {
  const std::string line = kStartupLine.substr(0, 780);
  for (const std::string& text : {"\xEF\xBB\xBF" + line + "\r\n\r\n" + line + "\r", line + "\r\nff zz\r\n",
                                  std::string("\r\n\xEF\xBB\xBF")}) {
    const ConfigFileContent whole = parseConfigFile(text);
    for (std::size_t chunk = 1; chunk <= 4; ++chunk) {
      ConfigFileParser parser;
      for (std::size_t pos = 0; pos < text.size(); pos += chunk) parser.feed(std::string_view(text).substr(pos, chunk));
      parser.finish();
      EXPECT_EQ(parser.content().images, whole.images) << chunk;
      EXPECT_EQ(parser.content().refusal, whole.refusal) << chunk;
      EXPECT_EQ(parser.content().blankLines, whole.blankLines) << chunk;
    }
  }
  EXPECT_EQ(parseConfigFile(std::string("\r\n\xEF\xBB\xBF")).refusal, "line 2, character 1: byte EF is not a hex digit");
}

// ------------------------------------------------------------------ malformed manual lines

TEST_F(ConfigFileTest, ShortCountedLineIsPaddedWithFF) {
  // 234 pairs (702 characters): image bytes 0..233, the rest must read as FF.
  const std::string cut = kStartupLine.substr(0, 702);
  std::string expected = test::bytes(cut);
  ASSERT_EQ(expected.size(), 234u);
  expected += ffs(22);
  const ConfigFileContent content = parseConfigFile(cut);
  ASSERT_EQ(content.images.size(), 1u);
  EXPECT_EQ(content.images[0], expected);

  // Piston codes 12..19 sit past the cut and read as FF FF, like the others.
  for (int p = 0; p < kPistonsPerManual; ++p) pistonArray[static_cast<std::size_t>(p)].setFunctionGroup(5);
  open(cut + "\r\n");
  EXPECT_EQ(numKeyboards, 1);
  for (int p = 0; p < kPistonsPerManual; ++p) EXPECT_EQ(pistonArray[static_cast<std::size_t>(p)].functionGroup(), 0) << p;
  EXPECT_EQ(keyboardArray[0].pistonsChannel(), 0);  // offset 32 = 80 came from the line
}

TEST_F(ConfigFileTest, LongManualLineKeepsItsFirst256Pairs) {
  // 300 pairs: what follows the image and its four FF bytes is not read.
  std::string line = kStartupLine.substr(0, 780);
  for (int i = 0; i < 40; ++i) line += "00 ";
  const ConfigFileContent content = parseConfigFile(line);
  ASSERT_EQ(content.images.size(), 1u);
  EXPECT_EQ(content.images[0], test::bytes(kStartupLine.substr(0, 768)));
}

}  // namespace
}  // namespace rvq
