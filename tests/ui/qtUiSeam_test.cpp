// The file dialogs of the window seam: names that are not valid UTF-8, the
// dialog's own state file, and the folder a dialog starts in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/file_faults.h"
#include "support/private_home.h"
#include "ui/qtUiSeam.h"

namespace rvq::test {
namespace {

// Acts on each modal window as it comes up, one step per window, from the
// event loop of the window before it.
class ModalScript {
 public:
  using Step = std::function<void(QWidget*)>;
  explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(0);
  }
  std::size_t stepsTaken() const { return next_; }

 private:
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || modal->property("rvqScripted").toBool() || next_ >= steps_.size())
      return;
    modal->setProperty("rvqScripted", true);
    steps_[next_++](modal);
  }
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  QTimer timer_;
};

ModalScript::Step chooseInDialog(const QString& folder, const QString& name) {
  return [=](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr) << "no file dialog";
    dialog->setDirectory(folder);
    dialog->selectFile(name);
    QMetaObject::invokeMethod(dialog, "accept");  // what the Save button does
  };
}

ModalScript::Step cancelDialog() {
  return [](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr) << "no file dialog";
    dialog->reject();
  };
}

// Notes where the file dialog started and what it proposed, then does `then`.
struct DialogStart {
  std::string folder;
  std::string proposed;
};
ModalScript::Step seeStart(DialogStart& seen, ModalScript::Step then) {
  return [&seen, then = std::move(then)](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr) << "no file dialog";
    seen = {dialog->directory().canonicalPath().toStdString(), dialog->selectedFiles().join('|').toStdString()};
    then(w);
  };
}

ModalScript::Step goToAndCancel(const QString& folder) {
  return [folder](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr) << "no file dialog";
    dialog->setDirectory(folder);
    dialog->reject();
  };
}

ModalScript::Step answer(QMessageBox::StandardButton button, QString& asked) {
  return [button, &asked](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr) << "no question";
    asked = box->windowTitle() + " | " + box->text();
    box->button(button)->click();
  };
}

bool makeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// Choosing `shown` in `folder` asks `question`: No goes back to the dialog,
// Yes gives `path`.
void expectAskedBeforeReplacing(QtUiSeam& seam, const QString& folder, const QString& shown, const std::string& path,
                                const QString& question) {
  {
    SCOPED_TRACE("No goes back to the dialog");
    QString asked;
    const ModalScript script({chooseInDialog(folder, shown), answer(QMessageBox::No, asked), cancelDialog()});
    EXPECT_FALSE(seam.chooseSaveFile("data.rvq").has_value());
    EXPECT_EQ(script.stepsTaken(), 3u);
    EXPECT_EQ(asked, question);
  }
  {
    SCOPED_TRACE("Yes replaces the file");
    QString asked;
    const ModalScript script({chooseInDialog(folder, shown), answer(QMessageBox::Yes, asked)});
    const auto choice = seam.chooseSaveFile("data.rvq");
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->path, path);
    EXPECT_EQ(choice->refusal, "");
    EXPECT_EQ(asked, question);
  }
}

// Choosing `shown`, a new name, in `folder` gives `path` without a question.
void expectNotAsked(QtUiSeam& seam, const QString& folder, const QString& shown, const std::string& path) {
  SCOPED_TRACE("a new name is not asked about");
  const ModalScript script({chooseInDialog(folder, shown)});
  const auto choice = seam.chooseSaveFile("data.rvq");
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->path, path);
  EXPECT_EQ(script.stepsTaken(), 1u);
}

// A name that is not valid UTF-8 is listed by Qt's dialog with a replacement
// character; choosing it overwrote the file without the dialog's question,
// and with two such look-alikes a third file was made.
TEST(SaveDialogTest, LookAlikeNamesAreConfirmedOrRefused) {
  const PrivateHome home;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string base = QFile::encodeName(dir.path()).toStdString();
  const std::string latin1 = base + "/caf\xE9.rvq";
  ASSERT_TRUE(makeFile(latin1));
  const QString shown = QString::fromUtf8("caf\uFFFD.rvq");
  const QString question = "Save As | " + shown + " already exists.\nDo you want to replace it?";
  QtUiSeam seam;
  expectAskedBeforeReplacing(seam, dir.path(), shown, latin1, question);
  expectNotAsked(seam, dir.path(), "new.rvq", base + "/new.rvq");
  const std::string lookAlike = base + "/caf\xE8.rvq";
  ASSERT_TRUE(makeFile(lookAlike));
  {
    SCOPED_TRACE("two look-alikes are refused");
    const ModalScript script({chooseInDialog(dir.path(), shown)});
    const auto choice = seam.chooseSaveFile("data.rvq");
    ASSERT_TRUE(choice.has_value());
    EXPECT_NE(choice->refusal.find("2 entries of the folder"), std::string::npos) << choice->refusal;
    EXPECT_EQ(script.stepsTaken(), 1u);
  }
  for (const std::string& file : {latin1, lookAlike}) ::unlink(file.c_str());
}

// A file inside a folder whose name is not valid UTF-8, named as the dialog
// shows it, was replaced without the question.
TEST(SaveDialogTest, FileInALookAlikeFolderIsConfirmed) {
  const PrivateHome home;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string folder = QFile::encodeName(dir.path()).toStdString() + "/caf\xE9";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(makeFile(folder + "/data.rvq"));
  // Qt's dialog does not list the folder; its name is typed as a desktop's dialog shows it.
  const QString shown = QString::fromUtf8("caf\uFFFD/data.rvq");
  const QString question = "Save As | data.rvq already exists.\nDo you want to replace it?";
  QtUiSeam seam;
  expectAskedBeforeReplacing(seam, dir.path(), shown, folder + "/data.rvq", question);
  expectNotAsked(seam, dir.path(), QString::fromUtf8("caf\uFFFD/new.rvq"), folder + "/new.rvq");
  ::unlink((folder + "/data.rvq").c_str());
  ::rmdir(folder.c_str());
}

// Qt's dialog keeps its state in QtProject.conf: with HOME unset it went to
// /.config at the root, with a relative HOME into the working folder.
TEST(SaveDialogTest, DialogStateStaysInTheConfigurationFolder) {
  const PrivateHome home;
  ASSERT_TRUE(home.isValid());
  QtUiSeam seam;
  {
    const ModalScript script({cancelDialog()});
    EXPECT_FALSE(seam.chooseSaveFile("data.rvq").has_value());
  }
  const QString folder = home.path() + "/.qttest/config";
  EXPECT_TRUE(QFile::exists(folder + "/QtProject.conf"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  QTemporaryDir working;
  ASSERT_TRUE(working.isValid());
  const QString oldWorking = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(working.path()));
  const bool atRootBefore = QFile::exists("/.config/QtProject.conf");
  for (const char* homeValue : {static_cast<const char*>(nullptr), "relative/home"}) {
    SCOPED_TRACE(homeValue == nullptr ? "HOME unset" : homeValue);
    if (homeValue == nullptr) qunsetenv("HOME");
    else qputenv("HOME", homeValue);
    const ModalScript script({cancelDialog()});
    EXPECT_FALSE(seam.chooseSaveFile("data.rvq").has_value());
    EXPECT_EQ(script.stepsTaken(), 1u);
    EXPECT_EQ(fileNames(working.path()), std::vector<std::string>{});
    EXPECT_EQ(QFile::exists("/.config/QtProject.conf"), atRootBefore);
  }
  ASSERT_TRUE(QDir::setCurrent(oldWorking));
}

// Qt's static dialogs take the last folder only from their memory of the run
// (the save dialog, given a bare default name, not even that): each run began
// in the working folder, though the kept state named the last folder. What a
// run starts from is the configuration folder it finds; Qt's memory of this
// process is led elsewhere meanwhile, so only the kept state can tell.
TEST(FileDialogTest, StartsInTheFolderLastUsedInAnEarlierRun) {
  const PrivateHome firstHome;
  QTemporaryDir otherHome;
  QTemporaryDir working;
  QTemporaryDir used;
  QTemporaryDir elsewhere;
  ASSERT_TRUE(firstHome.isValid() && otherHome.isValid() && working.isValid() && used.isValid() && elsewhere.isValid());
  const auto canonical = [](const QTemporaryDir& d) { return QDir(d.path()).canonicalPath().toStdString(); };
  const QString oldWorking = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(working.path()));
  QtUiSeam seam;
  const auto openStart = [&seam](ModalScript::Step then) {
    DialogStart seen;
    const ModalScript script({seeStart(seen, std::move(then))});
    EXPECT_FALSE(seam.chooseOpenFile().has_value());
    EXPECT_EQ(script.stepsTaken(), 1u);
    return seen;
  };
  {
    SCOPED_TRACE("first run, nothing kept yet: the working folder; a file is saved in another");
    DialogStart seen;
    const ModalScript script({seeStart(seen, chooseInDialog(used.path(), "organ.rvq"))});
    const auto choice = seam.chooseSaveFile("data.rvq");
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->path, QFile::encodeName(used.path()).toStdString() + "/organ.rvq");
    EXPECT_EQ(seen.folder, canonical(working));
    EXPECT_EQ(seen.proposed, canonical(working) + "/data.rvq");
  }
  {
    SCOPED_TRACE("a run with another configuration folder, nothing kept there: the working folder");
    qputenv("HOME", QFile::encodeName(otherHome.path()));
    EXPECT_EQ(openStart(goToAndCancel(elsewhere.path())).folder, canonical(working));
  }
  qputenv("HOME", QFile::encodeName(firstHome.path()));
  {
    SCOPED_TRACE("the next run of the first: where its file was saved");
    EXPECT_EQ(openStart(cancelDialog()).folder, canonical(used));
    DialogStart seen;
    const ModalScript script({seeStart(seen, cancelDialog())});
    EXPECT_FALSE(seam.chooseSaveFile("data.rvq").has_value());
    EXPECT_EQ(seen.folder, canonical(used));
    EXPECT_EQ(seen.proposed, canonical(used) + "/data.rvq");
  }
  {
    SCOPED_TRACE("that folder is gone: the working folder");
    const QString gone = used.path();
    ASSERT_TRUE(used.remove());
    ASSERT_FALSE(QFileInfo::exists(gone));
    EXPECT_EQ(openStart(cancelDialog()).folder, canonical(working));
  }
  {
    SCOPED_TRACE("no configuration folder, nothing is kept or read: the working folder");
    qunsetenv("HOME");
    EXPECT_EQ(openStart(goToAndCancel(elsewhere.path())).folder, canonical(working));
    EXPECT_EQ(openStart(cancelDialog()).folder, canonical(working));
  }
  ASSERT_TRUE(QDir::setCurrent(oldWorking));
}

// As root with a configuration folder whose last byte is not UTF-8, opening
// and cancelling the open dialog replaced a file of root's: Qt wrote its
// state into the folder its text names, another user's, through her link.
TEST(FileDialogTest, ConfigurationPathThatQtDecodesOtherwiseKeepsNothing) {
  const PrivateHome home;
  ASSERT_TRUE(home.isValid());
  const std::string base = bytesOf(home.path());
  const bool asRoot = ::geteuid() == 0;              // else her folder is the user's own
  const std::string hers = base + "/q\xEF\xBF\xBD";  // q\xFF as Qt reads it
  ASSERT_EQ(::mkdir(hers.c_str(), 0755), 0);
  ASSERT_TRUE(!asRoot || ::chown(hers.c_str(), kNobody, kNobody) == 0);
  const std::string victim = base + "/victim";
  const int fd = ::open(victim.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "precious\n", 9), 9);
  ::close(fd);
  struct stat before {};
  ASSERT_EQ(::stat(victim.c_str(), &before), 0);
  const std::string link = hers + "/QtProject.conf";
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  ASSERT_TRUE(!asRoot || ::lchown(link.c_str(), kNobody, kNobody) == 0);
  // Outside Qt's test mode, where XDG_CONFIG_HOME counts.
  QStandardPaths::setTestModeEnabled(false);
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(base + "/q\xFF"));
  QtUiSeam seam;
  {
    const ModalScript script({cancelDialog()});
    EXPECT_FALSE(seam.chooseOpenFile().has_value());
    EXPECT_EQ(script.stepsTaken(), 1u);
  }
  qunsetenv("XDG_CONFIG_HOME");
  QStandardPaths::setTestModeEnabled(true);
  struct stat after {};
  ASSERT_EQ(::stat(victim.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  QFile file(QFile::decodeName(QByteArray::fromStdString(victim)));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().toStdString(), "precious\n");
  EXPECT_EQ(fileNames(QFile::decodeName(QByteArray::fromStdString(hers))), std::vector<std::string>{"QtProject.conf"});
  EXPECT_EQ(fileNames(home.path()), (std::vector<std::string>{"q\xEF\xBF\xBD", "victim"})) << "nothing made";
}

}  // namespace
}  // namespace rvq::test
