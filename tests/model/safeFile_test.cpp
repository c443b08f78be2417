// Paths chosen in a file dialog reach open() as the system's bytes; a folder
// that cannot be synced at all does not stop a save.
#include "model/safeFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/file_faults.h"

namespace rvq {
namespace {

bool makeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Qt's own dialog lists no name that is not valid UTF-8; a desktop's dialog
// hands such a path over as text with each stray byte replaced, which no
// longer names the file.
QString asADesktopDialogGivesIt(const std::string& pathBytes) { return QFile::decodeName(QByteArray::fromStdString(pathBytes)); }

TEST(SystemPathTest, DialogChoiceGivesTheBytesOfTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string base = QFile::encodeName(dir.path()).toStdString();
  const std::string latin1 = base + "/caf\xE9.rvq";
  const std::string oddFolder = base + "/d\xFF";
  const std::string inOddFolder = oddFolder + "/x\xFE.rvq";
  const std::string lookAlike = base + "/caf\xE8.rvq";
  ASSERT_TRUE(makeFile(latin1));
  ASSERT_EQ(::mkdir(oddFolder.c_str(), 0755), 0);
  ASSERT_TRUE(makeFile(inOddFolder));

  const QString chosen = asADesktopDialogGivesIt(latin1);
  ASSERT_NE(QFile::encodeName(chosen).toStdString(), latin1) << "Qt's own conversion is lossy";
  EXPECT_EQ(systemPathOf(chosen), latin1);
  EXPECT_EQ(systemPathOf(asADesktopDialogGivesIt(inOddFolder)), inOddFolder);

  // A new name typed into the save dialog, in a folder whose name is not UTF-8.
  EXPECT_EQ(systemPathOf(asADesktopDialogGivesIt(oddFolder) + QString::fromUtf8("/nouveau \u00e9.rvq")),
            oddFolder + "/nouveau \xC3\xA9.rvq");
  // Valid names are their UTF-8 bytes.
  EXPECT_EQ(systemPathOf(QString::fromUtf8("/tmp/\u00e9t\u00e9.rvq")), "/tmp/\xC3\xA9t\xC3\xA9.rvq");
  EXPECT_EQ(systemPathOf(QString()), "");

  // Two names that are shown alike: the choice is not guessed, and a save goes
  // to a new file instead of the wrong one.
  ASSERT_TRUE(makeFile(lookAlike));
  EXPECT_EQ(systemPathOf(chosen), QFile::encodeName(chosen).toStdString());

  // QTemporaryDir cannot see these names to remove them.
  for (const std::string& file : {latin1, inOddFolder, lookAlike}) ::unlink(file.c_str());
  ::rmdir(oddFolder.c_str());
}

// Some file systems cannot sync a folder and say so with EINVAL; the rename is
// then as safe as they make it.
TEST(ReplaceFileTest, FolderThatCannotBeSyncedIsNoFailure) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = QFile::encodeName(dir.filePath("data.rvq")).toStdString();
  std::string reason;
  ASSERT_TRUE(replaceFileContent(path, "old", reason)) << reason;
  const test::FailingSync failing(test::FailingSync::Of::Folder, EINVAL);
  EXPECT_TRUE(replaceFileContent(path, "new", reason)) << reason;
  EXPECT_EQ(failing.failures(), 1);
  QFile file(dir.filePath("data.rvq"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("new"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.rvq"});
}

}  // namespace
}  // namespace rvq
