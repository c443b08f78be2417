#include "model/safeFile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace rvq {
namespace {

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString kindOf(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return "it is a folder, not a file";
  if (S_ISFIFO(mode)) return "it is a named pipe, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  return "it is not a regular file";
}

}  // namespace

QString notARegularFile(const QString& path, bool mayBeMissing) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT && mayBeMissing) return {};
    return errnoText(error);
  }
  return kindOf(st.st_mode);
}

bool openRegularFile(QFile& file, const QString& path, QString& reason) {
  reason = notARegularFile(path, false);
  if (!reason.isEmpty()) return false;
  // Non-blocking, so that a named pipe put here since the check cannot stop
  // the open; fstat then refuses whatever is not a regular file.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = errnoText(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    reason = errnoText(errno);
  } else {
    reason = kindOf(st.st_mode);
  }
  if (reason.isEmpty() && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    reason = file.errorString();
  }
  if (!reason.isEmpty()) {
    ::close(fd);
    return false;
  }
  return true;
}

bool replaceFileContent(const QString& path, const QByteArray& bytes, QString& reason) {
  reason = notARegularFile(path, true);
  if (!reason.isEmpty()) return false;

  // No direct-write fallback: writing the old file in place would cut it
  // short on any later failure. Unbuffered, so that every write reports its
  // own failure: commit() renames even after a failed flush of a buffer.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    // Qt refuses a write-protected old file itself and says so; otherwise the
    // temporary file could not be made.
    const QFileInfo old(path);
    reason = old.exists() && !old.isWritable()
                 ? file.errorString()
                 : "no new file can be made in the folder " + old.absolutePath() + ": " + file.errorString();
    return false;
  }
  // A short write (a file-size limit reached) is retried: the retry fails
  // with the reason.
  bool ok = true;
  for (qint64 done = 0; ok && done < bytes.size();) {
    const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
    ok = written > 0;
    done += written;
  }
  ok = ok && file.flush() && file.error() == QFileDevice::NoError;
  if (!ok) {
    reason = file.errorString();
  } else if (::fsync(file.handle()) != 0) {
    ok = false;
    reason = errnoText(errno);
  }
  if (!ok) {
    file.cancelWriting();  // the destructor removes the temporary file
    return false;
  }
  if (!file.commit()) {
    reason = file.errorString();
    return false;
  }
  return true;
}

}  // namespace rvq
