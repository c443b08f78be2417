#pragma once
// Ways for a file operation to fail that tests set up for real: a full disk,
// a process that may not write, a child process with its own limits; and a
// sync that fails as a failing disk's does, through the save's sync seam.
#include <QFile>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace rvq::test {

// The user nobody, whom a test that runs as root becomes.
inline constexpr uid_t kNobody = 65534;

// A path as the bytes the system takes.
inline std::string bytesOf(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A 16 KiB tmpfs mounted on an existing, empty folder for the object's
// lifetime; needs root and permission to mount.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const QString& folder);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& whyNot() const { return whyNot_; }
  // Writes the file "filler" until the disk is full; true when it is.
  bool fill();
  // Mounts it again read-only; true when that worked.
  bool makeReadOnly();

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string whyNot_;
};

// While it lives, every sync a save makes of a file (or of a folder) fails
// with `error`; the other kind syncs as usual.
class FailingSync {
 public:
  enum class Of { File, Folder };
  FailingSync(Of what, int error);
  ~FailingSync();
  FailingSync(const FailingSync&) = delete;
  FailingSync& operator=(const FailingSync&) = delete;

  // How many syncs failed so far.
  int failures() const;
};

// Runs `body` in a forked child and returns its result as the child's exit
// status, or 128 + the number of the signal that ended the child.
int runInChild(const std::function<int()>& body);

// In a child: gives up root for the user nobody, so that folder permissions
// hold. True when the process is not root afterwards.
bool dropRoot();

// Who a child is after dropRoot(): nobody where the tests run as root, else
// whoever runs them.
uid_t droppedUser();

// The group a test gives a file of `owner`'s: the runner's own group for
// the runner who is not root, else the group of the same number (nogroup
// for nobody).
gid_t groupOf(uid_t owner);

// lchown to `owner` and groupOf(owner), which an ordinary user may do with
// her own files.
bool giveTo(const std::string& path, uid_t owner);

// The name of the account `uid`, or its number.
std::string nameOf(uid_t uid);

// Rows of a table that need a second user (or root's powers) run only as
// root; elsewhere each is passed over and named, and the test, after its
// other rows ran, ends skipped with `why` and their names:
//   if (!rows.passedOver().empty()) GTEST_SKIP() << rows.passedOver();
class RowsNeedingRoot {
 public:
  explicit RowsNeedingRoot(std::string why) : why_(std::move(why)) {}
  // True where the row runs here.
  bool runs(const std::string& row);
  // Empty where every row ran.
  std::string passedOver() const;

 private:
  std::string why_;
  std::vector<std::string> rows_;
};

// Makes a "named pipe", "device", "socket" or "folder" at `path`; false when
// this machine does not allow it (a device node needs root).
bool makeSpecialFile(const std::string& kind, const std::string& path);

// The names in `folder` as the system's bytes, sorted, without "." and "..".
std::vector<std::string> fileNames(const QString& folder);

}  // namespace rvq::test
