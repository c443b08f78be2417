#include "model/folderFile.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

namespace rvq {
namespace {

std::string errnoText(int error) { return std::strerror(error); }

// At most as many links on one way as the system itself follows.
constexpr int kMostLinks = 40;

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.ends_with('/')) return folder + name;
  return folder + "/" + name;
}

// The names along `path`, without empty ones and ".".
std::vector<std::string> partsOf(std::string_view path) {
  std::vector<std::string> parts;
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

// The text of the link that `linkFd` (O_PATH, O_NOFOLLOW) holds: the link
// that was checked, not another one put in its place since.
bool readLink(int linkFd, std::string& text) {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = ::readlinkat(linkFd, "", buffer.data(), buffer.size() - 1);
  if (length < 0) return false;
  text.assign(buffer.data(), static_cast<std::size_t>(length));
  return true;
}

// Anyone but the owner may add, rename and remove entries.
bool othersMayWrite(const struct stat& st) { return (st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0; }

// The user who runs the tool, or root: those who may change its files anyway.
bool trustedOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

std::string notTrustedText(const std::string& what, uid_t owner) {
  return notTheUsersText(what, owner) + (::geteuid() == 0 ? "" : " or root");
}

std::string onTheWay(const std::string& kind, const std::string& here, const std::string& target) {
  return here == target ? kind + " " + here : kind + " " + here + ", on the way to " + target + ",";
}

// Why the folder `fd` (at `here`, on the way to `target`) could be changed by
// a user other than the one who runs the tool and root.
std::string folderNotTrusted(int fd, const std::string& here, const std::string& target) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "the folder " + here + " could not be checked (" + errnoText(errno) + ")";
  if (!trustedOwner(st.st_uid)) return notTrustedText(onTheWay("the folder", here, target), st.st_uid);
  if (othersMayWrite(st))
    return onTheWay("the folder", here, target) + " may be written by users other than " + userName(st.st_uid);
  return {};
}

// Walks `path` (absolute, or relative to the folder `start` at `at`, which
// was checked) to the folder it leads to, under pathNotTrusted's rule; every
// step is opened through the folder before it. `target` names the end for
// texts; `links` counts the links followed.
UniqueFd walkTrusted(int start, std::string at, std::string_view path, const std::string& target, int& links,
                     std::string& why) {
  UniqueFd folder;
  if (path.starts_with('/')) {
    at = "/";
    folder.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) why = folderNotTrusted(folder.get(), at, target);
  } else {
    folder.reset(::fcntl(start, F_DUPFD_CLOEXEC, 0));
  }
  if (!folder.valid() && why.empty()) why = "the folder " + at + " could not be opened (" + errnoText(errno) + ")";
  if (!why.empty()) return {};
  for (const std::string& part : partsOf(path)) {
    const std::string here = joined(at, part);
    UniqueFd next(::openat(folder.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!next.valid() || ::fstat(next.get(), &st) != 0) {
      why = here + " could not be opened (" + errnoText(errno) + ")";
      return {};
    }
    if (S_ISLNK(st.st_mode)) {
      if (!trustedOwner(st.st_uid)) {
        why = notTrustedText(onTheWay("the link", here, target), st.st_uid);
        return {};
      }
      std::string text;
      if (++links > kMostLinks || !readLink(next.get(), text)) {
        why = here + " could not be followed (" + errnoText(links > kMostLinks ? ELOOP : errno) + ")";
        return {};
      }
      next = walkTrusted(folder.get(), at, text, target, links, why);
      if (!next.valid()) return {};
    } else if (!S_ISDIR(st.st_mode)) {
      why = here + " is not a folder";
      return {};
    } else if (why = folderNotTrusted(next.get(), here, target); !why.empty()) {
      return {};
    }
    folder = std::move(next);
    at = here;
  }
  return folder;
}

std::string linkNotFollowed(const std::string& folder, uid_t owner, const std::string& link) {
  std::string why = "the folder " + folder;
  why += " may be written by users other than " + userName(owner);
  why += ", so the link " + link + " is not followed";
  return why;
}

// The folder `fd` as the user's own, else why not.
OwnFolder checkedOwn(UniqueFd fd, const std::string& folder) {
  OwnFolder out;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    out.why = "the folder " + folder + " could not be checked (" + errnoText(errno) + ")";
  } else if (st.st_uid != ::geteuid()) {
    out.refused = true;
    out.why = notTheUsersText("the folder " + folder, st.st_uid);
  } else {
    out.fd = std::move(fd);
  }
  return out;
}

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

OwnFolder openOwnFolder(const std::string& folder, bool make) {
  OwnFolder out;
  UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) return checkedOwn(std::move(fd), folder);
  const auto failed = [&](const std::string& what, const std::string& where) {
    const int error = errno;
    out.why = "the folder " + where + " could not be " + what + " (" + errnoText(error) + ")";
    return std::move(out);
  };
  if (errno != ENOENT) return failed("opened", folder);

  // The nearest folder above that is there decides whether any is made.
  std::string above = folder;
  std::vector<std::string> missing;
  while (!fd.valid()) {
    const std::size_t slash = above.rfind('/');
    if (slash == std::string::npos || above == "/") return failed("opened", folder);
    missing.insert(missing.begin(), above.substr(slash + 1));
    above = slash == 0 ? "/" : above.substr(0, slash);
    fd.reset(::open(above.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() && errno != ENOENT) return failed("opened", above);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed("checked", above);
  if (st.st_uid != ::geteuid()) {
    out.refused = true;
    out.why = "the folder " + folder + " is not there, and " +
              notTheUsersText("the folder " + above + " above it", st.st_uid);
    return out;
  }
  if (!make) return out;

  // Folders made here are private to the user, as the XDG rule has it.
  std::string at = above;
  for (const std::string& part : missing) {
    if (part.empty() || part == ".") continue;
    at = joined(at, part);
    if (::mkdirat(fd.get(), part.c_str(), 0700) != 0 && errno != EEXIST) return failed("made", at);
    UniqueFd next(::openat(fd.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return failed("opened", at);
    fd = std::move(next);
  }
  return checkedOwn(std::move(fd), folder);
}

std::string pathNotTrusted(const std::string& folder, int heldFd) {
  int links = 0;
  std::string why;
  const UniqueFd end = walkTrusted(-1, "/", folder, folder, links, why);
  if (!end.valid()) return why;
  struct stat walked {};
  struct stat held {};
  if (::fstat(end.get(), &walked) != 0 || ::fstat(heldFd, &held) != 0 || walked.st_dev != held.st_dev ||
      walked.st_ino != held.st_ino)
    return "the folder " + folder + " changed while it was checked";
  return {};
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
    if (st.st_uid != ::geteuid()) return notTheUsersText("the link " + path, st.st_uid);
    // Where others may write the link's folder, they could put another link
    // of the user's in its place.
    struct stat holder {};
    if (::fstat(folder.get(), &holder) != 0)
      return "the folder " + at + " could not be checked (" + errnoText(errno) + ")";
    if (othersMayWrite(holder)) return linkNotFollowed(at, holder.st_uid, path);
    std::string text;
    if (++links > kMostLinks || !readLink(fd.get(), text))
      return path + " could not be followed (" + errnoText(links > kMostLinks ? ELOOP : errno) + ")";
    const std::size_t slash = text.rfind('/');
    part = slash == std::string::npos ? text : text.substr(slash + 1);
    const std::string way = slash == std::string::npos ? "" : slash == 0 ? "/" : text.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return "the link " + path + " leads to no file";
    const std::string target = text.starts_with('/') ? text : joined(at, text);
    std::string why;
    UniqueFd next = walkTrusted(folder.get(), at, way, target, links, why);
    if (!next.valid()) return why;
    folder = std::move(next);
    at = way.starts_with('/') ? way : way.empty() ? at : joined(at, way);
  }
}

}  // namespace rvq
