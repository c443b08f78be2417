#include "model/folderFile.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

namespace rvq {
namespace {

std::string errnoText(int error) { return std::strerror(error); }

// At most as many links on one way as the system itself follows.
constexpr int kMostLinks = 40;

GroupMembersSource groupMembersSource = nullptr;

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.ends_with('/')) return folder + name;
  return folder + "/" + name;
}

// The folder that holds `path` (a path without "." and ".." in it).
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// The names along `path`, without empty ones and ".".
std::deque<std::string> partsOf(std::string_view path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string part(path.substr(start, slash - start));
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = slash + 1;
  }
  return parts;
}

// The absolute `path` as the user would write it: "." and ".." taken out by
// name.
std::string plainPath(const std::string& path) {
  std::string plain = "/";
  for (const std::string& part : partsOf(path)) plain = part == ".." ? parentOf(plain) : joined(plain, part);
  return plain;
}

// The folder a descriptor holds, by the system's own name for it; `fallback`
// where there is none to read.
std::string pathOfFolder(int fd, const std::string& fallback) {
  std::vector<char> buffer(PATH_MAX + 1);
  const std::string entry = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(entry.c_str(), buffer.data(), buffer.size() - 1);
  if (length <= 0 || buffer[0] != '/') return fallback;
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// The text of the link that `linkFd` (O_PATH, O_NOFOLLOW) holds: the link
// that was checked, not another one put in its place since.
bool readLink(int linkFd, std::string& text) {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = ::readlinkat(linkFd, "", buffer.data(), buffer.size() - 1);
  if (length < 0) return false;
  text.assign(buffer.data(), static_cast<std::size_t>(length));
  return true;
}

// An account's number by name; (uid_t)-1 when there is no such account.
uid_t accountOf(const char* name) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->pw_uid;
  return static_cast<uid_t>(-1);
}

std::optional<std::vector<uid_t>> systemGroupMembers(gid_t gid) {
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(16384);
  int error = 0;
  while ((error = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1U << 24))
    buffer.resize(buffer.size() * 2);
  if (error != 0 || found == nullptr) return std::nullopt;
  std::vector<uid_t> members;
  for (char** name = found->gr_mem; name != nullptr && *name != nullptr; ++name) members.push_back(accountOf(*name));
  // Every account whose primary group it is: a shared one (users, say) has
  // them without listing them.
  passwd account{};
  passwd* next = nullptr;
  std::vector<char> accountBuffer(16384);
  ::setpwent();
  while (::getpwent_r(&account, accountBuffer.data(), accountBuffer.size(), &next) == 0 && next != nullptr)
    if (next->pw_gid == gid) members.push_back(next->pw_uid);
  ::endpwent();
  return members;
}

// The group of `st` has its owner as its one member.
bool groupIsTheOwners(const struct stat& st) {
  const GroupMembersSource source = groupMembersSource != nullptr ? groupMembersSource : systemGroupMembers;
  const std::optional<std::vector<uid_t>> members = source(st.st_gid);
  return members && !members->empty() &&
         std::all_of(members->begin(), members->end(), [&](uid_t member) { return member == st.st_uid; });
}

// The user who runs the tool, or root: those who may change its files anyway.
bool trustedOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

std::string notTrustedText(const std::string& what, uid_t owner) {
  return notTheUsersText(what, owner) + (::geteuid() == 0 ? "" : " or root");
}

std::string onTheWay(const std::string& kind, const std::string& here, const std::string& target) {
  return here == target ? kind + " " + here : kind + " " + here + ", on the way to " + target + ",";
}

std::string othersMayWriteText(const std::string& what, uid_t owner) {
  return what + " may be written by users other than " + userName(owner);
}

// Why the folder `fd` (at `here`, on the way to `target`) could be changed by
// a user other than the one who runs the tool and root.
std::string folderNotTrusted(int fd, const std::string& here, const std::string& target) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "the folder " + here + " could not be checked (" + errnoText(errno) + ")";
  if (!trustedOwner(st.st_uid)) return notTrustedText(onTheWay("the folder", here, target), st.st_uid);
  if (othersMayWrite(st)) return othersMayWriteText(onTheWay("the folder", here, target), st.st_uid);
  return {};
}

// A folder that a walk holds, and its path for texts.
struct Place {
  UniqueFd fd;
  std::string path;
};

Place rootPlace() { return Place{UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/"}; }

// Where a walk ended: its last folder (which it did not check), the names
// left from the first one that is not there (where that is allowed), or why
// it stopped; `refused` tells a rule of owners from a failure.
struct Walked {
  Place end;
  std::deque<std::string> missing;
  bool refused = false;
  std::string why;
};

// Walks `path` (absolute, or relative to the folder `start`, which was
// checked) under openOwnFolder's rule for the way: each folder a step is
// taken from, and each link on the way, must be one that no other user can
// change. Every step is opened through the folder before it. `target` names
// the end for texts; `links` counts the links followed.
Walked walkTrusted(Place start, std::string_view path, const std::string& target, int& links, bool missingAllowed) {
  Walked out;
  Place at = path.starts_with('/') ? rootPlace() : std::move(start);
  if (!at.fd.valid()) {
    out.why = "the folder " + at.path + " could not be opened (" + errnoText(errno) + ")";
    return out;
  }
  std::deque<std::string> pending = partsOf(path);
  while (!pending.empty()) {
    const std::string part = pending.front();
    pending.pop_front();
    UniqueFd next(::openat(at.fd.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    const int openError = next.valid() ? 0 : errno;
    if (openError == ENOENT && missingAllowed) {
      pending.push_front(part);
      out.end = std::move(at);
      out.missing = std::move(pending);
      return out;
    }
    // A step from a folder: no other user may change what it holds.
    if (out.why = folderNotTrusted(at.fd.get(), at.path, target); !out.why.empty()) {
      out.refused = true;
      return out;
    }
    const std::string here = part == ".." ? parentOf(at.path) : joined(at.path, part);
    struct stat st {};
    if (!next.valid() || ::fstat(next.get(), &st) != 0) {
      out.why = here + " could not be opened (" + errnoText(next.valid() ? errno : openError) + ")";
      return out;
    }
    if (S_ISLNK(st.st_mode)) {
      if (!trustedOwner(st.st_uid)) {
        out.refused = true;
        out.why = notTrustedText(onTheWay("the link", here, target), st.st_uid);
        return out;
      }
      std::string text;
      if (++links > kMostLinks || !readLink(next.get(), text)) {
        out.why = here + " could not be followed (" + errnoText(links > kMostLinks ? ELOOP : errno) + ")";
        return out;
      }
      std::deque<std::string> parts = partsOf(text);
      pending.insert(pending.begin(), parts.begin(), parts.end());
      if (text.starts_with('/')) {
        at = rootPlace();
        if (!at.fd.valid()) {
          out.why = "the folder / could not be opened (" + errnoText(errno) + ")";
          return out;
        }
      }
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      out.why = here + " is not a folder";
      return out;
    }
    // Up from a folder reached through a link is where the system says, not
    // where its name says.
    at.path = part == ".." ? pathOfFolder(next.get(), here) : here;
    at.fd = std::move(next);
  }
  out.end = std::move(at);
  return out;
}

// The folder `fd` (named `folder`) as the user's own, not writable by others,
// else why not.
OwnFolder checkedOwn(UniqueFd fd, const std::string& folder) {
  OwnFolder out;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    out.why = "the folder " + folder + " could not be checked (" + errnoText(errno) + ")";
  } else if (st.st_uid != ::geteuid()) {
    out.refused = true;
    out.why = notTheUsersText("the folder " + folder, st.st_uid);
  } else if (othersMayWrite(st)) {
    out.refused = true;
    out.why = othersMayWriteText("the folder " + folder, st.st_uid);
  } else {
    out.fd = std::move(fd);
  }
  return out;
}

std::string cannotBeWritten(const std::string& what) { return what + " cannot be written (" + errnoText(errno) + ")"; }

}  // namespace

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string userName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->pw_name;
  return "user " + std::to_string(uid);
}

std::string notTheUsersText(const std::string& what, uid_t owner) {
  return what + " belongs to " + userName(owner) + ", not to " + userName(::geteuid()) + " who runs the tool";
}

void setGroupMembersSourceForTests(GroupMembersSource source) { groupMembersSource = source; }

bool othersMayWrite(const struct stat& st) {
  if ((st.st_mode & S_ISVTX) != 0) return false;
  if ((st.st_mode & S_IWOTH) != 0) return true;
  return (st.st_mode & S_IWGRP) != 0 && !groupIsTheOwners(st);
}

OwnFolder openOwnFolder(const std::string& folder, bool make) {
  OwnFolder out;
  int links = 0;
  Walked way = walkTrusted(Place{}, folder, folder, links, true);
  if (!way.why.empty()) {
    out.refused = way.refused;
    out.why = std::move(way.why);
    return out;
  }
  if (way.missing.empty()) return checkedOwn(std::move(way.end.fd), folder);

  // The nearest folder above that is there decides whether any is made.
  const std::string above = way.end.path;
  OwnFolder checked = checkedOwn(std::move(way.end.fd), above + " above it");
  if (!checked.fd.valid()) {
    out.refused = checked.refused;
    out.why = "the folder " + folder + " is not there, and " + checked.why;
    return out;
  }
  UniqueFd fd = std::move(checked.fd);
  if (!make) {
    if (::faccessat(fd.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
      out.why = "the folder " + folder + " is not there, and " + cannotBeWritten("the folder " + above + " above it");
    return out;
  }

  // Folders made here are private to the user, as the XDG rule has it.
  std::string at = above;
  for (const std::string& part : way.missing) {
    at = part == ".." ? parentOf(at) : joined(at, part);
    if (part != ".." && ::mkdirat(fd.get(), part.c_str(), 0700) != 0 && errno != EEXIST) {
      out.why = "the folder " + at + " could not be made (" + errnoText(errno) + ")";
      return out;
    }
    UniqueFd next(::openat(fd.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      out.why = "the folder " + at + " could not be opened (" + errnoText(errno) + ")";
      return out;
    }
    fd = std::move(next);
  }
  return checkedOwn(std::move(fd), folder);
}

std::string findOwnEntry(int folderFd, const std::string& folderPath, const std::string& name, Entry& entry) {
  UniqueFd folder(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
  if (!folder.valid()) return "the folder " + folderPath + " could not be opened (" + errnoText(errno) + ")";
  std::string at = folderPath;
  std::string part = name;
  for (int links = 0;;) {
    const std::string path = joined(at, part);
    const UniqueFd fd(::openat(folder.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if ((!fd.valid() && errno != ENOENT) || (fd.valid() && ::fstat(fd.get(), &st) != 0))
      return path + " could not be checked (" + errnoText(errno) + ")";
    if (!fd.valid() || !S_ISLNK(st.st_mode)) {
      // What a link of the user's leads to may be anyone's, as a file they may write.
      if (links == 0 && fd.valid() && st.st_uid != ::geteuid()) return notTheUsersText("the file " + path, st.st_uid);
      entry = Entry{std::move(folder), part, at, path};
      return {};
    }
    // No one else may write the link's folder (checked before it was
    // reached), so no other link of the user's can be put in its place.
    if (st.st_uid != ::geteuid()) return notTheUsersText("the link " + path, st.st_uid);
    std::string text;
    if (++links > kMostLinks || !readLink(fd.get(), text))
      return path + " could not be followed (" + errnoText(links > kMostLinks ? ELOOP : errno) + ")";
    const std::size_t slash = text.rfind('/');
    part = slash == std::string::npos ? text : text.substr(slash + 1);
    const std::string way = slash == std::string::npos ? "" : slash == 0 ? "/" : text.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return "the link " + path + " leads to no file";
    const std::string target = plainPath(text.starts_with('/') ? text : joined(at, text));
    Walked walked = walkTrusted(Place{std::move(folder), at}, way, target, links, false);
    if (!walked.why.empty()) return walked.why;
    // The folder that holds what the link leads to, as each one passed.
    if (std::string why = folderNotTrusted(walked.end.fd.get(), walked.end.path, target); !why.empty()) return why;
    folder = std::move(walked.end.fd);
    at = std::move(walked.end.path);
  }
}

std::string entryNotWritable(const Entry& entry) {
  if (::faccessat(entry.folder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
    return cannotBeWritten("the folder " + entry.folderPath);
  // No file yet is one the folder takes.
  if (::faccessat(entry.folder.get(), entry.name.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
    return cannotBeWritten("the file " + entry.path);
  return {};
}

}  // namespace rvq
