// Paths chosen in a file dialog reach open() as the system's bytes; a folder
// that cannot be synced at all does not stop a save; what a save gives the
// new file, and why it refuses.
#include "model/safeFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "support/bytes.h"
#include "support/file_faults.h"
#include "support/trace_capture.h"

namespace rvq {
namespace {

bool makeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Qt's own dialog lists no name that is not valid UTF-8; a desktop's dialog
// hands such a path over as text with each stray byte replaced, which no
// longer names the file.
QString asADesktopDialogGivesIt(const std::string& pathBytes) {
  return QFile::decodeName(QByteArray::fromStdString(pathBytes));
}

TEST(SystemPathTest, DialogChoiceGivesTheBytesOfTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string base = QFile::encodeName(dir.path()).toStdString();
  const std::string latin1 = base + "/caf\xE9.rvq";
  const std::string oddFolder = base + "/d\xFF";
  const std::string inOddFolder = oddFolder + "/x\xFE.rvq";
  const std::string lookAlike = base + "/caf\xE8.rvq";
  ASSERT_TRUE(makeFile(latin1));
  ASSERT_EQ(::mkdir(oddFolder.c_str(), 0755), 0);
  ASSERT_TRUE(makeFile(inOddFolder));

  const QString chosen = asADesktopDialogGivesIt(latin1);
  ASSERT_NE(QFile::encodeName(chosen).toStdString(), latin1) << "Qt's own conversion is lossy";
  EXPECT_EQ(systemPathOf(chosen), latin1);
  EXPECT_EQ(systemPathOf(asADesktopDialogGivesIt(inOddFolder)), inOddFolder);

  // A new name typed into the save dialog, in a folder whose name is not UTF-8.
  EXPECT_EQ(systemPathOf(asADesktopDialogGivesIt(oddFolder) + QString::fromUtf8("/nouveau \u00e9.rvq")),
            oddFolder + "/nouveau \xC3\xA9.rvq");
  // Valid names are their UTF-8 bytes.
  EXPECT_EQ(systemPathOf(QString::fromUtf8("/tmp/\u00e9t\u00e9.rvq")), "/tmp/\xC3\xA9t\xC3\xA9.rvq");
  EXPECT_EQ(systemPathOf(QString()), "");

  // One entry reached through the way it reads: the save dialog must ask
  // before replacing it, as it asks for a name it finds itself.
  EXPECT_TRUE(resolveShownPath(chosen).lookAlike);
  EXPECT_FALSE(resolveShownPath(QString::fromStdString(latin1.substr(0, base.size()) + "/new.rvq")).lookAlike);
  EXPECT_TRUE(resolveShownPath(chosen).refusal.empty());

  // Two names that are shown alike: the choice is not guessed; the save
  // dialog's name is refused with the reason (a third file was made and
  // "successfully written" reported).
  ASSERT_TRUE(makeFile(lookAlike));
  EXPECT_EQ(systemPathOf(chosen), QFile::encodeName(chosen).toStdString());
  const ShownPath twoAlike = resolveShownPath(chosen);
  EXPECT_FALSE(twoAlike.lookAlike);
  EXPECT_EQ(twoAlike.refusal, "2 entries of the folder " + base +
                                  " are shown as \"caf\uFFFD.rvq\" (their names are "
                                  "not valid UTF-8), so the name does not say which one is meant");

  // QTemporaryDir cannot see these names to remove them.
  for (const std::string& file : {latin1, inOddFolder, lookAlike}) ::unlink(file.c_str());
  ::rmdir(oddFolder.c_str());
}

// A file inside a folder whose name is not valid UTF-8, named as the dialog
// shows it, was replaced without the question the dialog asks.
TEST(SystemPathTest, FileInALookAlikeFolderIsAskedAbout) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string base = QFile::encodeName(dir.path()).toStdString();
  const std::string folder = base + "/caf\xE9";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(makeFile(folder + "/data.rvq"));
  const QString shownFolder = dir.path() + QString::fromUtf8("/caf\uFFFD");

  const ShownPath existing = resolveShownPath(shownFolder + "/data.rvq");
  EXPECT_EQ(existing.path, folder + "/data.rvq");
  EXPECT_TRUE(existing.lookAlike);
  EXPECT_EQ(existing.refusal, "");
  const ShownPath fresh = resolveShownPath(shownFolder + "/new.rvq");
  EXPECT_EQ(fresh.path, folder + "/new.rvq");
  EXPECT_FALSE(fresh.lookAlike);

  ::unlink((folder + "/data.rvq").c_str());
  ::rmdir(folder.c_str());
}

// Some file systems cannot sync a folder and say so with EINVAL; the rename is
// then as safe as they make it.
TEST(ReplaceFileTest, FolderThatCannotBeSyncedIsNoFailure) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = QFile::encodeName(dir.filePath("data.rvq")).toStdString();
  std::string reason;
  ASSERT_TRUE(replaceFileContent(path, "old", reason)) << reason;
  const test::FailingSync failing(test::FailingSync::Of::Folder, EINVAL);
  EXPECT_TRUE(replaceFileContent(path, "new", reason)) << reason;
  EXPECT_EQ(failing.failures(), 1);
  QFile file(dir.filePath("data.rvq"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("new"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.rvq"});
}

// ------------------------------------------------------------------ what a save keeps

using test::bytesOf;
using test::kNobody;

std::string readAll(const std::string& path) {
  QFile f(QFile::decodeName(QByteArray::fromStdString(path)));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<unreadable>";
}

// An attribute's value, or "<none>".
std::string attribute(const std::string& path, const char* name) {
  std::string value(256, '\0');
  const ssize_t size = ::lgetxattr(path.c_str(), name, value.data(), value.size());
  if (size < 0) return "<none>";
  value.resize(static_cast<std::size_t>(size));
  return value;
}

// user::rw- user:nobody:rw- group::r-- mask::rw- other::--- in the binary form
// of system.posix_acl_access, worked out by hand: version 2, then per entry a
// 16-bit tag, 16-bit rights and 32-bit id (FFFFFFFF where there is none), all
// little-endian.
const std::string kNobodyMayWrite = test::bytes({0x02, 0x00, 0x00, 0x00,                            // version
                                                 0x01, 0x00, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,    // user:: rw-
                                                 0x02, 0x00, 0x06, 0x00, 0xFE, 0xFF, 0x00, 0x00,    // user:nobody: rw-
                                                 0x04, 0x00, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,    // group:: r--
                                                 0x10, 0x00, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,    // mask:: rw-
                                                 0x20, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});  // other:: ---

// Why the file system of `folder` cannot show what a save does with ACLs, or "".
std::string takesNoAcl(const QString& folder) {
  const std::string probe = bytesOf(QDir(folder).filePath("probe"));
  if (!makeFile(probe)) return "no file can be made in " + folder.toStdString();
  if (::setxattr(probe.c_str(), "system.posix_acl_access", kNobodyMayWrite.data(), kNobodyMayWrite.size(), 0) != 0)
    return "the file system of " + folder.toStdString() + " takes no ACL: " + std::strerror(errno);
  return {};
}

// A file system that cannot store an ACL, as the save's attribute seam sees it.
int aclRefused(int fd, const char* name, const void* value, std::size_t size, int flags) {
  if (std::strcmp(name, "system.posix_acl_access") == 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::fsetxattr(fd, name, value, size, flags);
}

// A save over root:audio 0640 with user:nobody:rw lost the ACL and became
// 0660 (the mode's group bits held the mask), so all of audio could write;
// user.* attributes were lost; set-ID bits went onto the new content.
TEST(ReplaceFileTest, NewFileGrantsNoMoreThanTheOldOne) {
  const uid_t me = ::geteuid();
  const group* audio = ::getgrnam("audio");
  if (me == 0 && audio == nullptr) GTEST_SKIP() << "no group audio on this machine";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  if (const std::string why = takesNoAcl(dir.path()); !why.empty()) GTEST_SKIP() << why;
  const gid_t audioGid = audio != nullptr ? audio->gr_gid : 0;
  const gid_t mine = test::groupOf(me);
  struct Case {
    const char* name;
    mode_t mode;
    bool acl, aclRefused, setGidFolder, defaultAclFolder;
    mode_t after;  // st_mode & 07777 afterwards
    gid_t group;   // afterwards
  };
  test::RowsNeedingRoot rows("needs root to give files the group audio");
  for (const Case c :
       {Case{"root:audio 0640 with user:nobody:rw", 0640, true, false, false, false, 0660, audioGid},
        Case{"the same where no ACL can be set", 0640, true, true, false, false, 0640, audioGid},
        Case{"set-user-ID and set-group-ID", 06755, false, false, false, false, 0755, mine},
        Case{"root:root 0604 in a set-group-ID folder of audio", 0604, false, false, true, false, 0604, 0},
        Case{"0640 without ACL in a folder whose default ACL lets nobody write", 0640, false, false, false, true, 0640,
             mine}}) {
    SCOPED_TRACE(c.name);
    // Files of root's in the group audio: the other rows are the runner's own.
    if ((c.acl || c.setGidFolder) && !rows.runs(c.name)) continue;
    const QString folder = QDir(dir.path()).filePath(c.name);
    ASSERT_TRUE(QDir().mkpath(folder));
    if (c.setGidFolder) {
      ASSERT_EQ(::chown(bytesOf(folder).c_str(), 0, audioGid), 0);
      ASSERT_EQ(::chmod(bytesOf(folder).c_str(), 02775), 0);
    }
    const std::string target = bytesOf(QDir(folder).filePath("data.rvq"));
    ASSERT_TRUE(makeFile(target));
    if (c.defaultAclFolder) {
      ASSERT_EQ(::setxattr(bytesOf(folder).c_str(), "system.posix_acl_default", kNobodyMayWrite.data(),
                           kNobodyMayWrite.size(), 0),
                0);
    }
    ASSERT_EQ(::lchown(target.c_str(), me, c.acl ? audioGid : mine), 0);
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    if (c.acl) {
      ASSERT_EQ(
          ::setxattr(target.c_str(), "system.posix_acl_access", kNobodyMayWrite.data(), kNobodyMayWrite.size(), 0), 0);
    }
    ASSERT_EQ(::setxattr(target.c_str(), "user.origin", "organ loft", 10, 0), 0);

    if (c.aclRefused) setAttributeForTests(aclRefused);
    test::TraceCapture traces;
    std::string reason;
    std::string note = "x";
    const bool saved = replaceFileContent(target, "new", reason, &note);
    setAttributeForTests(nullptr);
    ASSERT_TRUE(saved) << reason;
    const std::string aclNote = "the old file's ACL could not be set on the new file: Operation not supported";
    EXPECT_EQ(note, c.aclRefused ? aclNote : "");
    EXPECT_EQ(readAll(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after);
    EXPECT_EQ(st.st_uid, me);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(attribute(target, "system.posix_acl_access"), c.acl && !c.aclRefused ? kNobodyMayWrite : "<none>");
    EXPECT_EQ(attribute(target, "user.origin"), "organ loft");
    EXPECT_EQ(traces.lines, c.aclRefused ? std::vector<std::string>{"Saved " + target + ", but " + aclNote}
                                         : std::vector<std::string>{});
  }
  if (!rows.passedOver().empty()) GTEST_SKIP() << rows.passedOver();
}

// user::rw- user:root:r-- group::rw- mask::rw- other::---, and the same with
// group::---, as kNobodyMayWrite is laid out.
const std::string kGroupMayWrite = test::bytes({0x02, 0x00, 0x00, 0x00,                            // version
                                                0x01, 0x00, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,    // user:: rw-
                                                0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,    // user:root: r--
                                                0x04, 0x00, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,    // group:: rw-
                                                0x10, 0x00, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,    // mask:: rw-
                                                0x20, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});  // other:: ---
const std::string kGroupCut = test::bytes({0x02, 0x00, 0x00, 0x00,                                 // version
                                           0x01, 0x00, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,         // user:: rw-
                                           0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,         // user:root: r--
                                           0x04, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,         // group:: ---
                                           0x10, 0x00, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,         // mask:: rw-
                                           0x20, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});       // other:: ---

int modeRefused(int, mode_t) {
  errno = EPERM;
  return -1;
}

// nobody (no member of audio) saving over nobody:audio 0660 whose ACL gave
// the group rw: the new file was nobody:nogroup with group::rw-, so the
// saver's own group gained what only audio had, and the save said nothing.
// What could not be kept is said in one line, the mode's failure among it.
TEST(ReplaceFileTest, WhatASaveCannotKeepIsNarrowedAndSaid) {
  const uid_t user = test::droppedUser();  // who saves
  const group* audio = ::getgrnam("audio");
  if (::geteuid() == 0 && audio == nullptr) GTEST_SKIP() << "no group audio on this machine";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_EQ(::chmod(bytesOf(dir.path()).c_str(), 0755), 0);
  if (const std::string why = takesNoAcl(dir.path()); !why.empty()) GTEST_SKIP() << why;
  const std::string groupNote =
      "the old file's group audio could not be kept: the new file's group nogroup has only what others had";
  const std::string aclNote = "the old file's ACL could not be set on the new file: Operation not supported";
  struct Case {
    const char* name;
    bool audioGroup;
    mode_t mode;
    bool acl, aclRefused, modeRefused;
    mode_t after;  // st_mode & 07777 afterwards
    std::string aclAfter;
    std::string note;
  };
  test::RowsNeedingRoot rows("needs root to give files the group audio and save as nobody");
  for (const Case& c : {
           Case{"nobody:audio 0660 with group::rw-", true, 0660, true, false, false, 0660, kGroupCut, groupNote},
           Case{"nobody:audio 0660 without ACL", true, 0660, false, false, false, 0600, "<none>", groupNote},
           Case{"the mode cannot be set", false, 0640, false, false, true, 0600, "<none>",
                "the old file's mode 0640 could not be set on the new file: Operation not permitted"},
           Case{"the ACL cannot be set", false, 0660, true, true, false, 0660, "<none>", aclNote},
           Case{"the group and the mode", true, 0644, false, false, true, 0600, "<none>",
                groupNote + "; the old file's mode 0644 could not be set on the new file: Operation not permitted"},
           Case{"the group and the ACL", true, 0660, true, true, false, 0600, "<none>", groupNote + "; " + aclNote},
       }) {
    SCOPED_TRACE(c.name);
    if (c.audioGroup && !rows.runs(c.name)) continue;
    const QString folder = QDir(dir.path()).filePath(c.name);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(test::giveTo(bytesOf(folder), user));
    const std::string target = bytesOf(QDir(folder).filePath("data.rvq"));
    ASSERT_TRUE(makeFile(target));
    ASSERT_EQ(::lchown(target.c_str(), user, c.audioGroup ? audio->gr_gid : test::groupOf(user)), 0);
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    if (c.acl) {
      ASSERT_EQ(::setxattr(target.c_str(), "system.posix_acl_access", kGroupMayWrite.data(), kGroupMayWrite.size(), 0),
                0);
    }
    const int result = test::runInChild([&] {
      if (!test::dropRoot()) return 2;
      if (c.aclRefused) setAttributeForTests(aclRefused);
      if (c.modeRefused) setModeCallForTests(modeRefused);
      test::TraceCapture traces;
      std::string reason;
      std::string note;
      if (!replaceFileContent(target, "new", reason, &note)) {
        std::fprintf(stderr, "refused: %s\n", reason.c_str());
        return 1;
      }
      if (note != c.note) {
        std::fprintf(stderr, "note: %s\n", note.c_str());
        return 3;
      }
      return traces.lines == std::vector<std::string>{"Saved " + target + ", but " + c.note} ? 0 : 4;
    });
    EXPECT_EQ(result, 0) << "1: refused, 3: wrong note, 4: wrong trace";
    EXPECT_EQ(readAll(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after);
    EXPECT_EQ(st.st_uid, user);
    EXPECT_EQ(st.st_gid, test::groupOf(user));
    EXPECT_EQ(attribute(target, "system.posix_acl_access"), c.aclAfter);
    EXPECT_EQ(test::fileNames(folder), std::vector<std::string>{"data.rvq"});
  }
  if (!rows.passedOver().empty()) GTEST_SKIP() << rows.passedOver();
}

// The old file's mode came through the folder's descriptor, its extended
// attributes through the path again: with a folder link flipped in between,
// over 1300 of 3000 saves gave a file the other file's tag.
TEST(ReplaceFileTest, AttributesComeFromTheFileReplaced) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string base = bytesOf(dir.path());
  for (const char* side : {"A", "B"}) {
    const std::string file = base + "/" + side + "/data.rvq";
    ASSERT_EQ(::mkdir((base + "/" + side).c_str(), 0755), 0);
    ASSERT_TRUE(makeFile(file));
    if (::setxattr(file.c_str(), "user.tag", side, 1, 0) != 0)
      GTEST_SKIP() << "the file system of " << dir.path().toStdString() << " takes no user attributes";
  }
  const std::string link = base + "/current";
  const std::string flipping = base + "/flipping";
  ASSERT_EQ(::symlink("A", link.c_str()), 0);

  std::atomic<bool> done = false;
  std::thread flipper([&] {
    for (bool toB = true; !done; toB = !toB) {
      ::unlink(flipping.c_str());
      if (::symlink(toB ? "B" : "A", flipping.c_str()) == 0) ::rename(flipping.c_str(), link.c_str());
    }
  });
  setSyncForTests([](int) { return 0; });
  int mixed = 0;
  int refused = 0;
  std::string firstRefusal;
  for (int save = 0; save < 3000; ++save) {
    std::string reason;
    if (!replaceFileContent(link + "/data.rvq", "new", reason)) {
      if (refused++ == 0) firstRefusal = reason;
    }
    if (attribute(base + "/A/data.rvq", "user.tag") != "A" || attribute(base + "/B/data.rvq", "user.tag") != "B") {
      ++mixed;
      for (const char* side : {"A", "B"}) ::setxattr((base + "/" + side + "/data.rvq").c_str(), "user.tag", side, 1, 0);
    }
  }
  setSyncForTests(nullptr);
  done = true;
  flipper.join();
  EXPECT_EQ(mixed, 0) << refused << " saves refused, the first: " << firstRefusal;
  EXPECT_EQ(test::fileNames(QDir(dir.path()).filePath("A")), std::vector<std::string>{"data.rvq"});
  EXPECT_EQ(test::fileNames(QDir(dir.path()).filePath("B")), std::vector<std::string>{"data.rvq"});
}

// What another program does to the file while a save writes the new one.
std::string anotherProgramsFolder;
int replacedWhileSyncing(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const std::string theirs = anotherProgramsFolder + "/theirs";
    const int made = ::open(theirs.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (made >= 0) {
      (void)!::write(made, "theirs", 6);
      ::close(made);
      ::rename(theirs.c_str(), (anotherProgramsFolder + "/data.rvq").c_str());
    }
  }
  return ::fsync(fd);
}

// The entry a save took the old file's access from must still be the one the
// rename replaces; a file another program put there meanwhile is kept.
TEST(ReplaceFileTest, FileReplacedDuringTheSaveIsLeftAsItIs) {
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "over a file" : "a new file");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    anotherProgramsFolder = bytesOf(dir.path());
    const std::string target = anotherProgramsFolder + "/data.rvq";
    std::string reason;
    if (existed) {
      ASSERT_TRUE(replaceFileContent(target, "old", reason)) << reason;
    }
    setSyncForTests(replacedWhileSyncing);
    const bool saved = replaceFileContent(target, "new", reason);
    setSyncForTests(nullptr);
    EXPECT_FALSE(saved);
    EXPECT_EQ(reason, existed ? "another program replaced or removed the file while it was being saved; "
                                "it was left as it is"
                              : "another program made a file of that name while it was being saved; "
                                "it was left as it is");
    EXPECT_EQ(readAll(target), "theirs");
    EXPECT_EQ(test::fileNames(dir.path()), std::vector<std::string>{"data.rvq"});
  }
}

// Reads of the old file's attributes that fail as a failing disk or a short
// memory make them fail; other attributes read as usual.
const char* unreadAttribute = nullptr;  // nullptr: the list itself
ssize_t failingList(const char* path, char* list, std::size_t size) {
  if (unreadAttribute == nullptr) {
    errno = EIO;
    return -1;
  }
  return ::listxattr(path, list, size);
}
ssize_t failingRead(const char* path, const char* name, void* value, std::size_t size) {
  if (unreadAttribute != nullptr && std::strcmp(name, unreadAttribute) == 0) {
    errno = EIO;
    return -1;
  }
  return ::getxattr(path, name, value, size);
}

// An ACL or attributes of the old file that could not be read were only a
// trace line, or nothing: the result said "successfully written" alone, and
// the new file's group bits were the old ACL's mask, which may grant the
// owning group more than its own entry did.
TEST(ReplaceFileTest, AttributesThatCannotBeReadAreSaid) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  if (const std::string why = takesNoAcl(dir.path()); !why.empty()) GTEST_SKIP() << why;
  const std::string groupNone = ", so the new file's group has no rights";
  struct Case {
    const char* name;
    const char* unread;  // nullptr: the list
    mode_t after;        // st_mode & 07777 afterwards
    std::string aclAfter;
    std::string tagAfter;
    std::string note;
  };
  for (const Case& c : {
           Case{"the list", nullptr, 0600, "<none>", "<none>",
                "the old file's ACL and extended attributes could not be read (Input/output error)" + groupNone},
           Case{"the ACL", "system.posix_acl_access", 0600, "<none>", "A",
                "the old file's ACL could not be read (Input/output error)" + groupNone},
           Case{"an attribute", "user.tag", 0660, kGroupMayWrite, "<none>",
                "the old file's extended attribute user.tag could not be read: Input/output error"},
       }) {
    SCOPED_TRACE(c.name);
    const std::string target = bytesOf(QDir(dir.path()).filePath("data.rvq"));
    ::unlink(target.c_str());
    ASSERT_TRUE(makeFile(target));
    ASSERT_EQ(::chmod(target.c_str(), 0660), 0);
    ASSERT_EQ(::setxattr(target.c_str(), "system.posix_acl_access", kGroupMayWrite.data(), kGroupMayWrite.size(), 0),
              0);
    if (::setxattr(target.c_str(), "user.tag", "A", 1, 0) != 0) GTEST_SKIP() << "no user attributes here";
    unreadAttribute = c.unread;
    setAttributeReadsForTests(failingList, failingRead);
    test::TraceCapture traces;
    std::string reason;
    std::string note;
    const bool saved = replaceFileContent(target, "new", reason, &note);
    setAttributeReadsForTests(nullptr, nullptr);
    ASSERT_TRUE(saved) << reason;
    EXPECT_EQ(note, c.note);
    EXPECT_EQ(traces.lines, std::vector<std::string>{"Saved " + target + ", but " + c.note});
    EXPECT_EQ(readAll(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after);
    EXPECT_EQ(attribute(target, "system.posix_acl_access"), c.aclAfter);
    EXPECT_EQ(attribute(target, "user.tag"), c.tagAfter);
  }
}

// Without /proc every read through the old file's descriptor failed, and the
// save said "Existing file X is not writable: No such file or directory".
TEST(ReplaceFileTest, WithoutProcAFileIsNotSavedOver) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string target = bytesOf(dir.filePath("data.rvq"));
  std::string reason;
  ASSERT_TRUE(replaceFileContent(target, "old", reason)) << reason;
  setDescriptorFolderForTests("/no/proc/self/fd/");
  const bool savedOver = replaceFileContent(target, "new", reason);
  const std::string refusal = reason;
  // A new file takes nothing from an old one.
  const bool savedNew = replaceFileContent(bytesOf(dir.filePath("new.rvq")), "new", reason);
  setDescriptorFolderForTests(nullptr);
  EXPECT_FALSE(savedOver);
  EXPECT_EQ(refusal, "/proc is not mounted: the old file's access cannot be read safely; nothing was saved");
  EXPECT_EQ(readAll(target), "old");
  EXPECT_TRUE(savedNew) << reason;
  EXPECT_EQ(test::fileNames(dir.path()), (std::vector<std::string>{"data.rvq", "new.rvq"}));
}

// A root save deleted another user's file that only looked like a leftover.
TEST(ReplaceFileTest, LeftoversOfAnotherOwnerAreKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file another owner; run as root to test this";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string target = bytesOf(dir.filePath("data.rvq"));
  ASSERT_TRUE(makeFile(target));
  const timeval elevenMinutesAgo[2] = {{::time(nullptr) - 660, 0}, {::time(nullptr) - 660, 0}};
  for (const char* name : {".data.rvq.rvqconfig-Theirs", ".data.rvq.rvqconfig-Ours00"}) {
    const std::string leftover = bytesOf(dir.filePath(name));
    ASSERT_TRUE(makeFile(leftover));
    if (std::string(name).ends_with("Theirs")) {
      ASSERT_EQ(::chown(leftover.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::utimes(leftover.c_str(), elevenMinutesAgo), 0);
  }
  std::string reason;
  ASSERT_TRUE(replaceFileContent(target, "new", reason)) << reason;
  EXPECT_EQ(test::fileNames(dir.path()), (std::vector<std::string>{".data.rvq.rvqconfig-Theirs", "data.rvq"}));
}

// Every save into a folder that may be written but not read was refused.
TEST(ReplaceFileTest, FolderThatCannotBeReadTakesASave) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_EQ(::chmod(bytesOf(dir.path()).c_str(), 0755), 0);
  const QString folder = QDir(dir.path()).filePath("drop box");
  ASSERT_TRUE(QDir().mkpath(folder));
  const std::string existing = bytesOf(QDir(folder).filePath("old.rvq"));
  ASSERT_TRUE(makeFile(existing));
  ASSERT_EQ(::chmod(existing.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(bytesOf(folder).c_str(), 0333), 0);
  const std::string canonical = bytesOf(QDir(folder).canonicalPath());
  // Root's file, saved by nobody, cannot keep its group; the file of an
  // ordinary user who runs the tests is her own and keeps it.
  const bool savedByAnotherUser = ::geteuid() == 0;
  for (const char* name : {"old.rvq", "new.rvq"}) {
    SCOPED_TRACE(name);
    const std::string target = bytesOf(folder) + "/" + name;
    const int result = test::runInChild([&] {
      if (::geteuid() == 0 && !test::dropRoot()) return 2;
      test::TraceCapture traces;
      std::string reason;
      if (!replaceFileContent(target, "new", reason)) {
        std::fprintf(stderr, "refused: %s\n", reason.c_str());
        return 1;
      }
      std::vector<std::string> expected = {"The folder " + canonical +
                                           " cannot be read, so it was not synced after saving " + name};
      if (std::string(name) == "old.rvq" && savedByAnotherUser) {
        expected.insert(expected.begin(), "Saved " + target +
                                              ", but the old file's group root could not be kept: the new file's "
                                              "group nogroup has only what others had");
      }
      if (traces.lines != expected) {
        for (const std::string& line : traces.lines) std::fprintf(stderr, "trace: %s\n", line.c_str());
        return 3;
      }
      return 0;
    });
    EXPECT_EQ(result, 0) << "1: refused, 3: wrong trace";
    EXPECT_EQ(readAll(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, savedByAnotherUser ? test::groupOf(kNobody) : ::getegid());
  }
  ::chmod(bytesOf(folder).c_str(), 0755);
  EXPECT_EQ(test::fileNames(folder), (std::vector<std::string>{"new.rvq", "old.rvq"}));
}

// Refusals said "is not writable" without the system's reason, and in a sticky
// folder only "Operation not permitted".
TEST(ReplaceFileTest, RefusalsCarryTheSystemsReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount, set the immutable flag and act as another user";
  const group* audio = ::getgrnam("audio");
  if (audio == nullptr) GTEST_SKIP() << "no group audio on this machine";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_EQ(::chmod(bytesOf(dir.path()).c_str(), 0755), 0);
  const auto folderOf = [&](const char* name) {
    const QString f = QDir(dir.path()).filePath(name);
    EXPECT_TRUE(QDir().mkpath(f));
    return f;
  };

  // Read-only file system: over a file and as a new file.
  const QString readOnly = folderOf("read-only");
  test::SmallTmpfs disk(readOnly);
  std::vector<std::pair<std::string, std::string>> cases;  // target, expected reason
  if (disk.mounted()) {
    ASSERT_TRUE(makeFile(bytesOf(readOnly) + "/data.rvq"));
    ASSERT_TRUE(disk.makeReadOnly());
    cases.emplace_back(bytesOf(readOnly) + "/data.rvq",
                       "Existing file " + bytesOf(readOnly) + "/data.rvq is not writable: Read-only file system");
    cases.emplace_back(
        bytesOf(readOnly) + "/new.rvq",
        "no new file can be made in the folder " + bytesOf(QDir(readOnly).canonicalPath()) + ": Read-only file system");
  } else {
    std::cout << "[ NOTE     ] no tmpfs can be mounted, read-only file system not tested: " << disk.whyNot() << "\n";
  }

  // An immutable file.
  const std::string immutable = bytesOf(folderOf("immutable")) + "/data.rvq";
  ASSERT_TRUE(makeFile(immutable));
  const int immutableFd = ::open(immutable.c_str(), O_RDONLY);
  int flags = 0;
  bool madeImmutable = immutableFd >= 0 && ::ioctl(immutableFd, FS_IOC_GETFLAGS, &flags) == 0;
  flags |= FS_IMMUTABLE_FL;
  madeImmutable = madeImmutable && ::ioctl(immutableFd, FS_IOC_SETFLAGS, &flags) == 0;
  if (madeImmutable) {
    cases.emplace_back(immutable, "Existing file " + immutable + " is not writable: Operation not permitted");
  } else {
    std::cout << "[ NOTE     ] the file system takes no immutable flag, not tested: " << std::strerror(errno) << "\n";
  }

  for (const auto& [target, because] : cases) {
    SCOPED_TRACE(target);
    const std::string before = readAll(target);
    std::string reason;
    EXPECT_FALSE(replaceFileContent(target, "new", reason));
    EXPECT_EQ(reason, because);
    EXPECT_EQ(readAll(target), before);
  }
  if (madeImmutable) {
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(immutableFd, FS_IOC_SETFLAGS, &flags);
  }
  if (immutableFd >= 0) ::close(immutableFd);

  // A sticky folder: a member of audio saving over nobody's 0660 file, which
  // the kernel does not let anyone but its owner (or the folder's) replace.
  const QString sticky = folderOf("sticky");
  ASSERT_EQ(::chmod(bytesOf(sticky).c_str(), 01777), 0);
  const std::string shared = bytesOf(sticky) + "/shared.rvq";
  ASSERT_TRUE(makeFile(shared));
  ASSERT_EQ(::chown(shared.c_str(), kNobody, audio->gr_gid), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0660), 0);
  const std::string expected = "the sticky bit of the folder " + bytesOf(QDir(sticky).canonicalPath()) +
                               " keeps another user's file from being replaced (Operation not permitted)";
  const int result = test::runInChild([&] {
    constexpr uid_t kMember = 4321;  // in group audio, neither the file's owner nor the folder's
    const gid_t groups[] = {audio->gr_gid};
    if (::setgroups(1, groups) != 0 || ::setgid(kMember) != 0 || ::setuid(kMember) != 0) return 2;
    std::string reason;
    if (replaceFileContent(shared, "new", reason)) return 1;
    if (reason != expected) {
      std::fprintf(stderr, "reason: %s\n", reason.c_str());
      return 3;
    }
    return 0;
  });
  EXPECT_EQ(result, 0) << "1: saved, 3: wrong reason";
  EXPECT_EQ(readAll(shared), "");
  EXPECT_EQ(test::fileNames(sticky), std::vector<std::string>{"shared.rvq"});
}

}  // namespace
}  // namespace rvq
