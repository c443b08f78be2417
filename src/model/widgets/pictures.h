#pragma once
// The application's pictures, read by file name from the resources folder
// beside the executable. Each accessor loads its file on first use and keeps
// it for the run, so every caller shares one picture object; when the folder
// or the file cannot be read it returns nullptr and tries again next time.
#include <QString>

class QPixmap;

namespace rvq {

const QPixmap* keysmall();   // "keysmall.jpg": backdrop of the keyboard pictures
const QPixmap* newsplash();  // "newsplash.jpg": backdrop of the start window
const QPixmap* red();        // "red.png": mark of a piston that has a function

// Toolbar icons; loading one also draws its mask picture into its mask.
const QPixmap* documentopen();       // "document-open.png"
const QPixmap* mediafloppy();        // "media-floppy.png"
const QPixmap* systemsearch();       // "system-search.png"
const QPixmap* viewrefresh();        // "view-refresh.png"
const QPixmap* preferencessystem();  // "preferences-system.png"

// Their masks: black where the icon shows, white where it is see-through.
const QPixmap* documentopenmask();
const QPixmap* mediafloppymask();
const QPixmap* systemsearchmask();
const QPixmap* viewrefreshmask();
const QPixmap* preferencessystemmask();

// The folder the pictures come from: "resources" beside the executable,
// unless a folder was set (tests). An empty path restores the default.
QString resourcesFolder();
void setResourcesFolder(const QString& path);

// Tests only: empties every cache, as at the start of a run.
void forgetPicturesForTests();

}  // namespace rvq
