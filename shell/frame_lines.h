// The decorative lines both windows draw on their client area: frames, etched separators and
// borders around controls, all derived from the window colour.
#pragma once

#include <QRect>
#include <QSize>

#include "presentation/ratio.h"

class QPainter;

namespace sorvalen {

// Paints a one-pixel line from (x1, y1) up to but not including (x2, y2) in color.
void DrawLineExclusive(QPainter& painter, int x1, int y1, int x2, int y2, Color color);

// Draws a rectangle outline inset pixels inside a client area of the given size: top and left in
// the first colour (light when raised), bottom and right in the second.
void DrawClientFrame(QPainter& painter, QSize client, bool raised, int inset, Color light,
                     Color dark);
// DrawClientFrame with the window colour lightened and darkened by amount.
void ShadeClientFrame(QPainter& painter, QSize client, Color windowColor, bool raised, int inset,
                      int amount);
// Draws a one-colour outline gap pixels outside the control rectangle.
void DrawControlBorder(QPainter& painter, const QRect& control, Color color, int gap);
// Draws the same outline with top and left in the first colour, bottom and right in the second.
void DrawControlBevel(QPainter& painter, const QRect& control, bool raised, int gap, Color light,
                      Color dark);
// DrawControlBevel with the window colour lightened and darkened by amount.
void ShadeControlBevel(QPainter& painter, const QRect& control, Color windowColor, bool raised,
                       int gap, int amount);
// Draws a dark line and a light line one pixel below it (horizontal) or right of it.
void DrawEtchedLine(QPainter& painter, int x1, int y1, int x2, int y2, bool horizontal, Color light,
                    Color dark);
// DrawEtchedLine with the window colour lightened and darkened by amount.
void ShadeEtchedLine(QPainter& painter, int x1, int y1, int x2, int y2, bool horizontal,
                     Color windowColor, int amount);

// The main window's decoration: with lines, the etched client frame, the seven separators and a
// sunken bevel around both progress images; otherwise a thin dark outline around the images.
void PaintMainWindowLines(QPainter& painter, QSize client, Color windowColor,
                          const QRect& progressCurrent, const QRect& progressAll, bool lines);
// The prompt's decoration: the etched client frame with lines, nothing otherwise.
void PaintPromptLines(QPainter& painter, QSize client, Color windowColor, bool lines);

}  // namespace sorvalen
