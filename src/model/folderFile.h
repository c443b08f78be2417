#pragma once
// Writing in a folder that is held open: what was checked is what is
// written, whatever another user renames on the way meanwhile. Each entry is
// made, looked at and replaced through the folder's descriptor (openat,
// mkdirat, renameat), never through its path again.
//
// Paths are the system's bytes. Texts that say why something is refused
// name owners as "the folder X belongs to Y, not to Z who runs the tool".
#include <sys/stat.h>
#include <sys/types.h>

#include <grp.h>
#include <pwd.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rvq {

// A descriptor closed when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// `path` has "." or ".." among its names.
bool hasDotNames(std::string_view path);

// A user's name for a text, or their number when they have none.
std::string userName(uid_t uid);

// "<what> belongs to <owner>, not to <user> who runs the tool".
std::string notTheUsersText(const std::string& what, uid_t owner);

// The system's account databases as the group rule reads them, or what a
// test puts in their place (nullptr: the system's). Each call is the libc
// call it is named after: getgrgid_r, setpwent, getpwent_r, endpwent,
// getpwnam_r.
struct AccountDatabase {
  int (*groupById)(gid_t gid, group* entry, char* buffer, std::size_t size, group** found);
  void (*firstAccount)();
  int (*nextAccount)(passwd* entry, char* buffer, std::size_t size, passwd** found);
  void (*endAccounts)();
  int (*accountByName)(const char* name, passwd* entry, char* buffer, std::size_t size, passwd** found);
};
void setAccountDatabaseForTests(const AccountDatabase* database);

// Called before each folder a walk makes (`name` in the held folder
// `folderFd`), so that a test can put something in its place first;
// nothing when empty.
void setBeforeMakeFolderForTests(std::function<void(int folderFd, const std::string& name)> hook);

// Why users other than the owner of the held folder `folderFd` (named
// `folderPath`) may put entries of their own in it, a sticky folder included
// (there they may not rename or remove entries not theirs, but may take a
// name that is free, or exchange a file of theirs): in the words of the
// walk's refusals, "the folder F may be written by users other than O",
// with the reason after a colon for a group or an ACL; empty when none may.
// A file opened there by path later may then not be the one checked.
// The rule, which the walk applies to each folder with a sticky one counting
// as safe: others may write it; or an entry of its access ACL grants write,
// under the ACL's mask, to a named user other than the owner, or to a group
// (the owning one or a named one) not known to be the owner's alone; or,
// without an ACL, its group may write it and is not known to be the owner's
// alone. A private group (umask 002) is the owner's own: the owner is its
// one member, as the whole account data say (each account whose primary
// group it is, and each name it lists). A group with no members, one the
// system does not know, or one whose account data cannot be read to the end
// counts as others; so does an ACL that cannot be read.
std::string othersMayWriteIn(int folderFd, const std::string& folderPath);

// The folder `folder` as a path descriptor, when no other user can change
// where the path leads and it is the user's own: each folder from / down to
// it, links on the way followed, belongs to the user who runs the tool or
// root and no one else may write it (othersMayWriteIn's rule, by which a
// sticky folder is safe), each link on the way is theirs, and the folder
// itself belongs to the user. With `make`, one walk
// makes the missing folders 0700 as it goes, each in a folder of the user's
// own that no one else may write, and opens each through the one above it; a
// folder that appeared meanwhile is checked as any other before the next
// step, so one of another user stops the walk with nothing more made.
// `refused` tells a refusal of owners from a failure; `why` says either.
// Without `make`, a folder that would be made gives no descriptor, and a
// reason only when the folder above it is not the user's own or cannot be
// written.
struct OwnFolder {
  UniqueFd fd;
  bool refused = false;
  std::string why;
};
OwnFolder openOwnFolder(const std::string& folder, bool make);

// The entry that a write of `name` in the held folder replaces: `name`
// itself, or, where it is a link of the user's own, what that link leads to
// (and so on), found under openOwnFolder's rule for the way from the link's
// folder. `folderFd` is a folder as openOwnFolder gives it, which no one else
// may write (unless sticky); so is each folder a link leads into, or it is
// refused. A file or link of another user as `name` is refused. Empty
// reason: `folder` holds the entry `name` (which may not exist yet);
// `folderPath` and `path` name the two for texts; `linked` when a link was
// followed to it.
struct Entry {
  UniqueFd folder;
  std::string name;
  std::string folderPath;
  std::string path;
  bool linked = false;
};
std::string findOwnEntry(int folderFd, const std::string& folderPath, const std::string& name, Entry& entry);

// Why the user who runs the tool cannot replace `entry` (the system's reason:
// the folder's mode, a read-only mount); empty when they can.
std::string entryNotWritable(const Entry& entry);

}  // namespace rvq
