#pragma once
// Writing in a folder that is held open: what was checked is what is
// written, whatever another user renames on the way meanwhile. Each entry is
// made, looked at and replaced through the folder's descriptor (openat,
// mkdirat, renameat), never through its path again.
//
// Paths are the system's bytes. Texts that say why something is refused
// name owners as "the folder X belongs to Y, not to Z who runs the tool".
#include <sys/types.h>

#include <string>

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

// A user's name for a text, or their number when they have none.
std::string userName(uid_t uid);

// "<what> belongs to <owner>, not to <user> who runs the tool".
std::string notTheUsersText(const std::string& what, uid_t owner);

// The folder `folder` (links on the way to it followed) as a path descriptor,
// when it belongs to the user who runs the tool. Missing folders, it and
// those above it, are made 0700 when `make` is set, and only where the
// nearest folder that exists above them belongs to that user; each one made
// is opened through the one above it. `refused` tells a refusal of owners
// from a failure; `why` says either. Without `make`, a folder that would be
// made gives no descriptor and no reason.
struct OwnFolder {
  UniqueFd fd;
  bool refused = false;
  std::string why;
};
OwnFolder openOwnFolder(const std::string& folder, bool make);

// Empty when no user but the one who runs the tool, and root, can change
// where the path `folder` leads: each folder from / down to it, links on
// the way followed, belongs to one of them and may be written by no one else
// (a sticky folder may), and each link on the way is theirs. It must lead to
// the folder `heldFd` holds. Otherwise says why not.
std::string pathNotTrusted(const std::string& folder, int heldFd);

// The entry that a write of `name` in the held folder replaces: `name`
// itself, or, where it is a link of the user's own, what that link leads to
// (and so on), found under pathNotTrusted's rule from the link's folder,
// which no one else may write (unless sticky). A file or link of another
// user as `name` is refused. Empty reason: `folder` holds the entry `name`
// (which may not exist yet); `folderPath` and `path` name the two for texts.
struct Entry {
  UniqueFd folder;
  std::string name;
  std::string folderPath;
  std::string path;
};
std::string findOwnEntry(int folderFd, const std::string& folderPath, const std::string& name, Entry& entry);

}  // namespace rvq
