// The picture of the Run button: a green disc with a white arrow pointing right.
#pragma once

#include <QIcon>
#include <QImage>

class QWidget;

namespace sorvalen {

// The picture at size x size pixels on a transparent background (16 on the button).
QImage RunPicture(int size = 16);
// The button and window icon, with the 16-pixel picture and larger ones for the window manager.
QIcon RunIcon();
// The Stop button's icon: the icon theme's "process-stop", else the style's own of widget.
QIcon StopIcon(const QWidget& widget);

}  // namespace sorvalen
