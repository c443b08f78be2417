/*
 * Sets up real file-operation failures for tests. It can swap in a sync that fails for files or
 * for folders, mount a tiny tmpfs that can be filled or made read-only, run code in a forked child
 * that may give up root, change owners, and make special files. It can also list a folder's names
 * as raw bytes. A FailingSync guard and its hook share the three globals below, so only the most
 * recently constructed guard's settings apply.
 */
#include "support/file_faults.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <dirent.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "model/safeFile.h"

namespace rvq::test {
namespace {

// Shared by the FailingSync guard and failingSync, because the hook is a plain function with no
// object to read from.
FailingSync::Of failingOf = FailingSync::Of::File;
int failingError = 0;
int failureCount = 0;

int failingSync(int fd) {
  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  // If fstat fails, the descriptor counts as a file. With Of::File, a regular file gives false !=
  // false, so the sync fails; a folder gives true != false, so it goes to the real fsync.
  if (folder != (failingOf == FailingSync::Of::Folder)) return ::fsync(fd);
  ++failureCount;
  errno = failingError;
  return -1;
}

}  // namespace

FailingSync::FailingSync(Of what, int error) {
  failingOf = what;
  failingError = error;
  failureCount = 0;
  // The destructor passes nullptr to setSyncForTests again, so the hook applies only while the
  // guard lives.
  setSyncForTests(failingSync);
}

FailingSync::~FailingSync() { setSyncForTests(nullptr); }

int FailingSync::failures() const { return failureCount; }

SmallTmpfs::SmallTmpfs(const QString& folder) : folder_(QFile::encodeName(folder).toStdString()) {
  if (::geteuid() != 0) {
    whyNot_ = "not root";
    return;
  }
  // At 16 KiB, fill() soon runs out of space.
  if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=16k") != 0) {
    whyNot_ = std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
  // MNT_DETACH unmounts even while a file on it is still open.
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallTmpfs::makeReadOnly() {
  return mounted_ && ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=16k") == 0;
}

bool SmallTmpfs::fill() {
  const std::string path = folder_ + "/filler";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string chunk(512, 'x');
  int error = 0;
  // 1000 chunks of 512 bytes come to about 500 KB, far more than 16 KiB, so a write fails before
  // the loop ends.
  for (int i = 0; i < 1000 && error == 0; ++i) {
    if (::write(fd, chunk.data(), chunk.size()) < 0) error = errno;
  }
  ::close(fd);
  // Any other error, or no error at all, means the disk was not shown to be full.
  return error == ENOSPC;
}

int runInChild(const std::function<int()>& body) {
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int result = body();
    // _exit skips stdio's flush, so the child's buffered output would otherwise be lost.
    std::fflush(nullptr);
    ::_exit(result);
  }
  int status = 0;
  // A signal can interrupt waitpid; the loop retries until the child is reaped.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // For example, a child killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool dropRoot() {
  if (::geteuid() == 0) {
    // setgroups and setgid must come before setuid, because once the process is nobody it can no
    // longer change its groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return false;
  }
  return ::geteuid() != 0;
}

uid_t droppedUser() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }

// A runner with uid 1000 giving a file to herself gets her effective group. Root giving a file to
// 65534 gets gid 65534, and owner 0 gets gid 0.
gid_t groupOf(uid_t owner) { return owner != 0 && owner == ::geteuid() ? ::getegid() : static_cast<gid_t>(owner); }

bool giveTo(const std::string& path, uid_t owner) { return ::lchown(path.c_str(), owner, groupOf(owner)) == 0; }

std::string nameOf(uid_t uid) {
  const passwd* account = ::getpwuid(uid);
  return account != nullptr ? account->pw_name : std::to_string(uid);
}

bool RowsNeedingRoot::runs(const std::string& row) {
  if (::geteuid() == 0) return true;
  rows_.push_back(row);
  return false;
}

std::string RowsNeedingRoot::passedOver() const {
  if (rows_.empty()) return {};
  std::string text = why_ + "; not run:";
  // The address check marks the first row. With why "needs root" and rows a and b, this gives:
  // needs root; not run: "a", "b".
  for (const std::string& row : rows_) text += (&row == &rows_.front() ? " \"" : ", \"") + row + "\"";
  return text;
}

bool makeSpecialFile(const std::string& kind, const std::string& path) {
  if (kind == "named pipe") return ::mkfifo(path.c_str(), 0666) == 0;
  if (kind == "device") return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // /dev/null's numbers
  if (kind == "folder") return ::mkdir(path.c_str(), 0777) == 0;
  if (kind == "socket") {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating NUL, which the zeroed address already holds.
    if (fd < 0 || path.size() >= sizeof(address.sun_path)) return false;
    std::copy(path.begin(), path.end(), address.sun_path);
    // bind creates the socket file at path, and the file stays after the descriptor is closed.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
  }
  return false;
}

// readdir, not QDir: a name that is not valid UTF-8 must come back as it is.
std::vector<std::string> fileNames(const QString& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // Sorting by bytes makes the result independent of the order readdir returns.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace rvq::test
