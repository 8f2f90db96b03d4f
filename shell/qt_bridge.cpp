/*
 * Converts texts, paths and colours between Qt's types and plain ones, and chooses fonts. ToUtf8
 * writes UTF-8 while EncodePath uses Qt's file name encoding, so a path for the system should go
 * through the latter. SansFont and FixedFont build on family names that are looked up once and
 * kept.
 */
#include "shell/qt_bridge.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

namespace sorvalen {

QString ToQString(const std::string& text) {
    // The explicit length keeps null bytes inside the text from cutting it short.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string EncodePath(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

Color ToColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    // Red 255, green 128 and blue 0 give 0xFF8000.
    return (static_cast<Color>(rgb.red()) << 16) | (static_cast<Color>(rgb.green()) << 8) |
           static_cast<Color>(rgb.blue());
}

QColor ToQColor(Color color) {
    return QColor(ColorRed(color), ColorGreen(color), ColorBlue(color));
}

Color WindowColor(const QWidget& widget) {
    return ToColor(widget.palette().color(QPalette::Button));
}

namespace {

// The wanted family when the system has it, else the given system font's family.
QString FamilyOr(const QString& wanted, QFontDatabase::SystemFont fallback) {
    if (QFontDatabase::hasFamily(wanted)) return wanted;
    return QFontDatabase::systemFont(fallback).family();
}

}  // namespace

QString SansFamily() {
    // Looked up at the first call, which must come after the application object exists, as the
    // font database needs it.
    static const QString family = FamilyOr(QStringLiteral("Segoe UI"), QFontDatabase::GeneralFont);
    return family;
}

QString FixedFamily() {
    static const QString family = FamilyOr(QStringLiteral("Consolas"), QFontDatabase::FixedFont);
    return family;
}

QFont SansFont(int pixelSize) {
    QFont font(SansFamily());
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

QFont FixedFont(int pixelSize, bool bold) {
    QFont font(FixedFamily());
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QFont LogFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont desktop = QApplication::font();
    // A font sized in points reports a pixel size of -1, so the size is copied in whichever unit
    // the desktop font uses.
    if (desktop.pixelSize() > 0) {
        font.setPixelSize(desktop.pixelSize());
    } else {
        font.setPointSizeF(desktop.pointSizeF());
    }
    return font;
}

QColor ReadableOn(const QColor& color, const QColor& base) {
    // On a dark base the designed dark green and maroon would hardly show.
    if (base.lightness() >= 128) return color;
    // The factor is a percentage of the brightness: a green of 128 rises to about 230 at 180.
    // Colours with no more green than red get the stronger 210.
    return color.lighter(color.green() > color.red() ? 180 : 210);
}

QString NoMnemonic(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

}  // namespace sorvalen
