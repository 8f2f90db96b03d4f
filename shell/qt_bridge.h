// Small conversions between the core's types (UTF-8 texts, byte paths, 0x00RRGGBB colours) and
// Qt's, plus the two window fonts with their fallbacks.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <string>

#include "presentation/ratio.h"

class QWidget;

namespace sorvalen {

// A UTF-8 text as a QString; invalid bytes show as replacement characters.
QString ToQString(const std::string& text);
// A QString as UTF-8.
std::string ToUtf8(const QString& text);

// A path as the file dialogs hand it over, turned into the bytes the kernel uses.
std::string EncodePath(const QString& path);

// Qt colour to 0x00RRGGBB and back (alpha dropped).
Color ToColor(const QColor& color);
QColor ToQColor(Color color);

// The window colour every decoration derives from: the widget's palette button colour in RGB.
Color WindowColor(const QWidget& widget);

// "Segoe UI" when installed, else the system's general sans-serif family.
QString SansFamily();
// "Consolas" when installed, else the system's fixed-pitch family.
QString FixedFamily();
// The sans-serif window font with the given character height in pixels.
QFont SansFont(int pixelSize);
// The fixed-pitch font with the given character height in pixels.
QFont FixedFont(int pixelSize, bool bold = false);

// The desktop's fixed-pitch font at the size of its general font: the skip log's, whose paths
// and causes line up.
QFont LogFont();
// A text colour of the design, lightened where the base it is written on is dark.
QColor ReadableOn(const QColor& color, const QColor& base);

// Doubles every "&" so that Qt shows it as itself instead of taking it for an accelerator.
QString NoMnemonic(const QString& text);

}  // namespace sorvalen
