#include "model/widgets/pictures.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include "support/repository_resources.h"

namespace rvq {
namespace {

class PicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    forgetPicturesForTests();
  }
  void TearDown() override {
    forgetPicturesForTests();
    setResourcesFolder({});
  }

  // A w x h picture whose columns left of splitX are `left`, the rest `right`.
  static void writeSplit(const QString& path, int w, int h, int splitX, QColor left, QColor right) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) image.setPixelColor(x, y, x < splitX ? left : right);
    ASSERT_TRUE(image.save(path, "PNG"));
  }

  static int alphaAt(const QPixmap* picture, int x, int y) { return picture->toImage().pixelColor(x, y).alpha(); }

  QTemporaryDir dir;  // a resources folder for the pictures a test writes
};

TEST_F(PicturesTest, EveryPictureOfTheApplicationLoadsOnceAndIsShared) {
  setResourcesFolder(test::repositoryResources());
  using Accessor = const QPixmap* (*)();
  const std::vector<std::pair<const char*, Accessor>> all = {
      {"keysmall", keysmall},
      {"newsplash", newsplash},
      {"red", red},
      {"documentopen", documentopen},
      {"mediafloppy", mediafloppy},
      {"systemsearch", systemsearch},
      {"viewrefresh", viewrefresh},
      {"preferencessystem", preferencessystem},
      {"documentopenmask", documentopenmask},
      {"mediafloppymask", mediafloppymask},
      {"systemsearchmask", systemsearchmask},
      {"viewrefreshmask", viewrefreshmask},
      {"preferencessystemmask", preferencessystemmask},
  };
  for (const auto& [name, accessor] : all) {
    SCOPED_TRACE(name);
    const QPixmap* first = accessor();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isNull());
    EXPECT_EQ(accessor(), first);  // one object for every caller
  }
  // The keyboard picture fills a keyboard canvas of the console.
  EXPECT_EQ(keysmall()->size(), QSize(734, 45));
  // The shipped icons are see-through where their masks are white.
  EXPECT_EQ(alphaAt(documentopen(), 0, 0), 0);
  EXPECT_EQ(alphaAt(documentopen(), 12, 15), 255);
}

TEST_F(PicturesTest, MissingFolderOrFileGivesNoPictureAndIsRetried) {
  setResourcesFolder(dir.filePath("absent"));
  EXPECT_EQ(red(), nullptr);
  EXPECT_EQ(keysmall(), nullptr);

  setResourcesFolder(dir.path());
  EXPECT_EQ(red(), nullptr);  // folder there, file not yet
  ASSERT_TRUE(QFile::copy(QDir(test::repositoryResources()).filePath("red.png"), dir.filePath("red.png")));
  const QPixmap* loaded = red();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->size(), QSize(12, 12));

  // Once found it stays, even when the file goes away.
  ASSERT_TRUE(QFile::remove(dir.filePath("red.png")));
  EXPECT_EQ(red(), loaded);
}

TEST_F(PicturesTest, FileThatIsNoPictureGivesNone) {
  QFile junk(dir.filePath("keysmall.jpg"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a picture at all");
  junk.close();
  setResourcesFolder(dir.path());
  EXPECT_EQ(keysmall(), nullptr);
}

TEST_F(PicturesTest, IconMaskIsDrawnOnceWhenTheIconLoads) {
  setResourcesFolder(dir.path());
  writeSplit(dir.filePath("media-floppy.png"), 8, 8, 4, Qt::blue, Qt::blue);
  // Left half black (shown), right half white (see-through).
  writeSplit(dir.filePath("media-floppy-mask.png"), 8, 8, 4, Qt::black, Qt::white);

  const QPixmap* icon = mediafloppy();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(alphaAt(icon, 1, 3), 255);
  EXPECT_EQ(alphaAt(icon, 6, 3), 0);

  // A changed mask file does not reach the loaded icon: the mask was drawn once.
  writeSplit(dir.filePath("media-floppy-mask.png"), 8, 8, 8, Qt::black, Qt::black);
  EXPECT_EQ(mediafloppy(), icon);
  EXPECT_EQ(alphaAt(icon, 6, 3), 0);
}

TEST_F(PicturesTest, SmallerMaskOnlyCoversItsOwnArea) {
  setResourcesFolder(dir.path());
  writeSplit(dir.filePath("system-search.png"), 8, 8, 4, Qt::green, Qt::green);
  writeSplit(dir.filePath("system-search-mask.png"), 4, 4, 4, Qt::white, Qt::white);
  const QPixmap* icon = systemsearch();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(alphaAt(icon, 1, 1), 0);    // under the mask picture: hidden
  EXPECT_EQ(alphaAt(icon, 6, 6), 255);  // beyond it: as before, shown
}

TEST_F(PicturesTest, IconWithoutMaskFileStillLoads) {
  setResourcesFolder(dir.path());
  writeSplit(dir.filePath("view-refresh.png"), 8, 8, 4, Qt::red, Qt::red);
  const QPixmap* icon = viewrefresh();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(alphaAt(icon, 6, 3), 255);
}

}  // namespace
}  // namespace rvq
