#pragma once
// The control classes of the console window's control arrays. Each element
// knows its index; the window connects one handler to all elements of an
// array and reads the index of the element that raised the event.
#include <QLabel>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "model/widgets/roundedPanel.h"

class QPixmap;

namespace rvq {

// An element's index in its control array.
class ControlIndex {
 public:
  explicit ControlIndex(int index) : index_(index) {}
  int index() const { return index_; }

 private:
  int index_;
};

// A keyboard picture: a canvas that shows its backdrop from the top-left
// corner. A press goes to the window's handler with the press position.
class picKeyboardControl : public QWidget, public ControlIndex {
  Q_OBJECT
 public:
  picKeyboardControl(int index, QWidget* parent);

  void setBackdrop(const QPixmap* picture);  // nullptr: blank
  const QPixmap* backdrop() const { return backdrop_; }

  std::function<bool(picKeyboardControl&, int x, int y)> mouseDown;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  const QPixmap* backdrop_ = nullptr;
};

// The caption of a manual row.
class lblKeyboardsControl : public QLabel, public ControlIndex {
  Q_OBJECT
 public:
  lblKeyboardsControl(int index, QWidget* parent);
};

// A piston rail: a black canvas that carries the row's piston buttons.
class recPistonsControl : public QWidget, public ControlIndex {
  Q_OBJECT
 public:
  recPistonsControl(int index, QWidget* parent);

  std::function<void(recPistonsControl&, QPainter&)> paint;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A piston button: a small bevel button whose pressed state (`Value`) shows
// that its piston has a function. Only code sets the state; a click or the
// space bar never toggles it.
class cmdPistonControl : public QToolButton, public ControlIndex {
  Q_OBJECT
 public:
  cmdPistonControl(int index, QWidget* parent);

  bool Value() const { return isChecked(); }
  void setValue(bool value) { setChecked(value); }

  // The shared picture shown as the icon; nullptr removes the icon.
  void setIconPicture(const QPixmap* picture);
  const QPixmap* iconPicture() const { return iconPicture_; }

  std::function<bool(cmdPistonControl&, int x, int y)> mouseDown;

 protected:
  void nextCheckState() override {}
  void mousePressEvent(QMouseEvent* event) override;

 private:
  const QPixmap* iconPicture_ = nullptr;
};

// A rounded rectangle: white fill, 1-pixel black border, 16 x 16 corner ovals.
class roundRectangleControl : public RoundedPanel {
  Q_OBJECT
 public:
  explicit roundRectangleControl(QWidget* parent);
};

}  // namespace rvq
