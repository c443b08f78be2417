#include "model/widgets/pictures.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <memory>

namespace rvq {
namespace {

QString& folderOverride() {
  static QString folder;
  return folder;
}

using Cache = std::unique_ptr<QPixmap>;

// Every cache, so tests can empty them all.
std::vector<Cache*>& allCaches() {
  static std::vector<Cache*> caches;
  return caches;
}

Cache& registerCache(Cache& cache) {
  allCaches().push_back(&cache);
  return cache;
}

// Reads one file of the resources folder; nullptr when the folder, the file
// or its picture is missing.
Cache loadPicture(const char* fileName) {
  const QString folder = resourcesFolder();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return nullptr;
  auto picture = std::make_unique<QPixmap>();
  if (!picture->load(QDir(folder).filePath(QString::fromLatin1(fileName))) || picture->isNull()) return nullptr;
  return picture;
}

const QPixmap* plainPicture(Cache& cache, const char* fileName) {
  if (!cache) cache = loadPicture(fileName);
  return cache.get();
}

// Draws the mask picture, unscaled at 0,0, into the icon's mask. Where the
// mask picture does not reach, the icon keeps the mask it had (all shown when
// it had none).
void drawMask(QPixmap& icon, const QPixmap* maskPicture) {
  if (!maskPicture) return;
  QImage mask(icon.size(), QImage::Format_RGB32);
  mask.fill(Qt::black);
  {
    QPainter painter(&mask);
    const QBitmap old = icon.mask();
    if (!old.isNull()) {
      // A bitmap paints its set (shown) pixels in the pen colour and leaves the rest.
      mask.fill(Qt::white);
      painter.setPen(Qt::black);
      painter.drawPixmap(0, 0, old);
    }
    painter.drawPixmap(0, 0, *maskPicture);
  }
  // Dark mask pixels show the icon, light ones hide it.
  QImage bits = mask.convertToFormat(QImage::Format_Grayscale8);
  QImage mono(bits.size(), QImage::Format_MonoLSB);
  mono.setColorCount(2);
  mono.setColor(0, qRgb(255, 255, 255));
  mono.setColor(1, qRgb(0, 0, 0));
  for (int y = 0; y < bits.height(); ++y) {
    const uchar* line = bits.constScanLine(y);
    for (int x = 0; x < bits.width(); ++x) mono.setPixel(x, y, line[x] < 128 ? 1 : 0);
  }
  icon.setMask(QBitmap::fromImage(mono));
}

const QPixmap* iconPicture(Cache& cache, const char* fileName, const QPixmap* (*maskAccessor)()) {
  if (cache) return cache.get();
  cache = loadPicture(fileName);
  if (cache) drawMask(*cache, maskAccessor());
  return cache.get();
}

// The macro defines a function: its body cannot be put in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define RVQ_PICTURE_CACHE(name) \
  Cache& name##Cache() {        \
    static Cache cache;         \
    static Cache& registered = registerCache(cache); \
    return registered;          \
  }
// NOLINTEND(bugprone-macro-parentheses)

RVQ_PICTURE_CACHE(keysmall)
RVQ_PICTURE_CACHE(newsplash)
RVQ_PICTURE_CACHE(red)
RVQ_PICTURE_CACHE(documentopen)
RVQ_PICTURE_CACHE(mediafloppy)
RVQ_PICTURE_CACHE(systemsearch)
RVQ_PICTURE_CACHE(viewrefresh)
RVQ_PICTURE_CACHE(preferencessystem)
RVQ_PICTURE_CACHE(documentopenmask)
RVQ_PICTURE_CACHE(mediafloppymask)
RVQ_PICTURE_CACHE(systemsearchmask)
RVQ_PICTURE_CACHE(viewrefreshmask)
RVQ_PICTURE_CACHE(preferencessystemmask)

#undef RVQ_PICTURE_CACHE

}  // namespace

QString resourcesFolder() {
  if (!folderOverride().isEmpty()) return folderOverride();
  return QDir(QCoreApplication::applicationDirPath()).filePath("resources");
}

void setResourcesFolder(const QString& path) { folderOverride() = path; }

const QPixmap* keysmall() { return plainPicture(keysmallCache(), "keysmall.jpg"); }
const QPixmap* newsplash() { return plainPicture(newsplashCache(), "newsplash.jpg"); }
const QPixmap* red() { return plainPicture(redCache(), "red.png"); }

const QPixmap* documentopenmask() { return plainPicture(documentopenmaskCache(), "document-open-mask.png"); }
const QPixmap* mediafloppymask() { return plainPicture(mediafloppymaskCache(), "media-floppy-mask.png"); }
const QPixmap* systemsearchmask() { return plainPicture(systemsearchmaskCache(), "system-search-mask.png"); }
const QPixmap* viewrefreshmask() { return plainPicture(viewrefreshmaskCache(), "view-refresh-mask.png"); }
const QPixmap* preferencessystemmask() {
  return plainPicture(preferencessystemmaskCache(), "preferences-system-mask.png");
}

const QPixmap* documentopen() { return iconPicture(documentopenCache(), "document-open.png", &documentopenmask); }
const QPixmap* mediafloppy() { return iconPicture(mediafloppyCache(), "media-floppy.png", &mediafloppymask); }
const QPixmap* systemsearch() { return iconPicture(systemsearchCache(), "system-search.png", &systemsearchmask); }
const QPixmap* viewrefresh() { return iconPicture(viewrefreshCache(), "view-refresh.png", &viewrefreshmask); }
const QPixmap* preferencessystem() {
  return iconPicture(preferencessystemCache(), "preferences-system.png", &preferencessystemmask);
}

void forgetPicturesForTests() {
  // Touch every cache once so all are registered, then empty them.
  keysmallCache(); newsplashCache(); redCache();
  documentopenCache(); mediafloppyCache(); systemsearchCache(); viewrefreshCache(); preferencessystemCache();
  documentopenmaskCache(); mediafloppymaskCache(); systemsearchmaskCache(); viewrefreshmaskCache();
  preferencessystemmaskCache();
  for (Cache* cache : allCaches()) cache->reset();
}

}  // namespace rvq
