#include "model/widgets/roundedPanel.h"

#include <QPainter>

namespace rvq {

void RoundedPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, look_.antialiased);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(look_.fill);
  if (look_.antialiased) {
    // Half-pixel inset: the 1-pixel border covers the outermost pixels exactly.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), look_.cornerRadius, look_.cornerRadius);
  } else {
    painter.drawRoundedRect(QRect(0, 0, width() - 1, height() - 1), look_.cornerRadius, look_.cornerRadius);
  }
}

}  // namespace rvq
