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

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace rvq {

// The last part of `path`: the file's own name without its folder.
std::string fileNameOf(const std::string& path);

// Why `path` is no file to read or replace: a named pipe, a device, a socket
// or a folder. Empty for a regular file, and for a path where nothing is yet
// when `mayBeMissing` is true.
std::string notARegularFile(const std::string& path, bool mayBeMissing);

// Why the entry `name` of the folder `folderFd` is no file to read or
// replace, looked at without opening it or following a link (a named pipe
// there cannot block); empty for a regular file and where nothing is.
std::string notARegularFileAt(int folderFd, const std::string& name);

// Opens `path` for reading when it is a regular file. A special file, also one
// put in its place after the check, is refused without blocking. On failure
// `reason` says why and `file` stays closed.
bool openRegularFile(QFile& file, const std::string& path, std::string& reason);

// Makes `bytes` the whole content of `path` (after following links): written
// to a hidden temporary file beside it and renamed over the old file only
// when every write and the sync succeeded; the folder is synced after the
// rename (not a folder that cannot be read: a trace line says so). Never
// writes the old file in place. The new file grants no one more than the old
// one did: it takes the old file's owner and group where the process may set
// them, its mode without the set-user-ID and set-group-ID bits, its ACL and
// the extended attributes the process may set, all read through one
// descriptor of the file that is replaced. Where the group cannot be kept,
// the new group gets no more than others had (the group bits and the ACL's
// group entry are cut to the others' rights; named entries and the mask
// stay); where the ACL cannot be set, the group bits are no wider than the
// ACL's group entry. On success `note`, when given, says in one line what of
// that could not be kept (the group, the ACL, the mode), else it is empty.
// A file that another program replaces meanwhile is left as it is: the save
// fails.
// On a failure up to the rename the old file is as it was; a folder that
// cannot be synced after it is a failure too, with the new content already
// in place. Either way no temporary file remains and `reason` says why, with
// the system's reason. Leftovers of earlier saves of the same file that were
// killed midway are removed when they belong to the user who saves.
bool replaceFileContent(const std::string& path, std::string_view bytes, std::string& reason,
                        std::string* note = nullptr);

// replaceFileContent for the entry `name` of a folder held open as
// `folderFd` (a path descriptor will do; `folder` names it in texts): every
// step goes through that descriptor, never through a path again, and the
// entry is replaced itself, never what a link there leads to.
bool replaceFileInFolder(int folderFd, const std::string& folder, const std::string& name, std::string_view bytes,
                         std::string& reason, std::string* note = nullptr);

// Tests only: the call that syncs the new file and its folder, so that a test
// can make it fail as a failing disk does (setting errno). nullptr puts
// fsync back.
using SyncCall = int (*)(int fd);
void setSyncForTests(SyncCall sync);

// Tests only: the call that sets an extended attribute (the ACL among them)
// on the new file, so that a test can make it fail as a file system without
// them does. nullptr puts fsetxattr back.
using SetAttributeCall = int (*)(int fd, const char* name, const void* value, std::size_t size, int flags);
void setAttributeForTests(SetAttributeCall call);

// Tests only: the call that sets the new file's mode, so that a test can make
// it fail as a file system that keeps no modes does. nullptr puts fchmod back.
using ModeCall = int (*)(int fd, mode_t mode);
void setModeCallForTests(ModeCall call);

// Tests only: the calls that list and read the old file's extended
// attributes (its ACL among them), so that a test can make them fail as a
// failing disk does. nullptr puts listxattr and getxattr back.
using ListAttributesCall = ssize_t (*)(const char* path, char* list, std::size_t size);
using GetAttributeCall = ssize_t (*)(const char* path, const char* name, void* value, std::size_t size);
void setAttributeReadsForTests(ListAttributesCall list, GetAttributeCall get);

// Tests only: the folder through which an open descriptor is reached by
// path ("/proc/self/fd/"), so that a test can take it away as a system
// without /proc does. nullptr puts it back.
void setDescriptorFolderForTests(const char* folder);

// The system's bytes of a path that a file dialog gives as text. A desktop's
// dialog, and Qt's own list of a folder, replace the bytes of a name that is
// not valid UTF-8; such a name is found again in its folder when exactly one
// entry there reads the same (`lookAlike` when any part of the path was found
// so and the path names an entry that exists). When several entries read the
// same, `refusal` says so and `path` is the text's own encoding, which names
// none of them.
struct ShownPath {
  std::string path;
  bool lookAlike = false;
  std::string refusal;
};
ShownPath resolveShownPath(const QString& shown);

// resolveShownPath's path alone.
std::string systemPathOf(const QString& shown);

}  // namespace rvq
