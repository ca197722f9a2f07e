/*
 * Sets up a borderless, left-aligned button whose symbol and text share one colour.
 */
#include "app/LinkButton.h"

#include "app/SymbolIcon.h"

namespace vextil {

LinkButton::LinkButton(const QString& symbol, const QString& text, const QColor& color, QWidget* parent)
    : QPushButton(text, parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // The icon gets the colour here, the text through the palette below.
    setIcon(SymbolIcon::icon(symbol, 14, color));
    QPalette pal = palette();
    pal.setColor(QPalette::ButtonText, color);
    setPalette(pal);
    setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 2px 0; }"));
}

} // namespace vextil
