/*
 * Draws a percentage bar into an off-screen image and shows that image in a widget. Paint and
 * Rerender both render into picture_ and request an update, while paintEvent only copies the
 * finished picture. A stored percent therefore stays invisible until one of them runs. Paint skips
 * repeats by comparing with lastPainted_, which Rerender also keeps current.
 */
#include "shell/progress_image.h"

#include <QFontMetrics>
#include <QPainter>

#include "shell/qt_bridge.h"

namespace sorvalen {

namespace {

constexpr Color kBarColor = 0x0099FF99;   // red 153, green 255, blue 153
constexpr Color kTextColor = 0x00006600;  // red 0, green 102, blue 0
// 96 dots per inch, so that the 10-point text has the size it was designed with.
constexpr int kDotsPerMeter96 = 3780;

}  // namespace

QImage RenderProgressImage(int width, int height, int percent, Color windowColor,
                           const QString& note) {
    QImage image(width, height, QImage::Format_RGB888);
    image.setDotsPerMeterX(kDotsPerMeter96);
    image.setDotsPerMeterY(kDotsPerMeter96);
    image.fill(ToQColor(LightenColor(windowColor, 15)));
    // A note lets 0 pass the test below: 0 with "paused" gives "0 % (paused)" without a bar, while
    // 101 gives the plain background with or without a note.
    const bool noted = !note.isEmpty() && percent >= 0 && percent <= 100;
    if ((percent < 1 || percent > 100) && !noted) return image;

    QPainter painter(&image);
    // At 100 the width is taken directly, so the full bar does not hang on how ScaledRatio rounds.
    const int bar = percent == 100 ? width : static_cast<int>(ScaledRatio(percent, 100, width));
    if (percent >= 1) painter.fillRect(0, 0, bar, height, ToQColor(kBarColor));

    QFont font(FixedFamily());
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(10);
    painter.setFont(font);
    painter.setPen(ToQColor(kTextColor));
    QString text = QString::number(percent) + QStringLiteral(" %");
    if (noted) text += QStringLiteral(" (") + note + QStringLiteral(")");
    // Measured against the image, whose resolution was set above, so the width matches what the
    // painter draws and the text is centred on any screen.
    const QFontMetrics metrics(font, &image);
    const int x = width / 2 - metrics.horizontalAdvance(text) / 2;
    const int y = height / 2 - metrics.height() / 2;
    // drawText wants the baseline, not the top edge. With height 20, a font height of 16 and an
    // ascent of 12, y is 2 and the baseline 14.
    painter.drawText(QPoint(x, y + metrics.ascent()), text);
    return image;
}

ProgressImage::ProgressImage(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ProgressImage::Paint() {
    if (width() < kSmallestProgressWidth) return;
    const int percent = percent_;
    if (percent == lastPainted_ && percent != 0 && percent != 100) return;
    lastPainted_ = percent;
    picture_ = RenderProgressImage(width(), height(), percent, WindowColor(*this), note_);
    ++renderCount_;
    update();
}

void ProgressImage::SetNote(const QString& note) {
    if (note == note_) return;
    note_ = note;
    Rerender();
}

void ProgressImage::Rerender() {
    // A control that is too narrow keeps its old picture and lastPainted_ unchanged.
    if (width() < kSmallestProgressWidth) return;
    lastPainted_ = percent_;
    picture_ = RenderProgressImage(width(), height(), percent_, WindowColor(*this), note_);
    ++renderCount_;
    update();
}

void ProgressImage::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), picture_);
}

}  // namespace sorvalen
