#pragma once
// The rounded panels that group a window's controls, and the colours the
// tool's windows share.
#include <QColor>
#include <QWidget>

namespace rvq {

// Background of the dialogs.
inline constexpr QColor kDialogBlue(0x85, 0xBF, 0xFF);
// Fill of the panels and pages that group a dialog's controls.
inline constexpr QColor kPanelGreen(0xCC, 0xFF, 0x99);

// A rounded rectangle with a 1-pixel black border; the parent of the
// controls it frames.
class RoundedPanel : public QWidget {
 public:
  struct Look {
    QColor fill = kPanelGreen;
    int cornerRadius = 4;  // half the corner oval
    // Off: the border on whole pixels, one pixel in from the right and
    // bottom edges, with hard corners.
    bool antialiased = true;
  };

  explicit RoundedPanel(QWidget* parent) : RoundedPanel(parent, Look{}) {}
  RoundedPanel(QWidget* parent, const Look& look) : QWidget(parent), look_(look) {}

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Look look_;
};

}  // namespace rvq
