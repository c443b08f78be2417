/*
 * Paints RoundedPanel offscreen with several looks and checks that a one-pixel black border lies
 * on the outermost pixels at each edge's midpoint, with the look's fill colour just inside it. It
 * also checks the default fill colour.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "model/widgets/roundedPanel.h"

namespace rvq {
namespace {

// Renders a 40x20 panel with no parent through grab(), so the pixels can be read without showing a
// window.
QImage paint(const RoundedPanel::Look& look) {
  RoundedPanel panel(nullptr, look);
  panel.resize(40, 20);
  return panel.grab().toImage();
}

TEST(RoundedPanel, BlackBorderOnTheOutermostPixelsAroundTheFill) {
  const struct {
    const char* what;
    RoundedPanel::Look look;
  } cases[] = {
      {"smooth", {}},
      {"crisp", {.antialiased = false}},
      {"white, wide corners", {.fill = Qt::white, .cornerRadius = 8}},
  };
  for (const auto& c : cases) {
    const QImage image = paint(c.look);
    ASSERT_EQ(image.size(), QSize(40, 20)) << c.what;
    EXPECT_EQ(image.pixelColor(20, 0), QColor(Qt::black)) << c.what;
    EXPECT_EQ(image.pixelColor(20, 19), QColor(Qt::black)) << c.what;
    EXPECT_EQ(image.pixelColor(0, 10), QColor(Qt::black)) << c.what;
    EXPECT_EQ(image.pixelColor(39, 10), QColor(Qt::black)) << c.what;
    // Row 1 already holds the fill, so the top border is exactly one pixel thick.
    EXPECT_EQ(image.pixelColor(20, 1), c.look.fill) << c.what;
    EXPECT_EQ(image.pixelColor(20, 10), c.look.fill) << c.what;
  }
  EXPECT_EQ(RoundedPanel::Look{}.fill, QColor(0xCC, 0xFF, 0x99));
}

}  // namespace
}  // namespace rvq
