/*
 * Paints frames, bevels, outlines and etched separators, all built from one primitive that leaves
 * out a line's end point. The Draw functions take finished colours, while the Shade functions
 * derive a light and a dark one from the window colour and pass them on. The two Paint functions
 * at the end choose the pieces for each window. Where lines meet, the one drawn later wins, so the
 * order of the calls decides the colour of the corners.
 */
#include "shell/frame_lines.h"

#include <QPainter>
#include <cstdlib>

#include "shell/qt_bridge.h"

namespace sorvalen {

void DrawLineExclusive(QPainter& painter, int x1, int y1, int x2, int y2, Color color) {
    const QColor qcolor = ToQColor(color);
    // Straight lines as filled runs: QPainter::drawLine would paint the end point too.
    if (y1 == y2) {
        if (x1 == x2) return;
        // Drawn leftwards, the run still holds the start and leaves out the end: from 5 to 2 it
        // begins at 3 and covers 3, 4 and 5.
        const int left = x1 < x2 ? x1 : x2 + 1;
        painter.fillRect(QRect(left, y1, std::abs(x2 - x1), 1), qcolor);
        return;
    }
    if (x1 == x2) {
        const int top = y1 < y2 ? y1 : y2 + 1;
        painter.fillRect(QRect(x1, top, 1, std::abs(y2 - y1)), qcolor);
        return;
    }
    // Any other slope: Bresenham, stopping before the end point.
    const int dx = std::abs(x2 - x1);
    // dy is kept negative so that one error term serves both axes. From (0, 0) to (3, 1) the error
    // starts at 3 - 1 = 2 and the loop paints (0, 0), (1, 0) and (2, 1), then stops at the end
    // point unpainted.
    const int dy = -std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1;
    const int sy = y1 < y2 ? 1 : -1;
    int error = dx + dy;
    int x = x1;
    int y = y1;
    while (x != x2 || y != y2) {
        painter.fillRect(QRect(x, y, 1, 1), qcolor);
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
}

void DrawClientFrame(QPainter& painter, QSize client, bool raised, int inset, Color light,
                     Color dark) {
    const Color first = raised ? light : dark;
    const Color second = raised ? dark : light;
    const int cw = client.width();
    const int ch = client.height();
    const int b = inset;
    // The far sides lie at size - inset - 1, the last pixel inside: for a client of 289 x 153 and
    // inset 8 that is x = 280 and y = 144. The second colour comes last and so takes the top right
    // and bottom left corners.
    DrawLineExclusive(painter, b, b, cw - b, b, first);
    DrawLineExclusive(painter, b, b, b, ch - b, first);
    DrawLineExclusive(painter, b, ch - b - 1, cw - b, ch - b - 1, second);
    DrawLineExclusive(painter, cw - b - 1, b, cw - b - 1, ch - b, second);
}

void ShadeClientFrame(QPainter& painter, QSize client, Color windowColor, bool raised, int inset,
                      int amount) {
    DrawClientFrame(painter, client, raised, inset, LightenColor(windowColor, amount),
                    DarkenColor(windowColor, amount));
}

namespace {

// The four sides of a control outline, each in its own colour: top, left, bottom, right.
void DrawControlOutline(QPainter& painter, const QRect& control, int gap, Color top, Color left,
                        Color bottom, Color right) {
    const int l = control.x();
    const int t = control.y();
    const int w = control.width();
    const int h = control.height();
    // The outline lies wholly outside the control. With gap 0, a control at x = 10 and 5 wide
    // covers 10 to 14, and its side lines stand at 9 and 15.
    const int e = gap + 1;
    DrawLineExclusive(painter, l - e, t - e, l + w + e, t - e, top);
    DrawLineExclusive(painter, l - e, t - e, l - e, t + h + e, left);
    DrawLineExclusive(painter, l - e, t + h + gap, l + w + e, t + h + gap, bottom);
    DrawLineExclusive(painter, l + w + gap, t - e, l + w + gap, t + h + e, right);
}

}  // namespace

void DrawControlBorder(QPainter& painter, const QRect& control, Color color, int gap) {
    DrawControlOutline(painter, control, gap, color, color, color, color);
}

void DrawControlBevel(QPainter& painter, const QRect& control, bool raised, int gap, Color light,
                      Color dark) {
    const Color first = raised ? light : dark;
    const Color second = raised ? dark : light;
    DrawControlOutline(painter, control, gap, first, first, second, second);
}

void ShadeControlBevel(QPainter& painter, const QRect& control, Color windowColor, bool raised,
                       int gap, int amount) {
    DrawControlBevel(painter, control, raised, gap, LightenColor(windowColor, amount),
                     DarkenColor(windowColor, amount));
}

void DrawEtchedLine(QPainter& painter, int x1, int y1, int x2, int y2, bool horizontal, Color light,
                    Color dark) {
    DrawLineExclusive(painter, x1, y1, x2, y2, dark);
    // The flag has to match the direction of the line, as it is not derived from the points: a
    // wrong one would shift the light line along the dark one and cover nearly all of it.
    if (horizontal) {
        DrawLineExclusive(painter, x1, y1 + 1, x2, y2 + 1, light);
    } else {
        DrawLineExclusive(painter, x1 + 1, y1, x2 + 1, y2, light);
    }
}

void ShadeEtchedLine(QPainter& painter, int x1, int y1, int x2, int y2, bool horizontal,
                     Color windowColor, int amount) {
    DrawEtchedLine(painter, x1, y1, x2, y2, horizontal, LightenColor(windowColor, amount),
                   DarkenColor(windowColor, amount));
}

void PaintMainWindowLines(QPainter& painter, QSize client, Color windowColor,
                          const QRect& progressCurrent, const QRect& progressAll, bool lines) {
    if (lines) {
        // The sunken frame at 8 and the raised one at 9 touch and form a groove: read from the top
        // or the left, each side is a dark pixel followed by a light one, the same order as in the
        // separators.
        ShadeClientFrame(painter, client, windowColor, false, 8, 15);
        ShadeClientFrame(painter, client, windowColor, true, 9, 15);
        // Each separator takes two rows, so the one at 168 is dark there and light at 169; it runs
        // from x = 24 to 687.
        for (int y : {168, 216, 256, 296, 336, 368, 424}) {
            ShadeEtchedLine(painter, 24, y, 688, y, true, windowColor, 15);
        }
        ShadeControlBevel(painter, progressCurrent, windowColor, false, 0, 15);
        ShadeControlBevel(painter, progressAll, windowColor, false, 0, 15);
        return;
    }
    const Color outline = DarkenColor(windowColor, 40);
    DrawControlBorder(painter, progressCurrent, outline, 0);
    DrawControlBorder(painter, progressAll, outline, 0);
}

void PaintPromptLines(QPainter& painter, QSize client, Color windowColor, bool lines) {
    if (!lines) return;
    // Same insets and amount as in PaintMainWindowLines, which gives both windows the same groove.
    ShadeClientFrame(painter, client, windowColor, false, 8, 15);
    ShadeClientFrame(painter, client, windowColor, true, 9, 15);
}

}  // namespace sorvalen
