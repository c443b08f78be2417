#pragma once
// The console window as designed: the size of its content area (below the
// menu bar and toolbar) and where each manual's row stands in it, in content
// coordinates. The console builds its rows from these tables and the piston
// dialog places itself over the rails with them.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>

#include "model/unitConstants.h"

namespace rvq::consoleLayout {

inline constexpr QSize kContentSize(855, 611);

// The bottom row; its rail is the only one on the Tab chain.
inline constexpr int kLastRow = kManuals - 1;

struct Row {
  QPoint picture, label, rail;
  int buttonTop;
};

// The rows are not evenly spaced, and rows 2 and 3 sit a little further left.
inline constexpr auto kRows = std::to_array<Row>({
    {{121, 66}, {31, 101}, {137, 113}, 123},
    {{121, 178}, {31, 213}, {137, 225}, 235},
    {{119, 286}, {29, 316}, {135, 333}, 343},
    {{121, 394}, {31, 429}, {135, 442}, 452},
    {{121, 498}, {31, 533}, {137, 545}, 555},
});

// Left edge of every piston button, one line per row, in piston order.
inline constexpr auto kButtonLeft = std::to_array<std::array<int, kPistonsPerManual>>({
    {167, 235, 258, 280, 302, 325, 371, 417, 439, 462, 485, 508, 553, 576, 621, 644, 667, 689, 711, 778},
    {167, 235, 258, 280, 302, 325, 371, 417, 439, 462, 485, 508, 553, 576, 622, 645, 668, 690, 712, 779},
    {165, 233, 256, 278, 300, 323, 371, 415, 437, 460, 483, 506, 553, 576, 620, 643, 666, 688, 710, 777},
    {164, 233, 256, 278, 300, 323, 371, 415, 437, 460, 483, 506, 551, 574, 620, 643, 666, 687, 709, 777},
    {166, 235, 258, 280, 302, 325, 371, 417, 439, 462, 485, 508, 553, 576, 621, 644, 667, 689, 711, 779},
});

inline constexpr QSize kPictureSize(734, 45);
inline constexpr QSize kLabelSize(118, 22);
inline constexpr QSize kRailSize(683, 37);
inline constexpr QSize kButtonSize(16, 16);
// The start banner and its text.
inline constexpr QRect kBanner(202, 56, 536, 52);
inline constexpr QRect kBannerText(216, 66, 503, 32);

static_assert(kRows.size() == kManuals, "one row per manual");
static_assert(kButtonLeft.size() == kManuals, "one line of buttons per manual");

// Each row inside the content area, its buttons left to right on its rail:
// a line of buttons cut short would leave buttons at 0.
constexpr bool rowsFit() {
  for (std::size_t m = 0; m < kRows.size(); ++m) {
    const Row& row = kRows[m];
    const QRect rail(row.rail, kRailSize);
    if (QRect(row.picture, kPictureSize).right() >= kContentSize.width() || rail.left() <= 0 ||
        rail.bottom() >= kContentSize.height() || row.buttonTop < rail.top() ||
        row.buttonTop + kButtonSize.height() > rail.bottom() + 1)
      return false;
    int left = rail.left();
    for (const int next : kButtonLeft[m]) {
      if (next < left) return false;
      left = next + kButtonSize.width();
    }
    if (left > rail.right() + 1) return false;
  }
  return true;
}
static_assert(rowsFit(), "every row, rail and button inside the content area");

// The rail of a manual's row; empty for an index that is not a manual.
constexpr QRect railGeometry(int manual) {
  if (manual < 0 || manual >= kManuals) return QRect();
  return QRect(kRows[static_cast<std::size_t>(manual)].rail, kRailSize);
}

}  // namespace rvq::consoleLayout
