#include "support/file_faults.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rvq::test {

SmallTmpfs::SmallTmpfs(const QString& folder) : folder_(QFile::encodeName(folder).toStdString()) {
  if (::geteuid() != 0) {
    whyNot_ = "not root";
    return;
  }
  if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=16k") != 0) {
    whyNot_ = std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallTmpfs::fill() {
  const std::string path = folder_ + "/filler";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string chunk(512, 'x');
  int error = 0;
  for (int i = 0; i < 1000 && error == 0; ++i) {
    if (::write(fd, chunk.data(), chunk.size()) < 0) error = errno;
  }
  ::close(fd);
  return error == ENOSPC;
}

int runInChild(const std::function<int()>& body) {
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int result = body();
    std::fflush(nullptr);
    ::_exit(result);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool dropRoot() {
  if (::geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return false;
  }
  return ::geteuid() != 0;
}

std::vector<std::string> fileNames(const QString& folder) {
  std::vector<std::string> names;
  const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                     QDir::Name);
  for (const QString& name : entries) names.push_back(name.toStdString());
  return names;
}

}  // namespace rvq::test
