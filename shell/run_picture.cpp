/*
 * Draws the Run picture in code and supplies the icons for Run and Stop. RunIcon renders the
 * drawing anew for each size instead of scaling one image, while StopIcon asks the desktop theme
 * first and falls back to the widget's style.
 */
#include "shell/run_picture.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QWidget>

namespace sorvalen {

QImage RunPicture(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // All coordinates are on a 16-unit grid. At size 32 a unit is 2 pixels: the circle runs from 1
    // to 31, and its 2-pixel outline, centred on that edge, just reaches the borders.
    const qreal s = size / 16.0;

    painter.setPen(QPen(QColor(0, 100, 0), s));
    painter.setBrush(QColor(0, 160, 0));
    painter.drawEllipse(QRectF(0.5 * s, 0.5 * s, 15 * s, 15 * s));

    // A shaft and a head, together one arrow pointing right.
    QPainterPath arrow;
    arrow.moveTo(3.5 * s, 6.5 * s);
    arrow.lineTo(8 * s, 6.5 * s);
    arrow.lineTo(8 * s, 3.5 * s);
    arrow.lineTo(12.5 * s, 8 * s);
    arrow.lineTo(8 * s, 12.5 * s);
    arrow.lineTo(8 * s, 9.5 * s);
    arrow.lineTo(3.5 * s, 9.5 * s);
    arrow.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(arrow);
    return image;
}

QIcon RunIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(RunPicture(size)));
    return icon;
}

QIcon StopIcon(const QWidget& widget) {
    return QIcon::fromTheme(QStringLiteral("process-stop"),
                            widget.style()->standardIcon(QStyle::SP_BrowserStop, nullptr, &widget));
}

}  // namespace sorvalen
