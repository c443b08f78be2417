// Where the configuration's files may be kept: paths that Qt would read
// otherwise than the system, or that are too long for it; folders whose ACL
// lets others write; Qt's file behind a link into a folder others may write;
// and where Qt's settings go when none of it is used. Each runs as whoever
// runs the tests.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/folderFile.h"
#include "model/prefHandler.h"
#include "support/account_data.h"
#include "support/bytes.h"
#include "support/file_faults.h"
#include "support/private_home.h"
#include "support/trace_capture.h"

namespace rvq::config_place_test {
namespace {

// Choices "2" and "1" as saved.
const std::string kSaved = test::bytes({0x00, 0x00, 0x00, 0x01, 0x01, 0x32, 0x01, 0x31});
const std::string kProbe = "[General]\nprobe=1\n";
const std::string kNotKept = "The file dialog's state is neither read nor written: ";

std::string contentOf(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "(unreadable)";
  char buffer[512];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return out;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (fd >= 0) ::close(fd);
  return written;
}

// The names in `folder` (the system's bytes), sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.emplace_back(entry->d_name);
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Makes `path` a folder with `mode`, of the user nobody where the tests run
// as root (another user's, as the cases have it), else of the user's own.
bool makeTheirFolder(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0 || ::chmod(path.c_str(), mode) != 0) return false;
  return ::geteuid() != 0 || ::lchown(path.c_str(), test::kNobody, test::kNobody) == 0;
}

// What a file dialog does with Qt's settings: reads them, then writes.
void dialogWritesItsState() {
  QSettings settings(QSettings::UserScope, "QtProject");
  (void)settings.value("probe");
  settings.setValue("probe", 1);
}

class ConfigPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    base = test::bytesOf(home.path());
  }
  void TearDown() override { setNowhereRootForTests({}); }

  // The lines of the three places that say a refusal, for `why`.
  static std::vector<std::string> refusals(const std::string& why) {
    return {"Preferences file not written: " + why, kNotKept + why};
  }

  test::PrivateHome home;
  std::string base;
};

// As root with XDG_CONFIG_HOME ending in a byte that is not UTF-8, Qt
// decoded the path and wrote its file into the sibling folder its text
// names, which nobody checked: there another user's link QtProject.conf led
// to a file of root's, which was replaced. Such a path is used for nothing.
TEST_F(ConfigPlaceTest, PathThatQtDecodesOtherwiseIsUsedForNothing) {
  const std::string asked = base + "/q\xFF";
  const std::string sibling = base + "/q\xEF\xBF\xBD";  // the same path as Qt reads it
  for (const std::string& folder : {sibling, sibling + "/.qttest", sibling + "/.qttest/config"})
    ASSERT_TRUE(makeTheirFolder(folder, 0755));
  const std::string victim = base + "/victim";
  ASSERT_TRUE(writeFile(victim, "precious\n"));
  const std::string link = sibling + "/.qttest/config/QtProject.conf";
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  ASSERT_TRUE(::geteuid() != 0 || ::lchown(link.c_str(), test::kNobody, test::kNobody) == 0);
  qputenv("HOME", QByteArray::fromStdString(asked));
  const std::string why = "the configuration folder " + asked +
                          "/.qttest/config (HOME) is not valid UTF-8, so Qt would take it for another folder";

  EXPECT_EQ(whyPrefsNotWritable(), why) << "as the MIDI device dialog says it";
  test::TraceCapture capture;
  EXPECT_FALSE(savePrefBin("RVQconfig", "2", "1"));
  EXPECT_FALSE(keepQtSettingsInConfigFolder());
  dialogWritesItsState();
  std::string in, out;
  EXPECT_FALSE(getPrefBin("RVQconfig", in, out));
  std::vector<std::string> expected = refusals(why);
  expected.push_back("Preferences file not read: " + why);
  EXPECT_EQ(capture.lines, expected);
  EXPECT_EQ(contentOf(victim), "precious\n");
  EXPECT_EQ(namesIn(sibling + "/.qttest/config"), std::vector<std::string>{"QtProject.conf"});
  EXPECT_EQ(namesIn(base), (std::vector<std::string>{"q\xEF\xBF\xBD", "victim"})) << "nothing made";
}

// Her link QtProject.conf to another user's file in a sticky folder: the
// check passed, then that user renamed a named pipe over the file before Qt
// opened it by path, and her window blocked in the open. A link into a
// folder others may write, a sticky one included, is refused; one into her
// own folder is still written through.
TEST_F(ConfigPlaceTest, QtFileBehindALinkIntoAFolderOthersMayWriteIsRefused) {
  const std::string config = base + "/.qttest/config";
  ASSERT_EQ(::mkdir((base + "/.qttest").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(config.c_str(), 0700), 0);
  const std::string sticky = base + "/sticky";
  ASSERT_EQ(::mkdir(sticky.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  const std::string own = base + "/dotfiles";
  ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
  const std::string me = userName(::geteuid());
  struct Case {
    const char* what;
    std::string target;
    std::string why;  // empty: kept, and written through
  };
  const Case cases[] = {
      {"a file in a sticky folder", sticky + "/theirs",
       "Qt would open " + sticky + "/theirs (where QtProject.conf leads) by path, and the folder " + sticky +
           " may be written by users other than " + me},
      {"a file in her own folder", own + "/QtProject.conf", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(writeFile(c.target, "[General]\n"));
    ASSERT_TRUE(::geteuid() != 0 || c.why.empty() || ::chown(c.target.c_str(), test::kNobody, test::kNobody) == 0);
    ::unlink((config + "/QtProject.conf").c_str());
    ASSERT_EQ(::symlink(c.target.c_str(), (config + "/QtProject.conf").c_str()), 0);
    const int result = test::runInChild([&] {
      ::alarm(5);  // an open that blocks ends the child with SIGALRM
      test::TraceCapture capture;
      const bool kept = keepQtSettingsInConfigFolder();
      // The other user's move once the check is done.
      const std::string pipe = sticky + "/pipe";
      if (!c.why.empty() && (::mkfifo(pipe.c_str(), 0666) != 0 || ::rename(pipe.c_str(), c.target.c_str()) != 0))
        return 3;
      dialogWritesItsState();
      if (kept != c.why.empty()) return 1;
      if (capture.lines == (kept ? std::vector<std::string>{} : std::vector<std::string>{kNotKept + c.why})) return 0;
      for (const std::string& line : capture.lines) std::fprintf(stderr, "trace: %s\n", line.c_str());
      return 2;
    });
    EXPECT_EQ(result, 0) << (result == 128 + SIGALRM ? "blocked for 5 s" : "1: kept, 2: wrong trace, 3: no pipe");
    if (c.why.empty()) {
      EXPECT_EQ(contentOf(c.target), kProbe);
    }
    EXPECT_EQ(namesIn(config), std::vector<std::string>{"QtProject.conf"});
  }
}

// Runs the program `command` names with its arguments; its exit status
// (127: there is no such program).
int run(const std::vector<std::string>& command) {
  return test::runInChild([&] {
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    return 127;
  });
}

// setfacl -m u:other:rwx on her 0700 home made its mode 0770 (the ACL's
// mask): the private-group rule trusted it, and that user replaced her
// files. An ACL entry that lets another user or group write (under the
// mask) counts as others; a group that is hers alone does not.
TEST_F(ConfigPlaceTest, AclEntryThatLetsAnotherUserWriteIsRefused) {
  // Her private group as the test's account data have it, whichever group is
  // asked about: the mode's group bits (the mask) alone let the folder pass.
  const gid_t gid = 4242;
  const std::string named = "g:" + std::to_string(gid) + ":rwx";
  using Account = test::AccountData::Account;
  struct Case {
    const char* what;
    std::string entries;  // setfacl -m
    std::vector<Account> members;
    std::string why;  // after "may be written by users other than me: "; empty: written
  };
  const Case cases[] = {
      {"a named user", "u:nobody:rwx", {{::geteuid()}}, "its ACL lets user nobody write"},
      {"a named group with another member",
       named,
       {{::geteuid()}, {1000}},
       "its ACL lets group testers write, and the group testers has other members"},
      {"a named group that is hers alone", named, {{::geteuid()}}, ""},
      {"a named user under a mask without write", "u:nobody:rwx,m::rx", {{::geteuid()}}, ""},
  };
  if (::geteuid() == test::kNobody) GTEST_SKIP() << "the named user is the one who runs the tests";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string own = base + "/h" + std::to_string(n++);
    const std::string config = own + "/.qttest/config";
    for (const std::string& folder : {own, own + "/.qttest", config}) ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const int set = run({"setfacl", "-m", c.entries, own});
    if (set == 127) GTEST_SKIP() << "setfacl (package acl) is not installed";
    if (set != 0) GTEST_SKIP() << "setfacl failed: the file system of " << own << " may keep no ACLs";
    qputenv("HOME", QByteArray::fromStdString(own));
    const test::AccountData accounts(c.members);
    const std::string why = c.why.empty() ? ""
                                          : "the folder " + own + ", on the way to " + own +
                                                "/.qttest/config, may be written by users other than " +
                                                userName(::geteuid()) + ": " + c.why;
    EXPECT_EQ(whyPrefsNotWritable(), why);
    test::TraceCapture capture;
    EXPECT_EQ(savePrefBin("RVQconfig", "2", "1"), why.empty());
    EXPECT_EQ(keepQtSettingsInConfigFolder(), why.empty());
    dialogWritesItsState();
    EXPECT_EQ(capture.lines, why.empty() ? std::vector<std::string>{} : refusals(why));
    const std::vector<std::string> both{"QtProject.conf", "RVQconfig"};
    EXPECT_EQ(namesIn(config), why.empty() ? both : std::vector<std::string>{});
    if (why.empty()) {
      EXPECT_EQ(contentOf(config + "/RVQconfig"), kSaved);
      EXPECT_EQ(contentOf(config + "/QtProject.conf"), kProbe);
    }
  }
}

// Where the dialog's state is refused, Qt's settings went to /dev/null: in
// a chroot without it Qt made a folder /dev/null, as root, and wrote its
// file there. Here the root of the place is a folder whose dev holds no null.
TEST_F(ConfigPlaceTest, RefusedStateMakesNothingWhereverItGoes) {
  const std::string root = base + "/root";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((root + "/dev").c_str(), 0755), 0);
  setNowhereRootForTests(root);
  qunsetenv("HOME");  // refused: no configuration folder
  test::TraceCapture capture;
  EXPECT_FALSE(keepQtSettingsInConfigFolder());
  dialogWritesItsState();
  EXPECT_EQ(namesIn(root), std::vector<std::string>{"dev"});
  EXPECT_EQ(namesIn(root + "/dev"), std::vector<std::string>{});
}

// The same with the system's own place, in a mount namespace whose /dev is
// an empty tmpfs.
TEST_F(ConfigPlaceTest, RefusedStateMakesNothingInADevWithoutNull) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an empty /dev";
  const int result = test::runInChild([] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/dev", "tmpfs", 0, "size=64k") != 0)
      return 77;
    ::unsetenv("HOME");
    test::TraceCapture capture;
    if (keepQtSettingsInConfigFolder()) return 1;
    dialogWritesItsState();
    return namesIn("/dev").empty() ? 0 : 2;
  });
  if (result == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(result, 0) << "1: kept, 2: something made under /dev";
}

// A HOME below `base` whose configuration folder has `length` bytes: names
// of at most 200 bytes, then Qt's test folder.
std::string homeFor(const std::string& base, std::size_t length) {
  std::string home = base;
  for (std::size_t left = length - std::string("/.qttest/config").size() - base.size(); left > 0;) {
    // A slash and a name; never a lone byte left for the next one.
    const std::size_t name = left <= 201 ? left - 1 : left == 202 ? 199 : 200;
    home += "/" + std::string(name, 'd');
    left -= name + 1;
  }
  return home;
}

// A configuration folder whose files' paths were longer than PATH_MAX:
// RVQconfig was "saved" through descriptors and never read back by its path
// ("File name too long"), and nothing was said. The longest folder that takes
// every file the tool and Qt open there by path is used, one byte more is
// refused.
TEST_F(ConfigPlaceTest, PathTooLongForTheSystemIsRefused) {
  // A path takes 4095 bytes at most (PATH_MAX, 4096, with its end); the
  // longest opened by path there is Qt's temporary file, the folder and
  // "/QtProject.conf." and six letters (22 bytes).
  static_assert(PATH_MAX == 4096);
  const std::size_t longest = 4095 - 22;
  // 4090: "/RVQconfig" itself no longer fits.
  for (const std::size_t length : {longest, longest + 1, std::size_t{4090}}) {
    SCOPED_TRACE(length);
    const std::string own = homeFor(base + "/l" + std::to_string(length), length);
    const std::string config = own + "/.qttest/config";
    ASSERT_EQ(config.size(), length);
    qputenv("HOME", QByteArray::fromStdString(own));
    const std::string why = length == longest ? ""
                                              : "the configuration folder from HOME is " + std::to_string(length) +
                                                    " bytes long: with the names of its files, more than the "
                                                    "system takes (" +
                                                    std::to_string(PATH_MAX - 1) + " bytes)";
    EXPECT_EQ(whyPrefsNotWritable(), why);
    test::TraceCapture capture;
    EXPECT_EQ(savePrefBin("RVQconfig", "2", "1"), why.empty());
    EXPECT_EQ(keepQtSettingsInConfigFolder(), why.empty());
    dialogWritesItsState();
    std::string in, out;
    EXPECT_EQ(getPrefBin("RVQconfig", in, out), why.empty());
    EXPECT_EQ(in + out, why.empty() ? "21" : "");
    std::vector<std::string> expected = refusals(why);
    expected.push_back("Preferences file not read: " + why);
    EXPECT_EQ(capture.lines, why.empty() ? std::vector<std::string>{} : expected);
    EXPECT_EQ(contentOf(config + "/QtProject.conf"), why.empty() ? kProbe : "(unreadable)");
    EXPECT_EQ(namesIn(base + "/l" + std::to_string(length)).empty(), !why.empty()) << "nothing made where refused";
  }
}

}  // namespace
}  // namespace rvq::config_place_test
