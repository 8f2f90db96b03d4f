// Where the fixed-size main window goes on a screen that may be smaller than the window.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace sorvalen {

// The top-left corner for a window frame of the given size: centred in the available area,
// but never left of or above it, so that the title bar and the top-left controls stay on screen
// when the frame is larger than the area.
QPoint PlaceOnScreen(const QRect& available, const QSize& frame);

// Where a framed window's frame goes so that it lies inside the available area as far as it can:
// moved up and left where it sticks out below or right, then down and right where it sticks out
// above or left, so its title bar is always on the screen; unchanged when it lies inside.
QPoint FrameInside(const QRect& available, const QRect& frame);

// True when a frame of the given size fits the available area whole.
bool FitsOnScreen(const QRect& available, const QSize& frame);

}  // namespace sorvalen
