#include "model/folderFile.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>

namespace rvq {
namespace {

std::string errnoText(int error) { return std::strerror(error); }

// At most as many links on one way as the system itself follows.
constexpr int kMostLinks = 40;

const AccountDatabase systemAccounts{::getgrgid_r, ::setpwent, ::getpwent_r, ::endpwent, ::getpwnam_r};
const AccountDatabase* accounts = &systemAccounts;

std::function<void(int, const std::string&)> beforeMakeFolder;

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

// The largest buffer an account or group entry is read into.
constexpr std::size_t kMostEntryBytes = std::size_t{1} << 24;

// Calls `read(buffer, size)` (an account database call) with a buffer that
// grows while the entry does not fit in it; the call's result.
template <typename Read>
int readWhole(std::vector<char>& buffer, Read read) {
  if (buffer.empty()) buffer.resize(16384);
  int error = 0;
  while ((error = read(buffer.data(), buffer.size())) == ERANGE && buffer.size() < kMostEntryBytes)
    buffer.resize(buffer.size() * 2);
  return error;
}

// Who is in a group, as far as the account data say; `why` is set where
// they do not say it (the group counts as others then).
struct Members {
  std::vector<uid_t> uids;
  std::string name;
  std::string why;
};

// `named`: a group that an ACL entry names, not the folder's own.
Members groupMembers(gid_t gid, bool named) {
  Members out;
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer;
  const int error = readWhole(
      buffer, [&](char* data, std::size_t size) { return accounts->groupById(gid, &entry, data, size, &found); });
  out.name = error == 0 && found != nullptr ? std::string(found->gr_name) : std::to_string(gid);
  const std::string group = (named ? "the group " : "its group ") + out.name;
  if (error != 0) {
    out.why = group + " could not be read (" + errnoText(error) + ")";
    return out;
  }
  if (found == nullptr) {
    out.why = group + " is not known to the system";
    return out;
  }
  const std::string cannotRead = "the accounts of " + group + " could not be read (";
  std::vector<char> accountBuffer;
  for (char** name = found->gr_mem; name != nullptr && *name != nullptr; ++name) {
    passwd account{};
    passwd* listed = nullptr;
    if (const int failed = readWhole(accountBuffer,
                                     [&](char* data, std::size_t size) {
                                       return accounts->accountByName(*name, &account, data, size, &listed);
                                     });
        failed != 0) {
      out.why = cannotRead + errnoText(failed) + ")";
      return out;
    }
    // A listed name that is no account is someone else all the same.
    out.uids.push_back(listed != nullptr ? listed->pw_uid : static_cast<uid_t>(-1));
  }
  // Every account whose primary group it is: a shared one (users, say) has
  // them without listing them. The list is read to its end, or the group is
  // not known to be private.
  accounts->firstAccount();
  for (;;) {
    passwd account{};
    passwd* next = nullptr;
    const int failed = readWhole(accountBuffer, [&](char* data, std::size_t size) {
      return accounts->nextAccount(&account, data, size, &next);
    });
    if (failed == ENOENT || (failed == 0 && next == nullptr)) break;
    if (failed != 0) {
      out.why = cannotRead + errnoText(failed) + ")";
      break;
    }
    if (next->pw_gid == gid) out.uids.push_back(next->pw_uid);
  }
  accounts->endAccounts();
  return out;
}

// Why the group `gid` counts as users other than `owner`; empty where the
// owner is its one member. `named` as for groupMembers; its texts begin
// "its ACL lets group G write, and the group G".
std::string groupNotTheOwners(gid_t gid, uid_t owner, bool named) {
  const Members members = groupMembers(gid, named);
  const std::string lead = named ? "its ACL lets group " + members.name + " write, and " : "";
  if (!members.why.empty()) return lead + members.why;
  const std::string group = lead + (named ? "the group " : "its group ") + members.name;
  if (members.uids.empty()) return group + " has no members";
  if (!std::all_of(members.uids.begin(), members.uids.end(), [&](uid_t member) { return member == owner; }))
    return group + " has other members";
  return {};
}

// The access ACL's entries (system.posix_acl_access): a 4-byte version (2),
// then 8-byte entries of a 2-byte tag, 2-byte rights and a 4-byte id, all
// little-endian.
struct AclEntry {
  unsigned tag;
  unsigned rights;
  std::uint32_t id;
};
constexpr unsigned kAclUser = 0x02;
constexpr unsigned kAclGroupObj = 0x04;
constexpr unsigned kAclGroup = 0x08;
constexpr unsigned kAclMask = 0x10;
constexpr unsigned kAclWrite = 0x02;

// The folder `fd`'s access ACL, read through /proc: fgetxattr refuses a path
// descriptor, and the path names the folder held, not one put in its place.
// No entries where it has none or its file system keeps none; nullopt and
// `error` set where it cannot be read.
std::optional<std::vector<AclEntry>> accessAcl(int fd, int& error) {
  const std::string behind = "/proc/self/fd/" + std::to_string(fd);
  std::string value(64, '\0');
  ssize_t size = 0;
  while ((size = ::getxattr(behind.c_str(), "system.posix_acl_access", value.data(), value.size())) < 0 &&
         errno == ERANGE && value.size() < kMostEntryBytes)
    value.resize(value.size() * 4);
  if (size < 0 && (errno == ENODATA || errno == ENOTSUP)) return std::vector<AclEntry>{};
  constexpr std::size_t kHeader = 4;
  constexpr std::size_t kEntry = 8;
  if (size < 0 || static_cast<std::size_t>(size) < kHeader || value[0] != 2 || (size - kHeader) % kEntry != 0) {
    error = size < 0 ? errno : EINVAL;
    return std::nullopt;
  }
  const auto byte = [&](std::size_t at, unsigned shift) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(value[at])) << shift;
  };
  std::vector<AclEntry> entries;
  for (std::size_t at = kHeader; at < static_cast<std::size_t>(size); at += kEntry)
    entries.push_back({byte(at, 0) | byte(at + 1, 8), byte(at + 2, 0) | byte(at + 3, 8),
                       byte(at + 4, 0) | byte(at + 5, 8) | byte(at + 6, 16) | byte(at + 7, 24)});
  return entries;
}

// Why an entry of the folder `fd`'s ACL lets a user other than its owner
// write it (under the ACL's mask), after "may be written by users other
// than <owner>: "; empty when none does. Called where the mode's group bits
// let write: without an ACL they are the group's rights.
std::string aclNotTheOwners(int fd, const struct stat& st) {
  int error = 0;
  const std::optional<std::vector<AclEntry>> acl = accessAcl(fd, error);
  if (!acl) return "its ACL could not be read (" + errnoText(error) + ")";
  if (acl->empty()) return groupNotTheOwners(st.st_gid, st.st_uid, false);
  unsigned mask = 07;
  for (const AclEntry& entry : *acl)
    if (entry.tag == kAclMask) mask = entry.rights;
  for (const AclEntry& entry : *acl) {
    if ((entry.rights & mask & kAclWrite) == 0) continue;
    if (entry.tag == kAclUser && entry.id != st.st_uid) {
      const std::string name = userName(entry.id);
      return "its ACL lets " + (name.starts_with("user ") ? name : "user " + name) + " write";
    }
    if (entry.tag != kAclGroupObj && entry.tag != kAclGroup) continue;
    std::string why = entry.tag == kAclGroupObj ? groupNotTheOwners(st.st_gid, st.st_uid, false)
                                                : groupNotTheOwners(entry.id, st.st_uid, true);
    if (!why.empty()) return why;
  }
  return {};
}

// Why users other than the owner of the folder `fd` (`st`) may change what
// it holds, after "may be written by users other than <owner>" (empty for
// others' write bit); nullopt when none may (othersMayWriteIn's rule; a
// sticky folder counts as safe unless `stickyCounts`). With an ACL the
// mode's group bits are its mask: where they do not let write, no entry does.
std::optional<std::string> whyOthersMayWrite(int fd, const struct stat& st, bool stickyCounts = false) {
  if (!stickyCounts && (st.st_mode & S_ISVTX) != 0) return std::nullopt;
  if ((st.st_mode & S_IWOTH) != 0) return std::string();
  if ((st.st_mode & S_IWGRP) == 0) return std::nullopt;
  std::string why = aclNotTheOwners(fd, st);
  if (why.empty()) return std::nullopt;
  return ": " + why;
}

// The user who runs the tool, or root: those who may change its files anyway.
bool trustedOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

std::string notTrustedText(const std::string& what, uid_t owner) {
  return notTheUsersText(what, owner) + (::geteuid() == 0 ? "" : " or root");
}

std::string onTheWay(const std::string& kind, const std::string& here, const std::string& target) {
  return here == target ? kind + " " + here : kind + " " + here + ", on the way to " + target + ",";
}

std::string othersMayWriteText(const std::string& what, uid_t owner, const std::string& why) {
  return what + " may be written by users other than " + userName(owner) + why;
}

// Why the folder `fd` (at `here`, on the way to `target`) could be changed by
// a user other than the one who runs the tool and root.
std::string folderNotTrusted(int fd, const std::string& here, const std::string& target) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "the folder " + here + " could not be checked (" + errnoText(errno) + ")";
  if (!trustedOwner(st.st_uid)) return notTrustedText(onTheWay("the folder", here, target), st.st_uid);
  if (const std::optional<std::string> why = whyOthersMayWrite(fd, st))
    return othersMayWriteText(onTheWay("the folder", here, target), st.st_uid, *why);
  return {};
}

// A folder that a walk holds, and its path for texts.
struct Place {
  UniqueFd fd;
  std::string path;
};

Place rootPlace() { return Place{UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/"}; }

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
  } else if (const std::optional<std::string> why = whyOthersMayWrite(fd.get(), st)) {
    out.refused = true;
    out.why = othersMayWriteText("the folder " + folder, st.st_uid, *why);
  } else {
    out.fd = std::move(fd);
  }
  return out;
}

// What a walk does at a name that is not there.
enum class Missing {
  Fails,  // stops, with the system's reason
  Stops,  // stops where the folder above it is the user's own
  Made,   // makes it where the folder above it is the user's own, and goes on
};

// Where a walk ended: its last folder (which it did not check, unless it
// stopped at a missing name), the names left from the first one that is not
// there (Missing::Stops), or why it stopped; `refused` tells a rule of
// owners from a failure.
struct Walked {
  Place end;
  std::deque<std::string> missing;
  bool refused = false;
  std::string why;
};

// At the name `part`, which is not there in the folder `at` (on the way to
// `target`): where that folder is the user's own, a walk that makes folders
// makes it and goes on at it (true); otherwise `out` says why the walk stops,
// or where, for Missing::Stops.
bool passMissing(Place& at, const std::string& part, std::deque<std::string>& pending, const std::string& target,
                 Missing missing, Walked& out) {
  OwnFolder above = checkedOwn(std::move(at.fd), at.path + " above it");
  if (!above.fd.valid()) {
    out.refused = above.refused;
    out.why = "the folder " + target + " is not there, and " + above.why;
    return false;
  }
  at.fd = std::move(above.fd);
  if (missing == Missing::Stops) {
    pending.push_front(part);
    out.end = std::move(at);
    out.missing = std::move(pending);
    return false;
  }
  // Private to the user, as the XDG rule has it. One that is there by now
  // may be anyone's: the next step checks it as any other.
  const std::string here = joined(at.path, part);
  if (beforeMakeFolder) beforeMakeFolder(at.fd.get(), part);
  if (::mkdirat(at.fd.get(), part.c_str(), 0700) != 0 && errno != EEXIST) {
    out.why = "the folder " + here + " could not be made (" + errnoText(errno) + ")";
    return false;
  }
  UniqueFd made(::openat(at.fd.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!made.valid()) {
    out.why = "the folder " + here + " could not be opened (" + errnoText(errno) + ")";
    return false;
  }
  at = Place{std::move(made), here};
  return true;
}

// Walks `path` (absolute, or relative to the folder `start`, which was
// checked) under openOwnFolder's rule for the way: each folder a step is
// taken from, and each link on the way, must be one that no other user can
// change; a folder above a missing one must be the user's own. Every step is
// opened through the folder before it. `target` names the end for texts;
// `links` counts the links followed.
Walked walkTrusted(Place start, std::string_view path, const std::string& target, int& links, Missing missing) {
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
    if (openError == ENOENT && part != ".." && missing != Missing::Fails) {
      if (!passMissing(at, part, pending, target, missing, out)) return out;
      continue;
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

std::string cannotBeWritten(const std::string& what) { return what + " cannot be written (" + errnoText(errno) + ")"; }

}  // namespace

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool hasDotNames(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(start, slash - start);
    if (part == "." || part == "..") return true;
    start = slash + 1;
  }
  return false;
}

std::string userName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer;
  if (readWhole(buffer, [&](char* data, std::size_t size) { return ::getpwuid_r(uid, &entry, data, size, &found); }) ==
          0 &&
      found != nullptr)
    return found->pw_name;
  return "user " + std::to_string(uid);
}

std::string notTheUsersText(const std::string& what, uid_t owner) {
  return what + " belongs to " + userName(owner) + ", not to " + userName(::geteuid()) + " who runs the tool";
}

void setAccountDatabaseForTests(const AccountDatabase* database) {
  accounts = database != nullptr ? database : &systemAccounts;
}

void setBeforeMakeFolderForTests(std::function<void(int, const std::string&)> hook) {
  beforeMakeFolder = std::move(hook);
}

std::string othersMayWriteIn(int folderFd, const std::string& folderPath) {
  struct stat st {};
  if (::fstat(folderFd, &st) != 0)
    return "the folder " + folderPath + " could not be checked (" + errnoText(errno) + ")";
  const std::optional<std::string> why = whyOthersMayWrite(folderFd, st, true);
  return why ? othersMayWriteText("the folder " + folderPath, st.st_uid, *why) : std::string();
}

OwnFolder openOwnFolder(const std::string& folder, bool make) {
  OwnFolder out;
  int links = 0;
  Walked way = walkTrusted(Place{}, folder, folder, links, make ? Missing::Made : Missing::Stops);
  if (!way.why.empty()) {
    out.refused = way.refused;
    out.why = std::move(way.why);
    return out;
  }
  if (way.missing.empty()) return checkedOwn(std::move(way.end.fd), folder);
  if (::faccessat(way.end.fd.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
    out.why = "the folder " + folder + " is not there, and " +
              cannotBeWritten("the folder " + way.end.path + " above it");
  return out;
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
      entry = Entry{std::move(folder), part, at, path, links > 0};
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
    Walked walked = walkTrusted(Place{std::move(folder), at}, way, target, links, Missing::Fails);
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
