#pragma once
// Reading and replacing the tool's files (the configuration file and the
// preferences file) so that a failure never costs the old file and never
// hangs: only regular files are opened, and a new content replaces the old
// one only once every byte of it is on disk.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace rvq {

// Why `path` is no file to read or replace: a named pipe, a device, a socket
// or a folder. Empty for a regular file, and for a path where nothing is yet
// when `mayBeMissing` is true.
QString notARegularFile(const QString& path, bool mayBeMissing);

// Opens `path` for reading when it is a regular file. A special file, also one
// put in its place after the check, is refused without blocking. On failure
// `reason` says why and `file` stays closed.
bool openRegularFile(QFile& file, const QString& path, QString& reason);

// Makes `bytes` the whole content of `path`: written to a temporary file
// beside it and renamed over the old file only when every write, the flush and
// the sync succeeded. Never writes the old file in place. On failure the old
// file is as it was, no temporary file remains and `reason` says why.
bool replaceFileContent(const QString& path, const QByteArray& bytes, QString& reason);

}  // namespace rvq
