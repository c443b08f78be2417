#pragma once
// Where the dialogs go over the console: centred across it, a half pixel
// going to the left (or up).
#include <QRect>
#include <QSize>

namespace rvq {

// The left (or top) edge that centres `size` pixels on the `span` pixels
// that begin at `start`.
int centredStart(int start, int span, int size);

// A dialog of `size` centred across `console` and 60 pixels above its middle,
// where the status window and the MIDI device dialog stand.
QRect raisedOverConsole(const QRect& console, QSize size);

}  // namespace rvq
