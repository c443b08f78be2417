#include "model/prefHandler.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "model/modMcuGlobals.h"
#include "model/safeFile.h"
#include "model/trace.h"

namespace rvq {
namespace {

// Version, two length bytes and two strings of at most 255 bytes each.
constexpr qint64 kLongestPrefFile = 4 + 1 + 255 + 1 + 255;

QString prefPath(const std::string& name) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
  if (folder.isEmpty()) return {};
  return QDir(folder).filePath(QString::fromStdString(name));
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

}  // namespace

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
  const QString path = prefPath(name);
  if (path.isEmpty() || !QFile::exists(path)) return false;

  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    trace("Preferences file could not be opened: " + path.toStdString());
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
    trace("Preferences file is damaged and was ignored: " + path.toStdString());
    return false;
  }
  inName = std::move(first);
  outName = std::move(second);
  return true;
}

bool savePrefBin(const std::string& name, const std::string& inName, const std::string& outName) {
  const QString path = prefPath(name);
  if (path.isEmpty()) {
    trace("Preferences file not written: no preferences folder");
    return false;
  }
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

  // The old file is replaced only once the new one is complete.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QString reason;
  if (!replaceFileContent(path, bytes, reason)) {
    trace("Preferences file could not be written: " + path.toStdString() + " (" + reason.toStdString() + ")");
    return false;
  }
  return true;
}

}  // namespace rvq
