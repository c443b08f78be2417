#include "model/widgets/dialogPlacement.h"

#include <cmath>

namespace rvq {

namespace {
// Above the middle, so that the console's lower rows stay in sight.
constexpr int kRaise = 60;
}  // namespace

int centredStart(int start, int span, int size) { return static_cast<int>(std::floor(start + (span - size) / 2.0)); }

QRect raisedOverConsole(const QRect& console, QSize size) {
  return QRect(centredStart(console.left(), console.width(), size.width()),
               centredStart(console.top(), console.height(), size.height()) - kRaise, size.width(), size.height());
}

}  // namespace rvq
