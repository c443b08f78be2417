#include "model/prefHandler.h"

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

#include "model/modMcuGlobals.h"
#include "model/safeFile.h"
#include "model/trace.h"

namespace rvq {
namespace {

// Version, two length bytes and two strings of at most 255 bytes each.
constexpr qint64 kLongestPrefFile = 4 + 1 + 255 + 1 + 255;

// mkdir -p in the system's bytes; a failure shows when the file is written.
// Folders made here are private to the user, as the XDG rule has it.
void makeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
    ::mkdir(folder.substr(0, slash).c_str(), 0700);
  ::mkdir(folder.c_str(), 0700);
}

// A user's name for a trace line, or their number when they have none.
std::string userName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->pw_name;
  return "user " + std::to_string(uid);
}

// Why the file may not be written, or empty when the folder (as opened) and
// the entry in it (a link itself, not what it leads to) are the user's own or
// there is no entry yet. Root following another user's link would replace
// any file on the system; ssh and git refuse another owner's files alike.
std::string notTheUsers(int folderFd, const std::string& folder, const std::string& name, const std::string& path) {
  const uid_t user = ::geteuid();
  const auto owned = [&](const std::string& what, uid_t owner) {
    return what + " belongs to " + userName(owner) + ", not to " + userName(user) + " who runs the tool";
  };
  struct stat st {};
  if (::fstat(folderFd, &st) != 0)
    return "the folder " + folder + " could not be checked (" + std::strerror(errno) + ")";
  if (st.st_uid != user) return owned("the folder " + folder, st.st_uid);
  if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return path + " could not be checked (" + std::strerror(errno) + ")";
  }
  if (st.st_uid != user) return owned((S_ISLNK(st.st_mode) ? "the link " : "the file ") + path, st.st_uid);
  return {};
}

// Opens `folder` and says, as notTheUsers does, why `name` in it may not be
// written, in `refusal`; false, with errno set, when it cannot be opened.
bool checkOwners(const std::string& folder, const std::string& name, std::string& refusal) {
  const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return false;
  refusal = notTheUsers(folderFd, folder, name, folder + "/" + name);
  ::close(folderFd);
  return true;
}

// Where Qt keeps the file dialog's state, in the folder it is given.
constexpr const char* kQtSettingsFileName = "QtProject.conf";

constexpr const char* kNoFolder = " neither XDG_CONFIG_HOME nor HOME is an absolute folder";

// Reads one length-prefixed string at pos; false when the file ends first.
bool readCountedString(const QByteArray& bytes, qsizetype& pos, std::string& out) {
  if (pos >= bytes.size()) return false;
  const qsizetype length = static_cast<unsigned char>(bytes[pos]);
  ++pos;
  if (length > bytes.size() - pos) return false;
  out.assign(bytes.constData() + pos, static_cast<std::size_t>(length));
  pos += length;
  return true;
}

}  // namespace

std::string configFolder() {
  const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
  if (!QStandardPaths::isTestModeEnabled() && xdg.startsWith('/')) return xdg.toStdString();
  const QByteArray home = qgetenv("HOME");
  if (!home.startsWith('/')) return {};
  return home.toStdString() + (QStandardPaths::isTestModeEnabled() ? "/.qttest/config" : "/.config");
}

bool keepQtSettingsInConfigFolder() {
  const std::string folder = configFolder();
  // Qt writes its file through a link as well: the preferences' rule holds.
  std::string refusal;
  if (!folder.empty()) {
    makeFolders(folder);
    if (!checkOwners(folder, kQtSettingsFileName, refusal))
      refusal = "the folder " + folder + " could not be opened (" + std::strerror(errno) + ")";
  }
  const bool kept = !folder.empty() && refusal.empty();
  if (!refusal.empty()) trace("The file dialog's state is neither read nor written: " + refusal);
  // No file can be made under /dev/null, a device: there Qt's settings are
  // written nowhere.
  const QString path = kept ? QFile::decodeName(QByteArray::fromStdString(folder)) : QStringLiteral("/dev/null");
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, path);
  return kept;
}

void loadMcuIniFile() {
  trace("Reading INI file");
  std::string a;
  std::string b;
  if (getPrefBin(kPrefFileName, a, b)) {
    MIDIoutDeviceName = b;
    MIDIinDeviceName = a;
  }
}

bool getPrefBin(const std::string& name, std::string& inName, std::string& outName) {
  const std::string folder = configFolder();
  if (folder.empty()) {
    trace(std::string("Preferences file not read:") + kNoFolder);
    return false;
  }
  const std::string path = folder + "/" + name;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return false;

  // A named pipe, socket, device or folder in its place is refused at once.
  QFile file;
  std::string reason;
  if (!openRegularFile(file, path, reason)) {
    trace("Preferences file could not be opened: " + path + " (" + reason + ")");
    return false;
  }
  // Anything past the longest possible content is never looked at.
  const QByteArray bytes = file.read(kLongestPrefFile);
  file.close();

  // The 32-bit version (big-endian) is not used.
  qsizetype pos = 4;
  std::string first;
  std::string second;
  if (bytes.size() < pos || !readCountedString(bytes, pos, first) || !readCountedString(bytes, pos, second)) {
    trace("Preferences file is damaged and was ignored: " + path);
    return false;
  }
  inName = std::move(first);
  outName = std::move(second);
  return true;
}

bool savePrefBin(const std::string& name, const std::string& inName, const std::string& outName) {
  const std::string folder = configFolder();
  if (folder.empty()) {
    trace(std::string("Preferences file not written:") + kNoFolder);
    return false;
  }
  const std::string path = folder + "/" + name;
  // A length byte cannot describe a longer string; never write a file that reads back wrong.
  if (inName.size() > 255 || outName.size() > 255) {
    trace("Preferences file not written: device choice too long");
    return false;
  }

  QByteArray bytes;
  bytes.append(static_cast<char>(0));
  bytes.append(static_cast<char>(0));
  bytes.append(static_cast<char>(0));
  bytes.append(static_cast<char>(1));
  for (const std::string* text : {&inName, &outName}) {
    bytes.append(static_cast<char>(text->size()));
    bytes.append(text->data(), static_cast<qsizetype>(text->size()));
  }

  // Unchanged choices are not written again: closing the tool then touches nothing.
  QFile current;
  std::string why;
  if (openRegularFile(current, path, why) && current.read(kLongestPrefFile + 1) == bytes) return true;
  current.close();

  // Folders made here are the user's; the check looks at the folder actually
  // opened, links on the way to it followed.
  makeFolders(folder);
  std::string refusal;
  if (!checkOwners(folder, name, refusal)) {
    trace("Preferences file could not be written: " + path + " (" + std::strerror(errno) + ")");
    return false;
  }
  if (!refusal.empty()) {
    trace("Preferences file not written: " + refusal);
    return false;
  }

  // The old file is replaced only once the new one is complete.
  std::string reason;
  if (!replaceFileContent(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), reason)) {
    trace("Preferences file could not be written: " + path + " (" + reason + ")");
    return false;
  }
  return true;
}

}  // namespace rvq
