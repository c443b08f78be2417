#pragma once
// The built application's version (set by the build).
#include <QString>

namespace rvq {

inline constexpr int kVersionMajor = RVQ_VERSION_MAJOR;
inline constexpr int kVersionMinor = RVQ_VERSION_MINOR;
inline constexpr int kVersionRevision = RVQ_VERSION_PATCH;

// "major.minor.revision" of the built application.
QString versionText();

}  // namespace rvq
