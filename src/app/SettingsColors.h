/*
 * Supplies the settings panes with colours: text, accent, separator and backgrounds are read from
 * the palette passed in and so follow the desktop theme, while red, orange, green and blue are
 * fixed. Nothing is cached, so a colour copied into a widget's palette keeps the value it had
 * then.
 */
#pragma once
#include <QColor>
#include <QPalette>

namespace vextil {

// The named colours of the settings panes, taken from the widget's palette
// where the desktop has an equivalent.
class SettingsColors {
public:
    static QColor primary(const QPalette& palette) { return palette.color(QPalette::WindowText); }
    // Replaces the alpha of the text colour with 55%, so it fades toward whatever lies behind it
    // on light and dark themes alike.
    static QColor secondary(const QPalette& palette) {
        QColor c = palette.color(QPalette::WindowText);
        c.setAlphaF(0.55f);
        return c;
    }
    static QColor accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }
    static QColor separator(const QPalette& palette) { return palette.color(QPalette::Mid); }
    static QColor controlBackground(const QPalette& palette) { return palette.color(QPalette::Base); }
    static QColor textBackground(const QPalette& palette) { return palette.color(QPalette::Base); }
    static QColor red() { return QColor(0xE5, 0x39, 0x35); }
    static QColor orange() { return QColor(0xF5, 0x7C, 0x00); }
    static QColor green() { return QColor(0x34, 0xA8, 0x53); }
    static QColor blue() { return QColor(0x1E, 0x6F, 0xE0); }
};

} // namespace vextil
