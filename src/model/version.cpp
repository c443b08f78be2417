/*
 * Builds the dotted version text from the build's three version numbers.
 */
#include "model/version.h"

namespace rvq {

QString versionText() { return QString("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision); }

}  // namespace rvq
