#pragma once
// Reading and replacing the tool's files (the configuration file and the
// preferences file) so that a failure never costs the old file and never
// hangs: only regular files are opened, and a new content replaces the old
// one only once every byte of it is on disk.
//
// Paths are the system's bytes, as open() takes them: a name that is not
// valid UTF-8 is never converted to text and back.
#include <QFile>
#include <QString>

#include <string>
#include <string_view>

namespace rvq {

// The last part of `path`: the file's own name without its folder.
std::string fileNameOf(const std::string& path);

// Why `path` is no file to read or replace: a named pipe, a device, a socket
// or a folder. Empty for a regular file, and for a path where nothing is yet
// when `mayBeMissing` is true.
std::string notARegularFile(const std::string& path, bool mayBeMissing);

// Opens `path` for reading when it is a regular file. A special file, also one
// put in its place after the check, is refused without blocking. On failure
// `reason` says why and `file` stays closed.
bool openRegularFile(QFile& file, const std::string& path, std::string& reason);

// Makes `bytes` the whole content of `path` (after following links): written
// to a hidden temporary file beside it, given the old file's mode, owner and
// group where the process may set them, and renamed over the old file only
// when every write and the sync succeeded; the folder is synced after the
// rename. Never writes the old file in place. On a failure up to the rename
// the old file is as it was; a folder that cannot be synced after it is a
// failure too, with the new content already in place. Either way no temporary
// file remains and `reason` says why. Leftovers of earlier saves of the same
// file that were killed midway are removed.
bool replaceFileContent(const std::string& path, std::string_view bytes, std::string& reason);

// Tests only: the call that syncs the new file and its folder, so that a test
// can make it fail as a failing disk does (setting errno). nullptr puts
// fsync back.
using SyncCall = int (*)(int fd);
void setSyncForTests(SyncCall sync);

// The system's bytes of a path that a file dialog gives as text. A desktop's
// dialog replaces the bytes of a name that is not valid UTF-8; such a name is
// found again in its folder when exactly one entry there reads the same.
std::string systemPathOf(const QString& shown);

}  // namespace rvq
