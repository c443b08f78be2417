#include "model/safeFile.h"

#include <QRandomGenerator>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "model/folderFile.h"
#include "model/trace.h"

namespace rvq {
namespace {

std::string errnoText(int error) { return std::strerror(error); }

SyncCall syncCall = ::fsync;
SetAttributeCall setAttributeCall = ::fsetxattr;
ModeCall modeCall = ::fchmod;
ListAttributesCall listAttributesCall = ::listxattr;
GetAttributeCall getAttributeCall = ::getxattr;
const char* descriptorFolder = "/proc/self/fd/";

std::string kindOf(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return "it is a folder, not a file";
  if (S_ISFIFO(mode)) return "it is a named pipe, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  return "it is not a regular file";
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder as the system has it, links followed, for texts that name it.
std::string realFolder(const std::string& folder) {
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) return folder;
  std::string out = real;
  std::free(real);
  return out;
}

// Follows links from `path` to the file a save replaces; a link to a file
// not there yet leads to where that file is to be made.
bool followLinks(const std::string& path, std::string& target, std::string& reason) {
  target = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno == ENOENT) return true;
      reason = errnoText(errno);
      return false;
    }
    if (!S_ISLNK(st.st_mode)) return true;
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = ::readlink(target.c_str(), buffer.data(), buffer.size() - 1);
    if (length < 0) {
      reason = errnoText(errno);
      return false;
    }
    const std::string link(buffer.data(), static_cast<std::size_t>(length));
    if (link.starts_with('/')) {
      target = link;
    } else {
      target = folderOf(target);
      target += "/";
      target += link;
    }
  }
  reason = errnoText(ELOOP);
  return false;
}

// Temporary names: "." + the file's name + ".rvqconfig-" + six random letters
// or digits. Where that would be longer than the folder allows, the file's
// name is cut (never inside a UTF-8 character) and a hash of the whole name
// keeps two long names with the same start apart.
constexpr std::string_view kTemporaryMark = ".rvqconfig-";
constexpr std::size_t kRandomLength = 6;
constexpr std::string_view kRandomLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string temporaryPrefix(const std::string& name, long nameMax) {
  std::string prefix = "." + name + std::string(kTemporaryMark);
  if (static_cast<long>(prefix.size() + kRandomLength) <= nameMax) return prefix;
  std::uint32_t hash = 2166136261U;  // FNV-1a
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", hash);
  const long fixed = static_cast<long>(1 + 1 + 8 + kTemporaryMark.size() + kRandomLength);
  std::size_t keep = nameMax > fixed ? static_cast<std::size_t>(nameMax - fixed) : 0;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return "." + name.substr(0, keep) + "~" + hex + std::string(kTemporaryMark);
}

bool isOurTemporary(const std::string& entry, const std::string& prefix) {
  if (entry.size() != prefix.size() + kRandomLength || !entry.starts_with(prefix)) return false;
  return entry.find_first_not_of(kRandomLetters, prefix.size()) == std::string::npos;
}

// A leftover is removed only when it belongs to the user who saves, no save
// holds its lock and nothing has written to it for ten minutes: another
// instance saving the same file at the same time keeps its temporary file, and
// a file of that shape that another user owns is theirs.
constexpr std::time_t kLeftoverAge = std::time_t{10} * 60;

void removeLeftovers(int folderFd, const std::string& prefix) {
  const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    return;
  }
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(dir)) {
    if (isOurTemporary(entry->d_name, prefix)) candidates.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : candidates) {
    const UniqueFd fd(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (std::time(nullptr) - st.st_mtime < kLeftoverAge) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (::unlinkat(folderFd, name.c_str(), 0) == 0) trace("Removed the leftover temporary file " + name);
  }
}

// Creates the temporary file, locked, with no rights for others until it
// gets the old file's.
int createTemporary(int folderFd, const std::string& prefix, mode_t mode, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = prefix;
    for (std::size_t i = 0; i < kRandomLength; ++i)
      name += kRandomLetters[QRandomGenerator::system()->bounded(static_cast<quint32>(kRandomLetters.size()))];
    const int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// A short write (a file-size limit reached) is retried: the retry fails with
// the reason.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The ACL travels as this attribute; on a file that has one, the group bits
// of st_mode are the ACL's mask, not the owning group's rights.
constexpr const char* kAclAttribute = "system.posix_acl_access";

// Attributes never copied onto new content: file capabilities grant
// privileges as set-user-ID does, and IMA/EVM values sign the old bytes.
bool keptAttribute(std::string_view name) {
  return name != "security.capability" && name != "security.ima" && name != "security.evm";
}

// Where the rights of the ACL's entry with `tag` are in the attribute's
// binary form: a 4-byte version (2), then 8-byte entries of a 2-byte tag,
// 2-byte permissions and a 4-byte id, all little-endian. npos when the ACL
// cannot be read or has no such entry.
constexpr unsigned kGroupObjTag = 0x04;
constexpr unsigned kOtherTag = 0x20;

std::size_t aclRightsAt(std::string_view acl, unsigned tag) {
  constexpr std::size_t kHeader = 4;
  constexpr std::size_t kEntry = 8;
  const auto le16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(acl[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(acl[at + 1])) << 8U;
  };
  if (acl.size() < kHeader || acl[0] != 2 || (acl.size() - kHeader) % kEntry != 0) return std::string_view::npos;
  for (std::size_t at = kHeader; at < acl.size(); at += kEntry) {
    if (le16(at) == tag) return at + 2;
  }
  return std::string_view::npos;
}

// The rights (0 to 7) of the ACL's entry with `tag`; an ACL that cannot be
// read gives no rights.
unsigned aclRights(std::string_view acl, unsigned tag) {
  const std::size_t at = aclRightsAt(acl, tag);
  return at == std::string_view::npos ? 0 : static_cast<unsigned char>(acl[at]) & 07U;
}

// The ACL with its owning-group entry cut to what its others' entry grants;
// the named entries and the mask stay as they are.
std::string aclWithGroupCut(std::string acl) {
  const std::size_t at = aclRightsAt(acl, kGroupObjTag);
  if (at == std::string::npos) return acl;
  acl[at] = static_cast<char>(static_cast<unsigned char>(acl[at]) & aclRights(acl, kOtherTag));
  acl[at + 1] = 0;
  return acl;
}

// The path of the file behind a descriptor: it names no folder again, and
// takes the calls an O_PATH descriptor does not (fgetxattr, faccessat).
std::string behind(int fd) { return descriptorFolder + std::to_string(fd); }

constexpr const char* kGroupGetsNothing = ", so the new file's group has no rights";

struct Attribute {
  std::string name;
  std::string value;
};

// The old file's extended attributes that this process can read (user.*
// needs read permission), through the descriptor of the entry that is
// replaced. The old file need not be readable for its ACL to be read.
// `unread` says, one part each, what could not be read and why;
// `aclUnknown` is set when the old file may have an ACL that was not read:
// the group bits are then its mask, not the owning group's rights, which are
// not known, and the new file's group gets none.
std::vector<Attribute> attributesOf(int entryFd, std::vector<std::string>& unread, bool& aclUnknown) {
  std::vector<Attribute> out;
  const std::string path = behind(entryFd);
  const auto listUnread = [&](int error) {
    aclUnknown = true;
    unread.push_back("the old file's ACL and extended attributes could not be read (" + errnoText(error) + ")" +
                     kGroupGetsNothing);
  };
  const ssize_t listSize = listAttributesCall(path.c_str(), nullptr, 0);
  if (listSize < 0 && errno != ENOTSUP) listUnread(errno);
  if (listSize <= 0) return out;
  std::string names(static_cast<std::size_t>(listSize), '\0');
  const ssize_t got = listAttributesCall(path.c_str(), names.data(), names.size());
  if (got < 0) listUnread(errno);
  if (got <= 0) return out;
  names.resize(static_cast<std::size_t>(got));
  for (std::size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    ssize_t size = getAttributeCall(path.c_str(), name.c_str(), nullptr, 0);
    std::string value(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) size = getAttributeCall(path.c_str(), name.c_str(), value.data(), value.size());
    // ENODATA: removed since the list was read; nothing to keep.
    if (size < 0 && errno == ENODATA) continue;
    if (size < 0) {
      if (name == kAclAttribute) {
        aclUnknown = true;
        unread.push_back("the old file's ACL could not be read (" + errnoText(errno) + ")" + kGroupGetsNothing);
      } else {
        unread.push_back("the old file's extended attribute " + name + " could not be read: " + errnoText(errno));
      }
      continue;
    }
    value.resize(static_cast<std::size_t>(size));
    out.push_back({name, std::move(value)});
  }
  return out;
}

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string groupName(gid_t gid) {
  const group* found = ::getgrgid(gid);
  return found != nullptr ? std::string(found->gr_name) : std::to_string(gid);
}

// Gives the new file what the old one had, never more: its owner and group
// where this process may set them (else the group alone, as for a member of
// the file's group), its mode without set-user-ID and set-group-ID, its ACL
// and the extended attributes this process may set (as cp --preserve=xattr).
// The owner comes first: a chown clears set-ID bits and would undo a mode
// set before it. Where the group cannot be kept, the group bits and the ACL's
// group entry are cut to what others had; where the ACL cannot be set, the
// group bits are cut to the ACL's group entry. Returns in one line what could
// not be kept, else "".
std::string takeAccess(int fd, const struct stat& old, int entryFd, const std::string& oldPath) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  struct stat now {};
  const bool known = ::fstat(fd, &now) == 0;
  std::vector<std::string> notKept;
  // Not the set-user-ID and set-group-ID bits: they belong to the old content.
  mode_t mode = old.st_mode & (0777 | S_ISVTX);
  // The new group's members were others to the old file.
  const bool groupLost = known && now.st_gid != old.st_gid;
  if (groupLost) {
    mode &= ~(static_cast<mode_t>(070) & ~((mode & 07) << 3));
    notKept.push_back("the old file's group " + groupName(old.st_gid) + " could not be kept: the new file's group " +
                      groupName(now.st_gid) + " has only what others had");
  }

  // The ACL goes on after the mode: a mode set after it would change its mask.
  std::string acl;
  std::vector<std::string> unread;
  bool aclUnknown = false;
  for (const Attribute& attribute : attributesOf(entryFd, unread, aclUnknown)) {
    if (attribute.name == kAclAttribute) {
      acl = groupLost ? aclWithGroupCut(attribute.value) : attribute.value;
    } else if (keptAttribute(attribute.name) &&
               setAttributeCall(fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size(), 0) != 0) {
      trace("The extended attribute " + attribute.name + " of " + oldPath + " was not kept: " + errnoText(errno));
    }
  }
  if (aclUnknown) mode &= ~static_cast<mode_t>(070);
  notKept.insert(notKept.end(), unread.begin(), unread.end());
  bool modeSet = true;
  if ((!known || (now.st_mode & 07777) != mode) && modeCall(fd, mode) != 0) {
    modeSet = false;
    notKept.push_back("the old file's mode " + octal(mode) + " could not be set on the new file: " + errnoText(errno));
  }
  // An ACL the new file took from the folder's default ACL grants what the old file's mode did not.
  if (acl.empty() && ::fremovexattr(fd, kAclAttribute) != 0 && errno != ENODATA && errno != EOPNOTSUPP)
    trace("The ACL the folder gave the new file of " + oldPath + " could not be removed: " + errnoText(errno));
  if (!acl.empty() && setAttributeCall(fd, kAclAttribute, acl.data(), acl.size(), 0) != 0) {
    notKept.push_back("the old file's ACL could not be set on the new file: " + errnoText(errno));
    const mode_t narrowed = (mode & ~static_cast<mode_t>(070)) | (mode & (aclRights(acl, kGroupObjTag) << 3U));
    if (narrowed != mode && modeCall(fd, narrowed) != 0 && modeSet)
      notKept.push_back("the mode " + octal(narrowed) + " could not be set on the new file: " + errnoText(errno));
  }
  std::string note;
  for (const std::string& part : notKept) note += (note.empty() ? "" : "; ") + part;
  return note;
}

// The old file, as its descriptor `entryFd` has it, into `old`: false, with
// the reason, when it is no regular file or may not be written.
bool oldFileReplaceable(int entryFd, const std::string& target, struct stat& old, std::string& reason) {
  if (::fstat(entryFd, &old) != 0) {
    reason = errnoText(errno);
    return false;
  }
  if (!S_ISREG(old.st_mode)) {
    reason = S_ISLNK(old.st_mode) ? "it was made a link while it was being saved" : kindOf(old.st_mode);
    return false;
  }
  // The access check and the attributes go through the descriptor's entry in
  // /proc; without it they would fail one by one with misleading reasons.
  struct stat through {};
  if (::stat(behind(entryFd).c_str(), &through) != 0 || through.st_dev != old.st_dev || through.st_ino != old.st_ino) {
    reason = "/proc is not mounted: the old file's access cannot be read safely; nothing was saved";
    return false;
  }
  if (::faccessat(AT_FDCWD, behind(entryFd).c_str(), W_OK, AT_EACCESS) != 0) {
    reason = "Existing file " + target + " is not writable: " + errnoText(errno);
    return false;
  }
  return true;
}

// Right before the rename: true when `name` is no longer the entry the new
// file took its access from (`old`), or, for a new file, no longer free.
bool entryChanged(int folderFd, const std::string& name, const struct stat* old) {
  struct stat now {};
  if (::fstatat(folderFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return old != nullptr || errno != ENOENT;
  return old == nullptr || now.st_dev != old->st_dev || now.st_ino != old->st_ino;
}

// Why a write, sync or rename failed with `error`; in a sticky folder, that
// the sticky bit keeps another user's file (`old`) from being replaced.
std::string notReplacedReason(int error, int folderFd, const std::string& folder, const struct stat* old) {
  struct stat folderStat {};
  if (old != nullptr && (error == EPERM || error == EACCES) && ::fstat(folderFd, &folderStat) == 0 &&
      (folderStat.st_mode & S_ISVTX) != 0 && old->st_uid != ::geteuid() && folderStat.st_uid != ::geteuid()) {
    return "the sticky bit of the folder " + realFolder(folder) + " keeps another user's file from being replaced (" +
           errnoText(error) + ")";
  }
  return errnoText(error);
}

// The whole of a save, in the folder held open as `folderFd` (`folder` and
// `target` name it and the file in texts): the old entry `name` is looked at,
// a temporary file made, given the old file's access, written, synced and
// renamed over it, all through that descriptor.
bool replaceInFolder(int folderFd, const std::string& folder, const std::string& name, const std::string& target,
                     std::string_view bytes, std::string& reason, std::string* note) {
  const auto refused = [&](int error) {
    reason = "no new file can be made in the folder " + realFolder(folder) + ": " + errnoText(error);
    return false;
  };
  // Reading the folder is needed only for its sync and the clean-up of
  // leftovers; a folder that may be written but not read takes the file.
  const UniqueFd listFd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listFd.get() < 0 && errno != EACCES) return refused(errno);

  // The old file's mode, owner and attributes are all read through this one
  // descriptor of the entry that the rename replaces: a folder or link on the
  // path that changes meanwhile cannot give the new file another file's.
  const UniqueFd entry(::openat(folderFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (entry.get() < 0 && errno != ENOENT) return refused(errno);
  const bool exists = entry.get() >= 0;
  struct stat old {};
  if (exists && !oldFileReplaceable(entry.get(), target, old, reason)) return false;

  long nameMax = ::fpathconf(folderFd, _PC_NAME_MAX);
  if (nameMax <= 0) nameMax = NAME_MAX;
  const std::string prefix = temporaryPrefix(name, nameMax);
  if (listFd.get() >= 0) removeLeftovers(listFd.get(), prefix);

  std::string temporary;
  const UniqueFd fd(createTemporary(folderFd, prefix, exists ? 0600 : 0666, temporary));
  if (fd.get() < 0) return refused(errno);
  const std::string kept = exists ? takeAccess(fd.get(), old, entry.get(), target) : std::string();

  bool ok = writeAll(fd.get(), bytes) && syncCall(fd.get()) == 0;
  const bool changed = ok && entryChanged(folderFd, name, exists ? &old : nullptr);
  ok = ok && !changed && ::renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    if (changed) {
      reason = exists ? "another program replaced or removed the file while it was being saved; it was left as it is"
                      : "another program made a file of that name while it was being saved; it was left as it is";
    } else {
      reason = notReplacedReason(error, folderFd, folder, exists ? &old : nullptr);
    }
    ::unlinkat(folderFd, temporary.c_str(), 0);
    return false;
  }
  if (note != nullptr) *note = kept;
  if (!kept.empty()) trace("Saved " + target + ", but " + kept);
  // Without this a power cut can bring the old file back after success was reported.
  if (listFd.get() < 0) {
    trace("The folder " + realFolder(folder) + " cannot be read, so it was not synced after saving " + name);
    return true;
  }
  if (syncCall(listFd.get()) != 0 && errno != EINVAL) {
    reason = "the folder " + realFolder(folder) + " could not be synced: " + errnoText(errno);
    return false;
  }
  return true;
}

}  // namespace

std::string fileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string notARegularFile(const std::string& path, bool mayBeMissing) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT && mayBeMissing) return {};
    return errnoText(error);
  }
  return kindOf(st.st_mode);
}

std::string notARegularFileAt(int folderFd, const std::string& name) {
  struct stat st {};
  if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? "" : errnoText(errno);
  return S_ISLNK(st.st_mode) ? "it is a link" : kindOf(st.st_mode);
}

bool openRegularFile(QFile& file, const std::string& path, std::string& reason) {
  reason = notARegularFile(path, false);
  if (!reason.empty()) return false;
  // Non-blocking, so that a named pipe put here since the check cannot stop
  // the open; fstat then refuses whatever is not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
  if (reason.empty() && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    reason = file.errorString().toStdString();
  }
  if (!reason.empty()) {
    ::close(fd);
    return false;
  }
  return true;
}

bool replaceFileContent(const std::string& path, std::string_view bytes, std::string& reason, std::string* note) {
  if (note != nullptr) note->clear();
  std::string target;
  if (!followLinks(path, target, reason)) return false;
  reason = notARegularFile(target, true);
  if (!reason.empty()) return false;

  const std::string folder = folderOf(target);
  // A path descriptor: a folder that may be written but not read (0333)
  // still takes new files.
  const UniqueFd folderFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() < 0) {
    reason = "no new file can be made in the folder " + realFolder(folder) + ": " + errnoText(errno);
    return false;
  }
  return replaceInFolder(folderFd.get(), folder, fileNameOf(target), target, bytes, reason, note);
}

bool replaceFileInFolder(int folderFd, const std::string& folder, const std::string& name, std::string_view bytes,
                         std::string& reason, std::string* note) {
  if (note != nullptr) note->clear();
  return replaceInFolder(folderFd, folder, name, folder + "/" + name, bytes, reason, note);
}

void setAttributeForTests(SetAttributeCall call) { setAttributeCall = call != nullptr ? call : ::fsetxattr; }

void setModeCallForTests(ModeCall call) { modeCall = call != nullptr ? call : ::fchmod; }

void setSyncForTests(SyncCall sync) { syncCall = sync != nullptr ? sync : ::fsync; }

void setAttributeReadsForTests(ListAttributesCall list, GetAttributeCall get) {
  listAttributesCall = list != nullptr ? list : ::listxattr;
  getAttributeCall = get != nullptr ? get : ::getxattr;
}

void setDescriptorFolderForTests(const char* folder) {
  descriptorFolder = folder != nullptr ? folder : "/proc/self/fd/";
}

ShownPath resolveShownPath(const QString& shown) {
  ShownPath out;
  out.path = QFile::encodeName(shown).toStdString();
  struct stat st {};
  if (shown.isEmpty() || ::lstat(out.path.c_str(), &st) == 0) return out;

  // Each part of the path in turn: its own encoding when that exists,
  // otherwise the one entry of the folder that reads the same.
  const QStringList parts = shown.split(u'/');
  std::string path;
  bool mapped = false;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const std::string folder = i == 0 ? "" : path;
    std::string part = QFile::encodeName(parts[i]).toStdString();
    if (i > 0) path += "/";
    if (!parts[i].isEmpty() && ::lstat((path + part).c_str(), &st) != 0) {
      const std::string where = folder.empty() ? (i == 0 ? "." : "/") : folder;
      DIR* dir = ::opendir(where.c_str());
      std::vector<std::string> alike;
      while (dir != nullptr) {
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        if (QFile::decodeName(entry->d_name) == parts[i]) alike.emplace_back(entry->d_name);
      }
      if (dir != nullptr) ::closedir(dir);
      if (alike.size() == 1) part = alike.front();
      if (alike.size() > 1 && out.refusal.empty()) {
        out.refusal = std::to_string(alike.size()) + " entries of the folder " + where + " are shown as \"" +
                      parts[i].toStdString() +
                      "\" (their names are not valid UTF-8), so the name does not say which one is meant";
      }
      mapped = mapped || alike.size() == 1;
    }
    path += part;
  }
  if (out.refusal.empty()) out.path = path;
  // A file reached through a look-alike folder is as unseen by the dialog as
  // one with a look-alike name of its own.
  out.lookAlike = out.refusal.empty() && mapped && ::lstat(path.c_str(), &st) == 0;
  return out;
}

std::string systemPathOf(const QString& shown) { return resolveShownPath(shown).path; }

}  // namespace rvq
