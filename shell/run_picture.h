// The picture of the Run button: a green disc with a white arrow pointing right.
#pragma once

#include <QIcon>
#include <QImage>

namespace sorvalen {

// The picture at size x size pixels on a transparent background (16 on the button).
QImage RunPicture(int size = 16);
// The button and window icon, with the 16-pixel picture and larger ones for the window manager.
QIcon RunIcon();

}  // namespace sorvalen
