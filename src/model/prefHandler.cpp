#include "model/prefHandler.h"

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <limits.h>
#include <sys/stat.h>
#include <cerrno>
#include <optional>

#include "model/folderFile.h"
#include "model/modMcuGlobals.h"
#include "model/safeFile.h"
#include "model/trace.h"

namespace rvq {
namespace {

// Version, two length bytes and two strings of at most 255 bytes each.
constexpr qint64 kLongestPrefFile = 4 + 1 + 255 + 1 + 255;

// Where Qt keeps the file dialog's state, in the folder it is given.
constexpr const char* kQtSettingsFileName = "QtProject.conf";

// The entry that a write of `name` replaces in the configuration folder,
// which is held open: a check and the write that follows it see the same
// folder, whatever another user renames on the way meanwhile. Missing
// folders are made when `make` is set; without it, a folder that would be
// made gives no entry, and a reason only when the folder above it cannot be
// written. Otherwise without an entry, `why` says why; `refused` tells a
// rule of owners from a failure.
struct Target {
  Entry entry;
  bool refused = false;
  std::string why;
};

Target targetOf(const std::string& folder, const std::string& name, bool make) {
  Target out;
  OwnFolder own = openOwnFolder(folder, make);
  if (!own.fd.valid()) {
    out.refused = own.refused;
    out.why = std::move(own.why);
    return out;
  }
  out.why = findOwnEntry(own.fd.get(), folder, name, out.entry);
  out.refused = !out.why.empty();
  return out;
}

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

// The longest name opened there by path: the temporary file of Qt's save,
// "QtProject.conf." and six letters (its lock file is QtProject.conf.lock;
// RVQconfig is read by path, written through the folder's descriptor).
constexpr std::size_t kLongestNameByPath = sizeof "QtProject.conf.XXXXXX" - 1;

// Where Qt's settings go when the configuration folder is not used: a name
// longer than any the system takes (NAME_MAX, PATH_MAX), which no call
// resolves, so that nothing can be made there by whoever runs the tool,
// whatever /dev holds. Below `nowhereRoot`, which tests may change.
std::string nowhereRoot = "/";

QString nowhere() {
  const std::string root = nowhereRoot.ends_with('/') ? nowhereRoot : nowhereRoot + "/";
  return QFile::decodeName(QByteArray::fromStdString(root + std::string(PATH_MAX, 'x')));
}

// The configuration folder, or why there is none.
struct ConfigPath {
  std::string folder;
  std::string why;
};

ConfigPath configPath() {
  const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
  const QByteArray home = qgetenv("HOME");
  const bool fromXdg = !QStandardPaths::isTestModeEnabled() && xdg.startsWith('/');
  if (!fromXdg && !home.startsWith('/')) return {{}, "neither XDG_CONFIG_HOME nor HOME is an absolute folder"};
  std::string folder = fromXdg ? xdg.toStdString()
                               : home.toStdString() +
                                     (QStandardPaths::isTestModeEnabled() ? "/.qttest/config" : "/.config");
  const std::string named = "the configuration folder " + folder + (fromXdg ? " (XDG_CONFIG_HOME)" : " (HOME)");
  // The walk takes ".." through a link the system's way, Qt takes it out by
  // name: the checks and Qt's write by path would see two different folders.
  if (hasDotNames(folder)) return {{}, named + " has \".\" or \"..\" in it"};
  // So too where Qt's decoding changes the bytes: Qt writes in the folder
  // its text names, a sibling that nobody checked.
  const QByteArray bytes = QByteArray::fromStdString(folder);
  if (QFile::encodeName(QFile::decodeName(bytes)) != bytes)
    return {{}, named + " is not valid UTF-8, so Qt would take it for another folder"};
  // A file there that could be written but not read back by path.
  if (folder.size() + 1 + kLongestNameByPath >= PATH_MAX)
    return {{},
            "the configuration folder from " + std::string(fromXdg ? "XDG_CONFIG_HOME" : "HOME") + " is " +
                std::to_string(folder.size()) + " bytes long: with the names of its files, more than the system " +
                "takes (" + std::to_string(PATH_MAX - 1) + " bytes)"};
  return {std::move(folder), {}};
}

// The configuration folder and the path of the preferences file `name` in
// it, or nullopt where the folder is not used (`notDone` leads the trace
// line then).
struct PrefPlace {
  std::string folder;
  std::string path;
};

std::optional<PrefPlace> prefPlace(const std::string& name, const char* notDone) {
  ConfigPath config = configPath();
  if (config.folder.empty()) {
    trace(notDone + config.why);
    return std::nullopt;
  }
  const std::string path = config.folder + "/" + name;
  return PrefPlace{std::move(config.folder), path};
}

}  // namespace

void setNowhereRootForTests(const std::string& root) { nowhereRoot = root.empty() ? "/" : root; }

bool keepQtSettingsInConfigFolder() {
  const ConfigPath config = configPath();
  // Qt writes its file by path when a dialog closes, long after this check,
  // and through a link as well: the preferences' rule, the whole way, holds.
  Target target = config.folder.empty() ? Target{{}, false, config.why}
                                        : targetOf(config.folder, kQtSettingsFileName, true);
  // Qt opens it without O_NONBLOCK: a named pipe there would block the window.
  if (const std::string kind = target.why.empty() ? notARegularFileAt(target.entry.folder.get(), target.entry.name)
                                                  : "";
      !kind.empty())
    target.why = target.entry.path + " (" + kind + ")";
  // Qt opens the file by path, later: in a folder that others may write, a
  // sticky one too, another user could put a file of hers (a named pipe) in
  // its place meanwhile.
  if (const std::string others = target.why.empty()
                                     ? othersMayWriteIn(target.entry.folder.get(), target.entry.folderPath)
                                     : "";
      !others.empty())
    target.why = "Qt would open " + target.entry.path +
                 (target.entry.linked ? std::string(" (where ") + kQtSettingsFileName + " leads)" : "") +
                 " by path, and " + others;
  const bool kept = target.why.empty();
  if (!kept) trace("The file dialog's state is neither read nor written: " + target.why);
  // Qt says nothing when its write fails.
  if (const std::string why = kept ? entryNotWritable(target.entry) : std::string(); !why.empty())
    trace("The file dialog's state will not be written: " + why);
  const QString path = kept ? QFile::decodeName(QByteArray::fromStdString(config.folder)) : nowhere();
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
  const std::optional<PrefPlace> place = prefPlace(name, "Preferences file not read: ");
  if (!place) return false;
  const std::string& path = place->path;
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

std::string whyPrefsNotWritable() {
  const ConfigPath config = configPath();
  const std::string& folder = config.folder;
  if (folder.empty()) return config.why;
  const Target target = targetOf(folder, kPrefFileName, false);
  if (!target.why.empty() || !target.entry.folder.valid()) return target.why;
  return entryNotWritable(target.entry);
}

bool savePrefBin(const std::string& name, const std::string& inName, const std::string& outName) {
  const std::optional<PrefPlace> place = prefPlace(name, "Preferences file not written: ");
  if (!place) return false;
  const std::string& path = place->path;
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

  const Target target = targetOf(place->folder, name, true);
  if (!target.entry.folder.valid()) {
    trace((target.refused ? "Preferences file not written: " : "Preferences file could not be written: ") + target.why);
    return false;
  }
  // The old file is replaced only once the new one is complete.
  std::string reason;
  if (!replaceFileInFolder(target.entry.folder.get(), target.entry.folderPath, target.entry.name,
                           std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), reason)) {
    trace("Preferences file could not be written: " + target.entry.path + " (" + reason + ")");
    return false;
  }
  return true;
}

}  // namespace rvq
