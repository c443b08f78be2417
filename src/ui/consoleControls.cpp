#include "ui/consoleControls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace rvq {

picKeyboardControl::picKeyboardControl(int index, QWidget* parent) : QWidget(parent), ControlIndex(index) {
  setFocusPolicy(Qt::NoFocus);
}

void picKeyboardControl::setBackdrop(const QPixmap* picture) {
  backdrop_ = picture;
  update();
}

void picKeyboardControl::paintEvent(QPaintEvent*) {
  if (!backdrop_) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, *backdrop_);
}

void picKeyboardControl::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // The handler opens a modal dialog; the press is not passed on further.
  if (mouseDown) mouseDown(*this, at.x(), at.y());
  event->accept();
}

lblKeyboardsControl::lblKeyboardsControl(int index, QWidget* parent) : QLabel(parent), ControlIndex(index) {
  setFocusPolicy(Qt::NoFocus);
}

recPistonsControl::recPistonsControl(int index, QWidget* parent) : QWidget(parent), ControlIndex(index) {}

void recPistonsControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (paint) paint(*this, painter);
}

cmdPistonControl::cmdPistonControl(int index, QWidget* parent) : QToolButton(parent), ControlIndex(index) {
  setCheckable(true);
  setChecked(false);
  setAutoRaise(false);
  setFocusPolicy(Qt::StrongFocus);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setIconSize(QSize(12, 12));
}

void cmdPistonControl::setIconPicture(const QPixmap* picture) {
  if (picture == iconPicture_) return;
  iconPicture_ = picture;
  setIcon(picture ? QIcon(*picture) : QIcon());
}

void cmdPistonControl::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // The handler shows a modal dialog, which takes the release: a button that
  // went down here would stay drawn down, so the press stops at the handler.
  if (mouseDown) mouseDown(*this, at.x(), at.y());
  event->accept();
}

roundRectangleControl::roundRectangleControl(QWidget* parent)
    : RoundedPanel(parent, {.fill = Qt::white, .cornerRadius = 8}) {}

}  // namespace rvq
