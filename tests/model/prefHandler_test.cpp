#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "model/folderFile.h"
#include "model/modMcuGlobals.h"
#include "model/prefHandler.h"
#include "support/account_data.h"
#include "support/bytes.h"
#include "support/file_faults.h"
#include "support/private_home.h"
#include "support/trace_capture.h"

namespace rvq {
namespace {

// Each test gets its own home, so the config folder (test mode) is private
// to it and no other test program can see or change the file.
class PrefFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    folder = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
    ASSERT_TRUE(folder.startsWith(home.path())) << folder.toStdString();
    ASSERT_TRUE(QDir().mkpath(folder));
    resetModelForTests();
  }
  void TearDown() override { resetModelForTests(); }

  QString path() const { return QDir(folder).filePath("RVQconfig"); }
  void writeFile(const std::string& bytes) {
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
  }
  std::string readFile() {
    QFile file(path());
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
  }

  test::PrivateHome home;
  QString folder;
};

using test::bytes;

constexpr uid_t kRoot = 0;
using test::bytesOf;
using test::kNobody;  // the user dropRoot() becomes

std::string readBytes(const std::string& path) {
  QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(unreadable)");
}

bool writeBytes(const std::string& path, const std::string& bytes) {
  QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

bool isLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Choices "5" and "6" as found, and "2" and "1" as the tests save them.
const std::string kFound = bytes({0x00, 0x00, 0x00, 0x01, 0x01, 0x35, 0x01, 0x36});
const std::string kSaved = bytes({0x00, 0x00, 0x00, 0x01, 0x01, 0x32, 0x01, 0x31});

std::string hex(const std::string& file) { return QByteArray::fromStdString(file).toHex().toStdString(); }

TEST_F(PrefFileTest, WritesTheExactBytes) {
  ASSERT_TRUE(savePrefBin("RVQconfig", "2", "1"));
  EXPECT_EQ(readFile(), bytes({0x00, 0x00, 0x00, 0x01, 0x01, 0x32, 0x01, 0x31}));

  // Replacing a longer file leaves nothing of it behind.
  ASSERT_TRUE(savePrefBin("RVQconfig", "12", ""));
  EXPECT_EQ(readFile(), bytes({0x00, 0x00, 0x00, 0x01, 0x02, 0x31, 0x32, 0x00}));
}

TEST_F(PrefFileTest, LoadReadsBothChoicesBack) {
  ASSERT_TRUE(savePrefBin("RVQconfig", "2", "1"));
  test::TraceCapture capture;
  loadMcuIniFile();
  EXPECT_EQ(MIDIinDeviceName, "2");
  EXPECT_EQ(MIDIoutDeviceName, "1");
  EXPECT_EQ(capture.lines, std::vector<std::string>{"Reading INI file"});
}

TEST_F(PrefFileTest, MissingFileLeavesTheChoicesAlone) {
  MIDIinDeviceName = "3";
  MIDIoutDeviceName = "4";
  loadMcuIniFile();
  EXPECT_EQ(MIDIinDeviceName, "3");
  EXPECT_EQ(MIDIoutDeviceName, "4");

  std::string in = "x";
  std::string out = "y";
  EXPECT_FALSE(getPrefBin("RVQconfig", in, out));
  EXPECT_EQ(in, "x");
  EXPECT_EQ(out, "y");
}

TEST_F(PrefFileTest, VersionIsIgnoredAndEmptyStringsAreValid) {
  struct Case {
    std::string file;
    std::string in, out;
  };
  const Case cases[] = {
      {bytes({0x00, 0x00, 0x00, 0x07, 0x01, 0x32, 0x01, 0x31}), "2", "1"},  // version 7
      {bytes({0x01, 0x00, 0x00, 0x00, 0x01, 0x32, 0x01, 0x31}), "2", "1"},  // 1, little-endian
      {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x31, 0x30, 0x01, 0x39}), "10", "9"},
      {bytes({0x00, 0x00, 0x00, 0x01, 0x00, 0x00}), "", ""},  // no preselection
  };
  for (const Case& c : cases) {
    writeFile(c.file);
    std::string in = "x";
    std::string out = "y";
    EXPECT_TRUE(getPrefBin("RVQconfig", in, out)) << hex(c.file);
    EXPECT_EQ(in, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(PrefFileTest, ShortOrLyingFilesCountAsMissing) {
  const std::string cases[] = {
      std::string(),                                            // empty
      bytes({0x00, 0x00, 0x01}),                                // version cut short
      bytes({0x00, 0x00, 0x00, 0x01}),                          // no first length
      bytes({0x00, 0x00, 0x00, 0x01, 0x05, 0x32}),              // first string shorter than its length
      bytes({0x00, 0x00, 0x00, 0x01, 0x01, 0x32}),              // no second length
      bytes({0x00, 0x00, 0x00, 0x01, 0x01, 0x32, 0x02, 0x31}),  // second string cut short
      bytes({0x00, 0x00, 0x00, 0x01, 0xFF, 0x32, 0x01, 0x31}),  // length 255, 3 bytes left
  };
  for (const std::string& file : cases) {
    SCOPED_TRACE(hex(file));
    writeFile(file);
    MIDIinDeviceName = "2";
    MIDIoutDeviceName = "1";
    test::TraceCapture capture;
    loadMcuIniFile();
    EXPECT_EQ(MIDIinDeviceName, "2");
    EXPECT_EQ(MIDIoutDeviceName, "1");
    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_EQ(capture.lines[0], "Reading INI file");
    EXPECT_EQ(capture.lines[1].rfind("Preferences file is damaged and was ignored: ", 0), 0u);
  }
}

// A named pipe as the preferences file kept the console from ever painting:
// the read waited in open() for a writer.
TEST_F(PrefFileTest, SpecialFileAsPreferencesIsIgnoredAtOnce) {
  for (const std::string kind : {"named pipe", "socket", "folder"}) {
    SCOPED_TRACE(kind);
    QFile::remove(path());
    ASSERT_TRUE(test::makeSpecialFile(kind, QFile::encodeName(path()).toStdString()));
    const int result = test::runInChild([&] {
      ::alarm(5);  // a read that blocks ends the child with SIGALRM
      test::TraceCapture capture;
      MIDIinDeviceName = "2";
      loadMcuIniFile();
      if (MIDIinDeviceName != "2") return 1;
      const std::vector<std::string> expected = {
          "Reading INI file", "Preferences file could not be opened: " + QFile::encodeName(path()).toStdString() +
                                  " (it is a " + kind + ", not a file)"};
      return capture.lines == expected ? 0 : 3;
    });
    EXPECT_EQ(result, 0) << (result == 128 + SIGALRM ? "still reading after 5 s" : "wrong result or trace");
    QDir().rmdir(path());
  }
}

// With HOME unset the file went to /.config at the root of the file system.
TEST_F(PrefFileTest, NoAbsoluteConfigFolderWritesNothing) {
  for (const char* home : {"", "relative/home"}) {
    SCOPED_TRACE(home);
    const int result = test::runInChild([&] {
      if (*home == '\0') ::unsetenv("HOME");
      else ::setenv("HOME", home, 1);
      ::setenv("XDG_CONFIG_HOME", "also/relative", 1);
      test::TraceCapture capture;
      if (savePrefBin("RVQconfig", "2", "1")) return 1;
      std::string in, out;
      if (getPrefBin("RVQconfig", in, out)) return 4;
      const std::string why = " neither XDG_CONFIG_HOME nor HOME is an absolute folder";
      const std::vector<std::string> expected = {"Preferences file not written:" + why,
                                                 "Preferences file not read:" + why};
      return capture.lines == expected ? 0 : 3;
    });
    EXPECT_EQ(result, 0);
  }
  EXPECT_FALSE(QFile::exists("/.config/RVQconfig"));
  EXPECT_FALSE(QFile::exists("/.qttest/config/RVQconfig"));
}

// Every close rewrote and synced the file and its folder, also when nothing
// had changed; missing folders were made 0777 less the umask.
TEST_F(PrefFileTest, UnchangedChoicesAreNotWrittenAndFoldersMadeArePrivate) {
  ASSERT_TRUE(QDir(home.path() + "/.qttest").removeRecursively());
  const mode_t oldMask = ::umask(0);  // the folders' mode must not depend on it
  const bool saved = savePrefBin("RVQconfig", "2", "1");
  ::umask(oldMask);
  ASSERT_TRUE(saved);
  for (const QString& made : {home.path() + "/.qttest", folder}) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << made.toStdString();
  }

  struct stat before {};
  ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &before), 0);
  {
    // A write would sync: a failing sync makes any write show.
    const test::FailingSync failing(test::FailingSync::Of::File, EIO);
    EXPECT_TRUE(savePrefBin("RVQconfig", "2", "1"));
    EXPECT_EQ(failing.failures(), 0) << "the unchanged file was written again";
    EXPECT_FALSE(savePrefBin("RVQconfig", "3", "1")) << "a changed choice is written";
  }
  struct stat after {};
  ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  ASSERT_TRUE(savePrefBin("RVQconfig", "3", "1"));
  EXPECT_EQ(readFile(), bytes({0x00, 0x00, 0x00, 0x01, 0x01, 0x33, 0x01, 0x31}));
}

// Outside Qt's test mode XDG_CONFIG_HOME counts only when it is absolute.
TEST_F(PrefFileTest, RelativeXdgConfigHomeIsIgnored) {
  const std::string own = bytesOf(home.path());
  const int result = test::runInChild([&] {
    QStandardPaths::setTestModeEnabled(false);
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    if (!savePrefBin("RVQconfig", "2", "1")) return 1;
    ::setenv("XDG_CONFIG_HOME", (own + "/srv").c_str(), 1);
    if (!savePrefBin("RVQconfig", "3", "1")) return 3;
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readBytes(own + "/.config/RVQconfig"), kSaved);
  EXPECT_EQ(readBytes(own + "/srv/RVQconfig"), bytes({0x00, 0x00, 0x00, 0x01, 0x01, 0x33, 0x01, 0x31}));
}

TEST_F(PrefFileTest, LongestStringsRoundTrip) {
  const std::string in(255, '7');
  const std::string out(255, '8');
  ASSERT_TRUE(savePrefBin("RVQconfig", in, out));
  EXPECT_EQ(readFile().size(), 6u + 255 + 255);
  std::string a, b;
  ASSERT_TRUE(getPrefBin("RVQconfig", a, b));
  EXPECT_EQ(a, in);
  EXPECT_EQ(b, out);
}

TEST_F(PrefFileTest, FailedWriteReportsFalseAndKeepsTheOldFile) {
  ASSERT_TRUE(savePrefBin("RVQconfig", "2", "1"));
  const std::string before = readFile();

  // A string that no length byte can describe is refused, not written wrongly.
  test::TraceCapture capture;
  EXPECT_FALSE(savePrefBin("RVQconfig", std::string(256, '1'), "1"));
  EXPECT_EQ(readFile(), before);
  ASSERT_EQ(capture.lines.size(), 1u);
  EXPECT_EQ(capture.lines[0], "Preferences file not written: device choice too long");

  // A folder that cannot hold the file: writing fails and says so.
  ASSERT_TRUE(QDir(folder).removeRecursively());
  QFile blocker(folder);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  capture.lines.clear();
  EXPECT_FALSE(savePrefBin("RVQconfig", "2", "1"));
  ASSERT_EQ(capture.lines.size(), 1u);
  EXPECT_EQ(capture.lines[0].rfind("Preferences file could not be written: ", 0), 0u);
}

TEST_F(PrefFileTest, FullDiskReportsFalseAndKeepsTheOldFile) {
  test::SmallTmpfs disk(folder);
  if (!disk.mounted())
    GTEST_SKIP() << "cannot mount a 16 KiB tmpfs (" << disk.whyNot() << "); run as root to test a full disk";
  ASSERT_TRUE(savePrefBin("RVQconfig", "2", "1"));
  const std::string before = readFile();
  ASSERT_TRUE(disk.fill());
  test::TraceCapture capture;
  EXPECT_FALSE(savePrefBin("RVQconfig", "12", "3"));
  EXPECT_EQ(readFile(), before);
  EXPECT_EQ(test::fileNames(folder), (std::vector<std::string>{"RVQconfig", "filler"}));
  ASSERT_EQ(capture.lines.size(), 1u);
  EXPECT_EQ(capture.lines[0].rfind("Preferences file could not be written: ", 0), 0u);

  // The next run reads the old choices.
  std::string in, out;
  ASSERT_TRUE(getPrefBin("RVQconfig", in, out));
  EXPECT_EQ(in, "2");
  EXPECT_EQ(out, "1");
}

TEST_F(PrefFileTest, FileSizeLimitReportsFalseAndKeepsTheOldFile) {
  ASSERT_TRUE(savePrefBin("RVQconfig", "2", "1"));
  const std::string before = readFile();
  const int result = test::runInChild([] {
    std::signal(SIGXFSZ, SIG_IGN);  // as start-up does
    const rlimit limit{4, 4};       // the new file has 9 bytes
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    return savePrefBin("RVQconfig", "12", "3") ? 1 : 0;
  });
  EXPECT_EQ(result, 0) << "1: the save reported success";
  EXPECT_EQ(readFile(), before);
  EXPECT_EQ(test::fileNames(folder), std::vector<std::string>{"RVQconfig"});
}

// Run as root with the config folder in another user's home, whose RVQconfig
// linked to a file outside it, closing the tool replaced that file.
TEST_F(PrefFileTest, WrittenOnlyWhereTheFolderAndTheEntryAreTheUsers) {
  const uid_t me = ::geteuid();
  QTemporaryDir outside;
  ASSERT_TRUE(outside.isValid());
  const std::string target = bytesOf(outside.path()) + "/target";
  const std::string dir = bytesOf(folder);
  const std::string entry = dir + "/RVQconfig";
  const std::string runsIt = " belongs to nobody, not to root who runs the tool";
  enum class Entry { None, Link, File };
  struct Case {
    const char* what;
    uid_t folderOwner;
    Entry kind;
    uid_t entryOwner;
    std::string why;  // empty: written
  };
  const Case cases[] = {
      {"own link in own folder", me, Entry::Link, me, ""},
      {"nobody's link in nobody's folder", kNobody, Entry::Link, kNobody, "the folder " + dir + runsIt},
      {"nobody's link in root's folder", kRoot, Entry::Link, kNobody, "the link " + entry + runsIt},
      {"nobody's file in root's folder", kRoot, Entry::File, kNobody, "the file " + entry + runsIt},
      {"root's link in nobody's folder", kNobody, Entry::Link, kRoot, "the folder " + dir + runsIt},
      {"root's file in nobody's folder", kNobody, Entry::File, kRoot, "the folder " + dir + runsIt},
      {"no file in nobody's folder", kNobody, Entry::None, kRoot, "the folder " + dir + runsIt},
  };
  test::RowsNeedingRoot rows("needs root to give the folder and the file to another user");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.folderOwner != me || c.entryOwner != me) && !rows.runs(c.what)) continue;
    ::unlink(entry.c_str());
    ASSERT_TRUE(writeBytes(target, kFound));
    const bool made = c.kind == Entry::Link   ? ::symlink(target.c_str(), entry.c_str()) == 0
                      : c.kind == Entry::File ? writeBytes(entry, kFound)
                                              : true;
    ASSERT_TRUE(made);
    ASSERT_TRUE(c.kind == Entry::None || test::giveTo(entry, c.entryOwner));
    ASSERT_TRUE(test::giveTo(dir, c.folderOwner));

    test::TraceCapture capture;
    EXPECT_EQ(savePrefBin("RVQconfig", "2", "1"), c.why.empty());
    EXPECT_EQ(capture.lines, c.why.empty() ? std::vector<std::string>{}
                                           : std::vector<std::string>{"Preferences file not written: " + c.why});
    EXPECT_EQ(readBytes(target), c.why.empty() ? kSaved : kFound);
    EXPECT_EQ(isLink(entry), c.kind == Entry::Link);
    EXPECT_EQ(readBytes(entry), c.kind == Entry::File   ? kFound
                                : c.kind == Entry::Link ? readBytes(target)
                                                        : "(unreadable)");

    // Still read: the choices found come in.
    std::string in = "x", out = "y";
    EXPECT_EQ(getPrefBin("RVQconfig", in, out), c.kind != Entry::None);
    const char* const read = c.kind == Entry::None ? "xy" : c.why.empty() ? "21" : "56";
    EXPECT_EQ(in + out, read);
  }
  if (!rows.passedOver().empty()) GTEST_SKIP() << rows.passedOver();
}

// The same rule for a user who is not root (nobody where the tests run as
// root): her own link in her own folder is written through; a folder of
// root's that she may write is not.
TEST_F(PrefFileTest, AnotherUserWritesOnlyInTheirOwnFolder) {
  const uid_t user = test::droppedUser();
  for (const QString& onTheWay : {home.path(), home.path() + "/.qttest"})
    ASSERT_EQ(::chmod(bytesOf(onTheWay).c_str(), 0755), 0);
  QTemporaryDir outside;
  ASSERT_TRUE(outside.isValid());
  ASSERT_TRUE(test::giveTo(bytesOf(outside.path()), user));
  const std::string target = bytesOf(outside.path()) + "/target";
  const std::string dir = bytesOf(folder);
  const std::string entry = dir + "/RVQconfig";
  struct Case {
    const char* what;
    uid_t folderOwner;
    mode_t folderMode;
    std::string why;  // empty: written
  };
  const Case cases[] = {
      {"her folder", user, 0700, ""},
      {"root's folder open to all", kRoot, 0777,
       "the folder " + dir + " belongs to root, not to nobody who runs the tool"},
  };
  test::RowsNeedingRoot rows("needs root to give a folder to root and act as nobody");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.folderOwner != user && !rows.runs(c.what)) continue;
    ::unlink(entry.c_str());
    ASSERT_TRUE(writeBytes(target, kFound));
    ASSERT_TRUE(test::giveTo(target, user));
    ASSERT_EQ(::symlink(target.c_str(), entry.c_str()), 0);
    ASSERT_TRUE(test::giveTo(entry, user));
    ASSERT_TRUE(test::giveTo(dir, c.folderOwner));
    ASSERT_EQ(::chmod(dir.c_str(), c.folderMode), 0);

    const int result = test::runInChild([&] {
      if (!test::dropRoot()) return 2;
      test::TraceCapture capture;
      if (savePrefBin("RVQconfig", "2", "1") != c.why.empty()) return 1;
      const std::vector<std::string> expected = c.why.empty() ? std::vector<std::string>{}
                                                              : std::vector<std::string>{
                                                                    "Preferences file not written: " + c.why};
      if (capture.lines != expected) {
        for (const std::string& line : capture.lines) std::fprintf(stderr, "trace: %s\n", line.c_str());
        return 3;
      }
      return 0;
    });
    EXPECT_EQ(result, 0) << "1: wrong result, 2: still root, 3: wrong trace";
    EXPECT_EQ(readBytes(target), c.why.empty() ? kSaved : kFound);
    EXPECT_TRUE(isLink(entry));
  }
  if (!rows.passedOver().empty()) GTEST_SKIP() << rows.passedOver();
}

// Qt writes the file dialog's state, QtProject.conf, through a link as well:
// run as root with the folder in another user's home, it replaced the file
// the link led to. It is kept under the preferences' rule, else nowhere.
TEST_F(PrefFileTest, DialogStateIsKeptOnlyWhereTheFolderAndTheEntryAreTheUsers) {
  const uid_t me = ::geteuid();
  QTemporaryDir outside;
  ASSERT_TRUE(outside.isValid());
  const std::string target = bytesOf(outside.path()) + "/target";
  const std::string dir = bytesOf(folder);
  const std::string entry = dir + "/QtProject.conf";
  struct Case {
    const char* what;
    uid_t owner;  // of the folder and the link
    std::string why;  // empty: kept
  };
  const Case cases[] = {
      {"own link in own folder", me, ""},
      {"nobody's link in nobody's folder", kNobody,
       "the folder " + dir + " belongs to nobody, not to root who runs the tool"},
  };
  test::RowsNeedingRoot rows("needs root to give the folder and the link to another user");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.owner != me && !rows.runs(c.what)) continue;
    ::unlink(entry.c_str());
    ASSERT_TRUE(writeBytes(target, "precious\n"));
    ASSERT_EQ(::symlink(target.c_str(), entry.c_str()), 0);
    ASSERT_TRUE(test::giveTo(entry, c.owner));
    ASSERT_TRUE(test::giveTo(dir, c.owner));

    test::TraceCapture capture;
    EXPECT_EQ(keepQtSettingsInConfigFolder(), c.why.empty());
    {
      QSettings settings(QSettings::UserScope, "QtProject");
      settings.setValue("probe", 1);
    }
    EXPECT_EQ(capture.lines, c.why.empty() ? std::vector<std::string>{}
                                           : std::vector<std::string>{
                                                 "The file dialog's state is neither read nor written: " + c.why});
    EXPECT_EQ(readBytes(target), c.why.empty() ? "[General]\nprobe=1\n" : "precious\n");
    EXPECT_TRUE(isLink(entry));
  }
  if (!rows.passedOver().empty()) GTEST_SKIP() << rows.passedOver();
}

// Root with HOME in another user's home that has no configuration folder
// made it there as root:root and wrote both files into it: from then on that
// user's own programs could not write in it.
TEST_F(PrefFileTest, RootMakesNothingInAnotherUsersHome) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the home to another user";
  ASSERT_EQ(::chmod(bytesOf(home.path()).c_str(), 0755), 0);
  const std::string theirs = bytesOf(home.path()) + "/theirs";
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
  qputenv("HOME", QByteArray::fromStdString(theirs));
  const std::string why = "the folder " + theirs + "/.qttest/config is not there, and the folder " + theirs +
                          " above it belongs to nobody, not to root who runs the tool";

  EXPECT_EQ(whyPrefsNotWritable(), why) << "known before anything is written";
  test::TraceCapture capture;
  EXPECT_FALSE(savePrefBin("RVQconfig", "2", "1"));
  EXPECT_FALSE(keepQtSettingsInConfigFolder());
  {
    QSettings settings(QSettings::UserScope, "QtProject");
    settings.setValue("probe", 1);
  }
  EXPECT_EQ(test::fileNames(QFile::decodeName(QByteArray::fromStdString(theirs))), std::vector<std::string>{});
  EXPECT_EQ(capture.lines, (std::vector<std::string>{"Preferences file not written: " + why,
                                                     "The file dialog's state is neither read nor written: " + why}));
}

// Root's configuration folder inside a folder everyone may change: another
// user exchanged it with a link to a folder of hers whose RVQconfig and
// QtProject.conf led to a file of root's, and the writes that followed the
// path anew after the check replaced that file.
TEST_F(PrefFileTest, FolderExchangedMeanwhileNeverLeadsAWriteElsewhere) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the exchanged folder to another user";
  QTemporaryDir outside;
  ASSERT_TRUE(outside.isValid());
  const std::string victim = bytesOf(outside.path()) + "/victim";
  // Any file of root's that Qt's settings reader does not refuse.
  const std::string kPrecious = "precious=1\n";
  ASSERT_TRUE(writeBytes(victim, kPrecious));

  // Open to all, not sticky: anyone may rename what is in it.
  const std::string open = bytesOf(home.path()) + "/open";
  ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  const std::string real = open + "/.qttest";
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((real + "/config").c_str(), 0700), 0);
  const std::string theirs = open + "/theirs";
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((theirs + "/config").c_str(), 0755), 0);
  for (const std::string& made : {theirs, theirs + "/config"}) ASSERT_EQ(::chown(made.c_str(), kNobody, kNobody), 0);
  for (const char* name : {"/config/RVQconfig", "/config/QtProject.conf"}) {
    ASSERT_EQ(::symlink(victim.c_str(), (theirs + name).c_str()), 0);
    ASSERT_EQ(::lchown((theirs + name).c_str(), kNobody, kNobody), 0);
  }
  const std::string swap = open + "/swap";
  ASSERT_EQ(::symlink(theirs.c_str(), swap.c_str()), 0);
  ASSERT_EQ(::lchown(swap.c_str(), kNobody, kNobody), 0);
  qputenv("HOME", QByteArray::fromStdString(open));

  // The other user's part: the real folder and the link change places, over
  // and over while the preferences are written; while a file dialog is open,
  // once when it has opened and back once it has closed (she sees it open
  // when its state is read).
  const int openFd = ::open(open.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(openFd, 0);
  std::atomic<bool> stop{false};
  std::atomic<bool> freeRunning{true};
  std::atomic<bool> paused{false};
  std::atomic<int> asked{0};
  std::atomic<long> exchanges{0};
  std::thread exchanger([&] {
    while (!stop) {
      const bool free = freeRunning;
      paused = !free;
      if (!free && asked == 0) {
        std::this_thread::yield();
        continue;
      }
      if (::renameat2(openFd, ".qttest", openFd, "swap", RENAME_EXCHANGE) != 0) continue;
      ++exchanges;
      if (!free) --asked;
    }
  });
  const auto exchange = [&] {
    asked = 1;
    while (asked != 0) std::this_thread::yield();
  };

  int victimWrites = 0;
  const auto victimChanged = [&] {
    if (readBytes(victim) == kPrecious) return false;
    ++victimWrites;
    return writeBytes(victim, kPrecious);
  };
  int preferenceHits = 0;
  int dialogHits = 0;
  {
    test::TraceCapture capture;  // thousands of refusals
    for (int i = 0; i < 5000; ++i) {
      savePrefBin("RVQconfig", i % 2 == 0 ? "2" : "3", "1");
      if (victimChanged()) ++preferenceHits;
    }
    freeRunning = false;
    while (!paused) std::this_thread::yield();
    if (exchanges % 2 != 0) exchange();
    for (int i = 0; i < 20; ++i) {
      // As the file dialog does: its settings are read when it opens and
      // written when it closes.
      keepQtSettingsInConfigFolder();
      {
        QSettings settings(QSettings::UserScope, "QtProject");
        (void)settings.value("round");
        exchange();
        settings.setValue("round", i);
      }
      exchange();
      if (victimChanged()) ++dialogHits;
    }
  }
  stop = true;
  exchanger.join();
  ::close(openFd);
  EXPECT_GT(exchanges, 0);
  EXPECT_EQ(preferenceHits, 0) << "of 5000 preference writes replaced the victim";
  EXPECT_EQ(dialogHits, 0) << "of 20 dialog rounds replaced the victim";
  EXPECT_EQ(victimWrites, preferenceHits + dialogHits);
  EXPECT_EQ(readBytes(victim), kPrecious);
}

// A user's own home, private or readable by all, still gets the folders made
// and both files written; for whoever runs the tests and, where that is
// root, for another user alike.
TEST_F(PrefFileTest, OwnHomeStillGetsBothFiles) {
  const uid_t me = ::geteuid();
  ASSERT_EQ(::chmod(bytesOf(home.path()).c_str(), 0755), 0);
  struct Case {
    const char* what;
    uid_t user;
    mode_t homeMode;
  };
  const Case cases[] = {
      {"her own, 0700", me, 0700},
      {"her own, 0755", me, 0755},
      {"nobody, 0700", kNobody, 0700},
      {"nobody, 0755", kNobody, 0755},
  };
  test::RowsNeedingRoot rows("needs root to act as the user nobody");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.user != me && !rows.runs(c.what)) continue;
    const std::string own = bytesOf(home.path()) + "/own" + std::to_string(n++);
    ASSERT_EQ(::mkdir(own.c_str(), c.homeMode), 0);
    ASSERT_EQ(::chmod(own.c_str(), c.homeMode), 0);
    ASSERT_TRUE(test::giveTo(own, c.user));
    const int result = test::runInChild([&] {
      if (c.user != me && !test::dropRoot()) return 2;
      ::setenv("HOME", own.c_str(), 1);
      if (!whyPrefsNotWritable().empty()) return 5;
      test::TraceCapture capture;
      if (!savePrefBin("RVQconfig", "2", "1")) return 1;
      if (!keepQtSettingsInConfigFolder()) return 4;
      {
        QSettings settings(QSettings::UserScope, "QtProject");
        settings.setValue("probe", 1);
      }
      for (const std::string& line : capture.lines) std::fprintf(stderr, "trace: %s\n", line.c_str());
      return capture.lines.empty() ? 0 : 3;
    });
    EXPECT_EQ(result, 0)
        << "1: preferences not written, 2: still root, 3: a trace line, 4: dialog state not kept, 5: said not writable";
    EXPECT_EQ(readBytes(own + "/.qttest/config/RVQconfig"), kSaved);
    EXPECT_EQ(readBytes(own + "/.qttest/config/QtProject.conf"), "[General]\nprobe=1\n");
  }
  if (!rows.passedOver().empty()) GTEST_SKIP() << rows.passedOver();
}

// Root's own link in root's own folder was written through wherever it led:
// where another user may write the link's folder (and put another link of
// root's in its place) or change a folder on the way to what it leads to, the
// write could be led to any file of root's.
TEST_F(PrefFileTest, OwnLinkIsFollowedOnlyWhereNoOtherUserCanRedirectIt) {
  const uid_t me = ::geteuid();
  const std::string othersThanMe = " may be written by users other than " + test::nameOf(me);
  const std::string dir = bytesOf(folder);
  const std::string entry = dir + "/RVQconfig";
  QTemporaryDir outside;
  ASSERT_TRUE(outside.isValid());
  const std::string out = bytesOf(outside.path());
  struct Case {
    const char* what;
    mode_t folderMode;  // of the configuration folder
    std::string way;    // the folder the link leads into, made under `out`
    mode_t wayMode;
    uid_t wayOwner;
    std::string why;  // empty: written through
  };
  const Case cases[] = {
      {"a private way", 0700, "/dotfiles", 0755, me, ""},
      {"a folder open to all holds the link", 0777, "/dotfiles", 0755, me, "the folder " + dir + othersThanMe},
      {"a sticky folder holds the link", 01777, "/dotfiles", 0755, me, ""},
      {"the way leads through a folder open to all", 0700, "/open/dotfiles", 0777, me,
       "the folder " + out + "/open, on the way to " + out + "/open/dotfiles/RVQconfig," + othersThanMe},
      {"the way leads into another user's folder", 0700, "/theirs", 0755, kNobody,
       "the folder " + out + "/theirs, on the way to " + out +
           "/theirs/RVQconfig, belongs to nobody, not to root who "
           "runs the tool"},
  };
  test::RowsNeedingRoot rows("needs root to give a folder to another user");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.wayOwner != me && !rows.runs(c.what)) continue;
    ::unlink(entry.c_str());
    ASSERT_EQ(::chmod(dir.c_str(), c.folderMode), 0);
    const std::string first = out + c.way.substr(0, c.way.find('/', 1));
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(QByteArray::fromStdString(out + c.way))));
    ASSERT_EQ(::chmod(first.c_str(), c.wayMode), 0);
    ASSERT_TRUE(test::giveTo(first, c.wayOwner));
    const std::string target = out + c.way + "/RVQconfig";
    ASSERT_TRUE(writeBytes(target, kFound));
    ASSERT_EQ(::symlink(target.c_str(), entry.c_str()), 0);

    EXPECT_EQ(whyPrefsNotWritable(), c.why);
    test::TraceCapture capture;
    EXPECT_EQ(savePrefBin("RVQconfig", "2", "1"), c.why.empty());
    EXPECT_EQ(capture.lines, c.why.empty() ? std::vector<std::string>{}
                                           : std::vector<std::string>{"Preferences file not written: " + c.why});
    EXPECT_EQ(readBytes(target), c.why.empty() ? kSaved : kFound);
    EXPECT_TRUE(isLink(entry));
  }
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  if (!rows.passedOver().empty()) GTEST_SKIP() << rows.passedOver();
}

bool makeFolder(const std::string& path, mode_t mode, uid_t owner) {
  return ::mkdir(path.c_str(), mode) == 0 && ::chmod(path.c_str(), mode) == 0 && test::giveTo(path, owner);
}

bool makeLink(const std::string& text, const std::string& path, uid_t owner) {
  return ::symlink(text.c_str(), path.c_str()) == 0 && test::giveTo(path, owner);
}

// The path of the folder a descriptor holds.
std::string pathOfFd(int fd) { return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string(); }

// Every rule of the way from / down to the configuration folder, for the
// preferences and the file dialog's state alike: what lies on the way decides,
// not only the last folder. The configuration folder is HOME/.qttest/config;
// HOME is `way`/home, where `way` is one folder of the user's who runs the
// tests made as each case says (under a private folder of hers).
TEST_F(PrefFileTest, WholeWayFromRootDecides) {
  const uid_t me = ::geteuid();
  const std::string base = bytesOf(home.path()) + "/base";
  const std::string real = bytesOf(home.path()) + "/real";  // where links lead: her own, private
  using Account = test::AccountData::Account;
  enum class Group { Listed, Unknown, System };  // the accounts listed, no such group, the system's accounts
  struct Case {
    const char* what;
    std::string way;  // as made: "folder", "own link", "nobody's link"
    mode_t mode;
    std::vector<Account> accounts;  // whose primary group is the way's (hers)
    Group group;
    std::string why;                    // empty: both files kept
    std::vector<std::string> listed{};  // the names the group lists
  };
  const std::string onTheWay = ", on the way to " + base + "/home/.qttest/config,";
  const std::string othersThanMe = " may be written by users other than " + test::nameOf(me);
  const std::string groupWrites = "the folder " + base + onTheWay + othersThanMe + ": ";
  const uid_t other = me + 1;
  const Account longEntry{other, false, 20000};  // more than the first buffer holds
  const Case cases[] = {
      {"a private folder", "folder", 0755, {{me}}, Group::Listed, ""},
      {"a sticky folder open to all", "folder", 01777, {}, Group::Listed, ""},
      {"a folder open to all", "folder", 0777, {{me}}, Group::Listed, "the folder " + base + onTheWay + othersThanMe},
      {"a folder of a private group", "folder", 0775, {{me}}, Group::Listed, ""},
      {"a folder of root's group, as the system's accounts have it", "folder", 0775, {}, Group::System, ""},
      {"a private group after an entry too long for the first buffer", "folder", 0775, {longEntry, {me}},
       Group::Listed, ""},
      {"a folder of a group with another member", "folder", 0775, {{me}, {other}}, Group::Listed,
       groupWrites + "its group testers has other members"},
      {"another member after an entry too long for the first buffer", "folder", 0775, {{me}, longEntry, {other}},
       Group::Listed, groupWrites + "its group testers has other members"},
      // "root:x:0:intruder": a name the group lists counts as a member as
      // much as an account whose primary group it is.
      {"a private group that lists another name", "folder", 0775, {{me}}, Group::Listed,
       groupWrites + "its group testers has other members", {"intruder"}},
      {"a private group that lists its owner's name", "folder", 0775, {{me, true, 0, 0, "owner"}}, Group::Listed, "",
       {"owner"}},
      {"accounts that cannot be read to the end", "folder", 0775, {{me}, {other, true, 0, EIO}}, Group::Listed,
       groupWrites + "the accounts of its group testers could not be read (Input/output error)"},
      {"a folder of a group with no member", "folder", 0775, {}, Group::Listed,
       groupWrites + "its group testers has no members"},
      {"a folder of a group that is not there", "folder", 0775, {}, Group::Unknown,
       groupWrites + "its group " + std::to_string(test::groupOf(me)) + " is not known to the system"},
      {"a link of her own (/home -> /data/home)", "own link", 0755, {{me}}, Group::Listed, ""},
      {"another user's link", "nobody's link", 0755, {{kRoot}}, Group::Listed,
       "the link " + base + onTheWay + " belongs to nobody, not to root who runs the tool"},
  };
  test::RowsNeedingRoot rows(
      "needs root, whose group the system's accounts give to root alone, and who can give a link to another user");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.group == Group::System || c.way == "nobody's link") && !rows.runs(c.what)) continue;
    std::filesystem::remove_all(base);
    std::filesystem::remove_all(real);
    if (c.way == "folder") {
      ASSERT_TRUE(makeFolder(base, c.mode, me));
      ASSERT_TRUE(makeFolder(base + "/home", 0700, me));
    } else {
      ASSERT_TRUE(makeFolder(real, 0755, me));
      ASSERT_TRUE(makeFolder(real + "/home", 0700, me));
      ASSERT_TRUE(makeLink(real, base, c.way == "own link" ? me : kNobody));
    }
    const std::string config = (c.way == "folder" ? base : real) + "/home/.qttest/config";
    qputenv("HOME", QByteArray::fromStdString(base + "/home"));
    std::optional<test::AccountData> accounts;
    if (c.group == Group::Unknown) accounts.emplace(std::vector<uid_t>{}, false);
    if (c.group == Group::Listed) accounts.emplace(c.accounts, c.listed);

    EXPECT_EQ(whyPrefsNotWritable(), c.why);
    test::TraceCapture capture;
    EXPECT_EQ(savePrefBin("RVQconfig", "2", "1"), c.why.empty());
    EXPECT_EQ(keepQtSettingsInConfigFolder(), c.why.empty());
    {
      QSettings settings(QSettings::UserScope, "QtProject");
      settings.setValue("probe", 1);
    }
    const std::vector<std::string> refusals{"Preferences file not written: " + c.why,
                                            "The file dialog's state is neither read nor written: " + c.why};
    EXPECT_EQ(capture.lines, c.why.empty() ? std::vector<std::string>{} : refusals);
    EXPECT_EQ(readBytes(config + "/RVQconfig"), c.why.empty() ? kSaved : "(unreadable)");
    EXPECT_EQ(readBytes(config + "/QtProject.conf"), c.why.empty() ? "[General]\nprobe=1\n" : "(unreadable)");
    EXPECT_EQ(QFileInfo::exists(QString::fromStdString(config)), c.why.empty()) << "nothing made where refused";
  }
  std::filesystem::remove_all(base);
  if (!rows.passedOver().empty()) GTEST_SKIP() << rows.passedOver();
}

// Root with another user's HOME (sudo -E, su without -): a link of hers on
// the way led root's writes into a folder of root's that she chose, and made
// the missing configuration folder there under a name she chose.
TEST_F(PrefFileTest, RootWritesNothingWhereAnotherUsersLinkLeads) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the home to another user";
  ASSERT_EQ(::chmod(bytesOf(home.path()).c_str(), 0755), 0);
  const std::string hers = bytesOf(home.path()) + "/her";
  const std::string roots = bytesOf(home.path()) + "/roots";  // any folder of root's
  ASSERT_TRUE(makeFolder(hers, 0755, kNobody));
  ASSERT_TRUE(makeFolder(roots, 0700, kRoot));
  ASSERT_TRUE(makeFolder(roots + "/config", 0700, kRoot));
  struct Case {
    const char* what;
    std::string home;     // HOME as root runs with it
    std::string made;     // where a write would land, in root's folder
  };
  ASSERT_TRUE(makeLink(roots, hers + "/.qttest", kNobody));
  ASSERT_TRUE(makeLink(roots, hers + "/link", kNobody));
  const Case cases[] = {
      // Her ~/.config (here .qttest) a link to a folder of root's.
      {"her configuration folder a link to root's", hers, roots + "/config"},
      // XDG_CONFIG_HOME (here HOME) a missing folder under her link.
      {"a missing folder under her link to root's", hers + "/link/chosen", roots + "/chosen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qputenv("HOME", QByteArray::fromStdString(c.home));
    const std::string why = "the folder " + hers + ", on the way to " + c.home +
                            "/.qttest/config, belongs to nobody, not to root who runs the tool";
    EXPECT_EQ(whyPrefsNotWritable(), why);
    test::TraceCapture capture;
    EXPECT_FALSE(savePrefBin("RVQconfig", "2", "1"));
    EXPECT_FALSE(keepQtSettingsInConfigFolder());
    {
      QSettings settings(QSettings::UserScope, "QtProject");
      settings.setValue("probe", 1);
    }
    EXPECT_EQ(capture.lines, (std::vector<std::string>{"Preferences file not written: " + why,
                                                       "The file dialog's state is neither read nor written: " + why}));
    EXPECT_EQ(test::fileNames(QFile::decodeName(QByteArray::fromStdString(roots + "/config"))),
              std::vector<std::string>{});
    EXPECT_EQ(test::fileNames(QFile::decodeName(QByteArray::fromStdString(roots))),
              std::vector<std::string>{"config"})
        << "nothing made in root's folder";
  }
}

// A user whose group is hers alone, with umask 002 (Ubuntu's default): her
// folders are 0775, and her own dotfile manager's link is written through.
// The same folders where the group has another member are refused; a
// configuration folder she cannot write is said before the choice is made.
// She is nobody where the tests run as root, else whoever runs them.
TEST_F(PrefFileTest, PrivateGroupIsTheUsersOwn) {
  const uid_t her = test::droppedUser();
  const uid_t other = her + 1;
  ASSERT_EQ(::chmod(bytesOf(home.path()).c_str(), 0755), 0);
  struct Case {
    const char* what;
    std::vector<test::AccountData::Account> members;  // whose primary group is hers
    mode_t configMode;
    mode_t dotfilesMode;
    const char* entry;   // RVQconfig: "link" into ~/dotfiles, "file" she may only read, or "none"
    std::string why;     // empty: written; %s stands for the user's home
    std::string qtLine;  // the trace's line on the dialog's state, if any
  };
  const std::string othersThanHer = " may be written by users other than " + test::nameOf(her);
  const std::string others =
      "the folder %s, on the way to %s/.qttest/config," + othersThanHer + ": its group testers has other members";
  const std::string readOnly = "the folder %s/.qttest/config cannot be written (Permission denied)";
  const std::string readOnlyFile = "the file %s/.qttest/config/RVQconfig cannot be written (Permission denied)";
  const std::string linkWay = "the folder %s/dotfiles, on the way to %s/dotfiles/RVQconfig," + othersThanHer;
  const Case cases[] = {
      {"a private group", {{her}}, 0775, 0775, "link", "", ""},
      {"a group with another member", {{her}, {other}}, 0775, 0775, "link", others,
       "The file dialog's state is neither read nor written: " + others},
      // An account's entry longer than the first buffer ended the reading of
      // the accounts: the member after it was never seen.
      {"another member after an entry of 20,000 bytes", {{her}, {other + 1, false, 20000}, {other}}, 0775, 0775, "link",
       others, "The file dialog's state is neither read nor written: " + others},
      {"a configuration folder she cannot write", {{her}}, 0555, 0775, "none", readOnly,
       "The file dialog's state will not be written: " + readOnly},
      {"a preferences file she cannot write", {{her}}, 0775, 0775, "file", readOnlyFile, ""},
      {"a folder open to all where the link leads", {{her}}, 0775, 0777, "link", linkWay, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string own = bytesOf(home.path()) + "/user" + std::to_string(n++);
    const auto inHome = [&](std::string text) {
      for (std::size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, own);
      return text;
    };
    const std::string why = inHome(c.why);
    const std::string qtLine = inHome(c.qtLine);
    const std::string config = own + "/.qttest/config";
    ASSERT_TRUE(makeFolder(own, 0775, her));
    ASSERT_TRUE(makeFolder(own + "/.qttest", 0775, her));
    ASSERT_TRUE(makeFolder(config, 0775, her));
    ASSERT_TRUE(makeFolder(own + "/dotfiles", c.dotfilesMode, her));
    ASSERT_TRUE(writeBytes(own + "/dotfiles/RVQconfig", kFound));
    ASSERT_TRUE(test::giveTo(own + "/dotfiles/RVQconfig", her));
    const std::string entry = config + "/RVQconfig";
    if (c.entry == std::string("link")) {
      ASSERT_TRUE(makeLink("../../dotfiles/RVQconfig", entry, her));
    } else if (c.entry == std::string("file")) {
      ASSERT_TRUE(writeBytes(entry, kFound));
      ASSERT_TRUE(test::giveTo(entry, her));
      ASSERT_EQ(::chmod(entry.c_str(), 0444), 0);
    }
    ASSERT_EQ(::chmod(config.c_str(), c.configMode), 0);

    const int result = test::runInChild([&] {
      ::umask(002);
      const test::AccountData accounts(c.members);
      if (!test::dropRoot()) return 2;
      ::setenv("HOME", own.c_str(), 1);
      if (const std::string said = whyPrefsNotWritable(); said != why) {
        std::fprintf(stderr, "said: %s\n", said.c_str());
        return 5;
      }
      test::TraceCapture capture;
      if (savePrefBin("RVQconfig", "2", "1") != why.empty()) return 1;
      std::string in;
      std::string out;
      if ((getPrefBin("RVQconfig", in, out) && in + out == "21") != why.empty()) return 6;
      const bool kept = keepQtSettingsInConfigFolder();
      {
        QSettings settings(QSettings::UserScope, "QtProject");
        settings.setValue("probe", 1);
      }
      for (const std::string& line : capture.lines) std::fprintf(stderr, "trace: %s\n", line.c_str());
      if (kept == qtLine.starts_with("The file dialog's state is neither")) return 4;
      std::vector<std::string> lines = capture.lines;
      if (!why.empty() && (lines.empty() || !lines.front().starts_with("Preferences file "))) return 3;
      if (!why.empty()) lines.erase(lines.begin());
      return lines == (qtLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{qtLine}) ? 0 : 3;
    });
    EXPECT_EQ(result, 0) << "1: wrong result, 2: still root, 3: wrong trace, 4: dialog state kept or not wrongly, "
                            "5: wrong reason, 6: wrong choice read back";
    EXPECT_EQ(readBytes(own + "/dotfiles/RVQconfig"), why.empty() ? kSaved : kFound);
    EXPECT_EQ(isLink(entry), c.entry == std::string("link"));
    if (c.entry == std::string("file")) {
      EXPECT_EQ(readBytes(entry), kFound);
    }
    EXPECT_EQ(readBytes(config + "/QtProject.conf"), qtLine.empty() ? "[General]\nprobe=1\n" : "(unreadable)");
    ASSERT_EQ(::chmod(config.c_str(), 0755), 0);
  }
}

// A configuration folder on a read-only mount: even root cannot write it,
// and the reason is the system's.
TEST_F(PrefFileTest, ReadOnlyFolderIsSaidBeforeTheChoice) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  const std::string config = bytesOf(folder);
  const int result = test::runInChild([&] {
    if (::unshare(CLONE_NEWNS) != 0) return 77;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(config.c_str(), config.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, config.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return 77;
    const std::string why = "the folder " + config + " cannot be written (Read-only file system)";
    if (whyPrefsNotWritable() != why) return 1;
    test::TraceCapture capture;
    if (!keepQtSettingsInConfigFolder()) return 2;
    if (capture.lines != std::vector<std::string>{"The file dialog's state will not be written: " + why}) return 3;
    return 0;
  });
  if (result == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(result, 0) << "1: wrong reason, 2: dialog state not read, 3: wrong trace";
}

// The system's own account data, read by the C library: an account entry
// longer than the first buffer (getpwent_r said ERANGE) ended the reading,
// and a group whose later account had it as primary group looked private.
// Here root's group, on a root:root 0775 folder on root's way.
TEST_F(PrefFileTest, SystemAccountDataAreReadWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount account data";
  const std::string base = bytesOf(home.path());
  const std::string way = base + "/way";
  ASSERT_TRUE(makeFolder(way, 0775, kRoot));
  ASSERT_TRUE(makeFolder(way + "/home", 0700, kRoot));
  const std::string root = "root:x:0:0:root:/root:/bin/sh\n";
  const std::string longEntry = "long:x:1001:1001:" + std::string(20000, 'x') + ":/:/bin/false\n";
  const std::string other = "other:x:1002:0::/:/bin/false\n";
  struct Case {
    const char* what;
    std::string accounts;
    std::string why;  // empty: root's group is root's own
  };
  const Case cases[] = {
      {"root's group, root's alone", root + longEntry, ""},
      {"another account of root's group after an entry of 20,000 bytes", root + longEntry + other,
       "the folder " + way + ", on the way to " + way +
           "/home/.qttest/config, may be written by users other than root: its group root has other members"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(writeBytes(base + "/passwd", c.accounts));
    ASSERT_TRUE(writeBytes(base + "/group", "root:x:0:\n"));
    const int result = test::runInChild([&] {
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
      for (const char* name : {"passwd", "group"})
        if (::mount((base + "/" + name).c_str(), (std::string("/etc/") + name).c_str(), nullptr, MS_BIND, nullptr) != 0)
          return 77;
      ::setenv("HOME", (way + "/home").c_str(), 1);
      if (const std::string said = whyPrefsNotWritable(); said != c.why) {
        std::fprintf(stderr, "said: %s\n", said.c_str());
        return 1;
      }
      return 0;
    });
    if (result == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(result, 0) << "1: wrong reason";
  }
}

// Root with XDG_CONFIG_HOME=<sticky>/x/../../<her home>/cfg made <sticky>/x
// and a folder cfg of root's in her home, and wrote there: the walk took each
// ".." the system's way, only its end was checked, and Qt, which takes ".."
// out by name, may write elsewhere than the walk went. Such a path is used
// for nothing; repeated slashes are harmless.
// (Where the tests do not run as root, "her" folder is theirs too: the dots
// alone refuse.)
TEST_F(PrefFileTest, ConfigurationPathWithDotsIsUsedForNothing) {
  const std::string base = bytesOf(home.path());
  ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
  const std::string sticky = base + "/sticky";
  const std::string hers = base + "/her";
  const std::string roots = base + "/roots";
  ASSERT_TRUE(makeFolder(sticky, 01777, ::geteuid()));
  ASSERT_TRUE(makeFolder(hers, 0755, test::droppedUser()));
  ASSERT_TRUE(makeFolder(roots, 0700, ::geteuid()));
  struct Case {
    const char* what;
    const char* variable;  // XDG_CONFIG_HOME or HOME
    std::string value;
    std::string folder;  // used: where both files go; else nothing is made
  };
  const Case cases[] = {
      {"up from a missing folder into her home", "XDG_CONFIG_HOME", sticky + "/x/../../her/cfg", ""},
      {"\".\" on the way", "XDG_CONFIG_HOME", roots + "/./cfg", ""},
      {"\".\" at the end", "XDG_CONFIG_HOME", roots + "/cfg/.", ""},
      {"a home with \"..\"", "HOME", sticky + "/..", ""},
      {"repeated slashes", "XDG_CONFIG_HOME", roots + "//cfg//", roots + "/cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = c.variable == std::string("HOME") ? c.value + "/.config" : c.value;
    const std::string why = "the configuration folder " + folder + " (" + c.variable + ") has \".\" or \"..\" in it";
    const int result = test::runInChild([&] {
      QStandardPaths::setTestModeEnabled(false);  // where XDG_CONFIG_HOME counts
      ::unsetenv("XDG_CONFIG_HOME");
      ::setenv(c.variable, c.value.c_str(), 1);
      if (whyPrefsNotWritable() != (c.folder.empty() ? why : "")) return 1;
      test::TraceCapture capture;
      if (savePrefBin("RVQconfig", "2", "1") == c.folder.empty()) return 2;
      if (keepQtSettingsInConfigFolder() == c.folder.empty()) return 3;
      {
        QSettings settings(QSettings::UserScope, "QtProject");
        settings.setValue("probe", 1);
      }
      std::string in, out;
      if (getPrefBin("RVQconfig", in, out) == c.folder.empty()) return 4;
      const std::vector<std::string> refusals{"Preferences file not written: " + why,
                                              "The file dialog's state is neither read nor written: " + why,
                                              "Preferences file not read: " + why};
      for (const std::string& line : capture.lines) std::fprintf(stderr, "trace: %s\n", line.c_str());
      return capture.lines == (c.folder.empty() ? refusals : std::vector<std::string>{}) ? 0 : 5;
    });
    EXPECT_EQ(result, 0) << "1: wrong reason, 2: preferences, 3: dialog state, 4: read back, 5: wrong trace";
    EXPECT_EQ(test::fileNames(home.path()), (std::vector<std::string>{".qttest", "her", "roots", "sticky"}));
    EXPECT_EQ(test::fileNames(QFile::decodeName(QByteArray::fromStdString(sticky))), std::vector<std::string>{});
    EXPECT_EQ(test::fileNames(QFile::decodeName(QByteArray::fromStdString(hers))), std::vector<std::string>{});
    EXPECT_EQ(test::fileNames(QFile::decodeName(QByteArray::fromStdString(roots))),
              c.folder.empty() ? std::vector<std::string>{} : std::vector<std::string>{"cfg"});
    if (!c.folder.empty()) {
      EXPECT_EQ(readBytes(c.folder + "/RVQconfig"), kSaved);
      EXPECT_EQ(readBytes(c.folder + "/QtProject.conf"), "[General]\nprobe=1\n");
    }
    std::filesystem::remove_all(roots + "/cfg");
  }
}

// A folder on the way that is missing when the walk looks and there when it
// makes it (another user's, made meanwhile) was taken as made: root made the
// rest inside her folder and kept Qt's state there. The configuration folder
// is base/h/.qttest/config, of which only base (root's, private) is there;
// `appears` is made just before the walk would make it.
TEST_F(PrefFileTest, FolderThatAppearsOnTheWayIsCheckedBeforeTheNextStep) {
  const uid_t me = ::geteuid();
  const std::string base = bytesOf(home.path()) + "/base";
  const std::string roots = bytesOf(home.path()) + "/roots";  // where her link leads
  ASSERT_TRUE(makeFolder(base, 0700, me));
  ASSERT_TRUE(makeFolder(roots, 0700, me));
  const std::string config = base + "/h/.qttest/config";
  const std::string notThere = "the folder " + config + " is not there, and the folder ";
  const std::string byNobody = " belongs to nobody, not to root who runs the tool";
  struct Case {
    const char* what;
    const char* appears;  // its name
    const char* as;       // "nobody's", "own 0777", "own 0700", "nobody's link"
    std::string why;      // empty: both files kept
  };
  const Case cases[] = {
      {"her folder first on the way", "h", "nobody's", notThere + base + "/h above it" + byNobody},
      {"her folder in the middle", ".qttest", "nobody's", notThere + base + "/h/.qttest above it" + byNobody},
      {"her folder at the end", "config", "nobody's", "the folder " + config + byNobody},
      {"own folder open to all", "h", "own 0777",
       notThere + base + "/h above it may be written by users other than " + test::nameOf(me)},
      {"her link to a folder of root's", "h", "nobody's link",
       "the folder " + base + "/h could not be opened (Not a directory)"},
      {"own private folder", ".qttest", "own 0700", ""},
  };
  test::RowsNeedingRoot rows("needs root to give the folder that appears to another user");
  for (const Case& c : cases) {
    if (std::string(c.as).starts_with("nobody's") && !rows.runs(c.what)) continue;
    for (const bool dialog : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (dialog ? ", dialog state" : ", preferences"));
      std::filesystem::remove_all(base + "/h");
      qputenv("HOME", QByteArray::fromStdString(base + "/h"));
      std::string made;  // where it appeared
      setBeforeMakeFolderForTests([&](int folderFd, const std::string& name) {
        if (name != c.appears || !made.empty()) return;
        made = pathOfFd(folderFd) + "/" + name;
        const std::string as = c.as;
        if (as == "nobody's link") {
          (void)makeLink(roots, made, kNobody);
        } else {
          (void)makeFolder(made, as == "own 0700" ? 0700 : as == "own 0777" ? 0777 : 0755,
                           as == "nobody's" ? kNobody : me);
        }
      });
      test::TraceCapture capture;
      const bool kept = dialog ? keepQtSettingsInConfigFolder() : savePrefBin("RVQconfig", "2", "1");
      setBeforeMakeFolderForTests(nullptr);
      EXPECT_EQ(kept, c.why.empty());
      EXPECT_FALSE(made.empty()) << "the walk made no folder " << c.appears;
      const std::string line = dialog ? "The file dialog's state is neither read nor written: " + c.why
                               : c.why.find("could not") != std::string::npos
                                   ? "Preferences file could not be written: " + c.why
                                   : "Preferences file not written: " + c.why;
      EXPECT_EQ(capture.lines, c.why.empty() ? std::vector<std::string>{} : std::vector<std::string>{line});
      if (!c.why.empty()) {
        // Nothing made in what appeared, nor anywhere after it.
        if (std::string(c.as) != "nobody's link") {
          EXPECT_EQ(test::fileNames(QFile::decodeName(QByteArray::fromStdString(made))), std::vector<std::string>{});
        }
        EXPECT_EQ(test::fileNames(QFile::decodeName(QByteArray::fromStdString(roots))), std::vector<std::string>{});
      }
    }
  }
  std::filesystem::remove_all(base);
  if (!rows.passedOver().empty()) GTEST_SKIP() << rows.passedOver();
}

// Root, with a folder on the way in a sticky folder of root's home, while the
// user nobody makes and removes that folder over and over: the walk meets
// her folder now and then, and must never keep the dialog's state below it.
TEST_F(PrefFileTest, FolderMadeAndRemovedMeanwhileIsNeverKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as the user nobody";
  const std::string base = bytesOf(home.path());
  ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
  const std::string sticky = base + "/sticky";
  ASSERT_TRUE(makeFolder(sticky, 01777, kRoot));
  const std::string contested = sticky + "/a";
  qputenv("HOME", QByteArray::fromStdString(contested + "/b"));
  const pid_t us = ::getpid();
  const pid_t her = ::fork();
  ASSERT_GE(her, 0);
  if (her == 0) {
    if (!test::dropRoot()) ::_exit(2);
    // Her loop ends with this test, a killed one too. After dropRoot, which
    // clears the death signal; a parent gone before it was set is seen here.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != us) ::_exit(3);
    for (;;) {
      (void)::mkdir(contested.c_str(), 0755);
      (void)::rmdir(contested.c_str());
    }
  }
  int kept = 0;
  int keptBelowHers = 0;
  int refused = 0;
  long metAsMade = 0;  // her folder there where the walk made its own
  {
    test::TraceCapture capture;  // a refusal each time she wins
    for (int i = 0; i < 600; ++i) {
      const bool keptNow = keepQtSettingsInConfigFolder();
      struct stat st {};
      const bool hers = ::lstat(contested.c_str(), &st) == 0 && st.st_uid != kRoot;
      // Root's own, once made, stays: she may not remove it from the sticky folder.
      if (keptNow && hers) ++keptBelowHers;
      (keptNow ? kept : refused)++;
      if (!hers) std::filesystem::remove_all(contested);
    }
    metAsMade = std::count_if(capture.lines.begin(), capture.lines.end(), [&](const std::string& line) {
      return line.find("is not there, and the folder " + contested + " above it") != std::string::npos;
    });
  }
  ::kill(her, SIGKILL);
  (void)::waitpid(her, nullptr, 0);
  std::filesystem::remove_all(sticky);
  EXPECT_EQ(keptBelowHers, 0) << "of 600 tries kept the dialog's state below her folder";
  std::printf("600 tries: kept %d, refused %d (her folder met where the walk made one: %ld), kept below hers %d\n",
              kept, refused, metAsMade, keptBelowHers);
}

// Qt's read of the file dialog's state opens QtProject.conf without
// O_NONBLOCK: her named pipe there, or her link to one, blocked the window
// for ever. Only a regular file is read and written.
TEST_F(PrefFileTest, DialogStateThatIsNoFileIsNeverOpened) {
  const uid_t her = test::droppedUser();
  const std::string base = bytesOf(home.path());
  ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
  const std::string sticky = base + "/sticky";
  ASSERT_TRUE(makeFolder(sticky, 01777, ::geteuid()));
  struct Case {
    const char* what;
    const char* kind;  // what lies at the end
    bool viaLink;      // her link to another user's in the sticky folder
  };
  const Case cases[] = {
      {"her named pipe", "named pipe", false},
      {"a device", "device", false},
      {"a folder", "folder", false},
      {"her link to another user's named pipe", "named pipe", true},
  };
  test::RowsNeedingRoot rows("needs root to make a device and give a named pipe to another user");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.viaLink || c.kind == std::string("device")) && !rows.runs(c.what)) continue;
    const std::string own = base + "/user" + std::to_string(n++);
    const std::string config = own + "/.qttest/config";
    for (const std::string& folder : {own, own + "/.qttest", config}) ASSERT_TRUE(makeFolder(folder, 0700, her));
    const std::string entry = config + "/QtProject.conf";
    const std::string special = c.viaLink ? sticky + "/pipe" + std::to_string(n) : entry;
    ASSERT_TRUE(test::makeSpecialFile(c.kind, special));
    ASSERT_TRUE(test::giveTo(special, c.viaLink ? 1000 : her));
    if (c.viaLink) {
      ASSERT_TRUE(makeLink(special, entry, her));
    }
    const std::string line = "The file dialog's state is neither read nor written: " + special + " (it is a " +
                             c.kind + ", not a file)";
    const int result = test::runInChild([&] {
      ::alarm(5);  // a read that blocks ends the child with SIGALRM
      if (!test::dropRoot()) return 2;
      ::setenv("HOME", own.c_str(), 1);
      test::TraceCapture capture;
      const bool kept = keepQtSettingsInConfigFolder();
      {
        QSettings settings(QSettings::UserScope, "QtProject");
        settings.setValue("probe", 1);
      }
      if (kept) return 1;
      for (const std::string& l : capture.lines) std::fprintf(stderr, "trace: %s\n", l.c_str());
      return capture.lines == std::vector<std::string>{line} ? 0 : 3;
    });
    EXPECT_EQ(result, 0) << (result == 128 + SIGALRM ? "still reading after 5 s"
                                                     : "1: kept, 2: still root, 3: wrong trace");
  }
  if (!rows.passedOver().empty()) GTEST_SKIP() << rows.passedOver();
}

// Ways that cannot be taken are said, and nothing hangs: a link that leads
// to itself, and a missing configuration folder under a folder the user may
// not write.
TEST_F(PrefFileTest, WayThatCannotBeTakenIsSaid) {
  const std::string base = bytesOf(home.path());
  ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
  const std::string loop = base + "/loop";
  ASSERT_TRUE(makeLink(loop, loop, test::droppedUser()));
  const std::string shut = base + "/shut";  // hers, 0555
  ASSERT_TRUE(makeFolder(shut, 0555, test::droppedUser()));
  struct Case {
    const char* what;
    std::string home;
    std::string said;   // by the device dialog
    std::string trace;  // when the preferences are written
  };
  const std::string loopWhy = loop + " could not be followed (Too many levels of symbolic links)";
  const Case cases[] = {
      {"a link to itself on the way", loop + "/h", loopWhy, "Preferences file could not be written: " + loopWhy},
      {"a missing folder under one she may not write", shut,
       "the folder " + shut + "/.qttest/config is not there, and the folder " + shut +
           " above it cannot be written (Permission denied)",
       "Preferences file could not be written: the folder " + shut + "/.qttest could not be made (Permission denied)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int result = test::runInChild([&] {
      ::alarm(5);
      if (!test::dropRoot()) return 2;
      ::setenv("HOME", c.home.c_str(), 1);
      if (const std::string said = whyPrefsNotWritable(); said != c.said) {
        std::fprintf(stderr, "said: %s\n", said.c_str());
        return 1;
      }
      test::TraceCapture capture;
      if (savePrefBin("RVQconfig", "2", "1")) return 3;
      for (const std::string& l : capture.lines) std::fprintf(stderr, "trace: %s\n", l.c_str());
      return capture.lines == std::vector<std::string>{c.trace} ? 0 : 4;
    });
    EXPECT_EQ(result, 0) << (result == 128 + SIGALRM ? "still walking after 5 s"
                                                     : "1: wrong reason, 2: still root, 3: written, 4: wrong trace");
  }
  EXPECT_EQ(test::fileNames(QFile::decodeName(QByteArray::fromStdString(shut))), std::vector<std::string>{});
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Every way through the writes, a refused one too, gives back what it opened.
TEST_F(PrefFileTest, WritesAndRefusalsKeepNoDescriptor) {
  const std::string own = bytesOf(home.path());
  const std::string theirs = own + "/theirs";
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
  }
  QTemporaryDir outside;
  ASSERT_TRUE(outside.isValid());
  ASSERT_EQ(::symlink((bytesOf(outside.path()) + "/target").c_str(), (bytesOf(folder) + "/QtProject.conf").c_str()), 0);

  test::TraceCapture capture;
  const std::size_t before = openDescriptors();
  for (int i = 0; i < 300; ++i) {
    qputenv("HOME", QByteArray::fromStdString(i % 3 == 2 && asRoot ? theirs : own));
    (void)whyPrefsNotWritable();
    savePrefBin("RVQconfig", std::to_string(i % 7), "1");
    keepQtSettingsInConfigFolder();
  }
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace rvq
