/*
 * Plain rectangle arithmetic in the coordinates of the available area, whose left and top need not
 * be zero.
 */
#include "shell/screen_fit.h"

#include <algorithm>

namespace sorvalen {

QPoint PlaceOnScreen(const QRect& available, const QSize& frame) {
    // An area 1000 wide from left 0 and a frame 1200 wide give x = -100, which the clamp below
    // raises to 0.
    const int x = available.left() + (available.width() - frame.width()) / 2;
    const int y = available.top() + (available.height() - frame.height()) / 2;
    return QPoint(std::max(x, available.left()), std::max(y, available.top()));
}

QPoint FrameInside(const QRect& available, const QRect& frame) {
    QPoint at = frame.topLeft();
    if (frame.right() > available.right()) at.rx() -= frame.right() - available.right();
    if (frame.bottom() > available.bottom()) at.ry() -= frame.bottom() - available.bottom();
    return QPoint(std::max(at.x(), available.left()), std::max(at.y(), available.top()));
}

bool FitsOnScreen(const QRect& available, const QSize& frame) {
    return frame.width() <= available.width() && frame.height() <= available.height();
}

}  // namespace sorvalen
