#pragma once
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace vextil {

// The symbol images the panes name, drawn from the desktop's icon theme, or
// from a plain glyph when the theme has no such icon.
class SymbolIcon {
public:
    // A pixmap of the symbol, `size` device-independent pixels square, in `color`.
    static QPixmap pixmap(const QString& symbolName, int size, const QColor& color, qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString& symbolName, int size, const QColor& color);
};

} // namespace vextil
