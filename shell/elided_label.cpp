/*
 * Keeps the whole text in full_ and recuts the displayed text from it on each change of text, size
 * or font.
 */
#include "shell/elided_label.h"

#include <QEvent>
#include <QFontMetrics>

namespace sorvalen {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // Its width is the layout's, never the text's.
    setMinimumWidth(1);
}

void ElidedLabel::SetFullText(const QString& text) {
    full_ = text;
    setToolTip(text);
    Elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) Elide();
}

void ElidedLabel::Elide() {
    // Cutting from full_ instead of text() lets a widened label regain dropped characters.
    setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, contentsRect().width()));
}

}  // namespace sorvalen
