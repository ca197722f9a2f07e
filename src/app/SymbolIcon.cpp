/*
 * Turns a symbol name into a single-colour image. A static table maps the name to an icon of the
 * desktop theme and to a fallback glyph; the theme icon is tried first and recoloured, then come
 * the shapes drawn by hand, then the glyph. The drawing helpers take a logical size and a device
 * pixel ratio and work in logical coordinates, so a symbol keeps its proportions on every screen.
 */
#include "app/SymbolIcon.h"

#include <QFont>
#include <QPainter>

#include <map>

namespace vextil {
namespace {

struct SymbolSource {
    const char* themeName;
    const char* glyph;  // UTF-8
};

// Null for a name outside the table. The pointer leads into the static map, which does not change
// after it is built, so it stays valid for the rest of the run.
const SymbolSource* sourceFor(const QString& name) {
    static const std::map<QString, SymbolSource> table = {
        {"plus", {"list-add-symbolic", "+"}},
        {"plus.circle", {"list-add-symbolic", "\u2295"}},
        {"minus.circle.fill", {"list-remove-symbolic", "\u2296"}},
        {"trash", {"user-trash-symbolic", ""}},  // drawn when the theme has none
        {"chevron.left", {"go-previous-symbolic", ""}},  // drawn when the theme has none
        {"chevron.right", {"go-next-symbolic", ""}},
        {"arrow.right", {"go-next-symbolic", "\u2192"}},
        {"arrow.clockwise.circle", {"view-refresh-symbolic", "\u21BB"}},
        {"xmark.circle.fill", {"edit-clear-symbolic", "\u2297"}},
        {"app", {"application-x-executable-symbolic", "\u25A2"}},
        {"app.badge.checkmark", {"object-select-symbolic", "\u2713"}},
        {"brain.head.profile", {"dialog-information-symbolic", "\u2726"}},
        {"character.textbox", {"insert-text-symbolic", "T"}},
        {"book.closed", {"accessories-dictionary-symbolic", "\u2261"}},
        {"gearshape", {"preferences-system-symbolic", "\u2699"}},
    };
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

// Recolours a monochrome image, keeping its alpha.
QPixmap tinted(QPixmap pixmap, const QColor& color) {
    QPainter painter(&pixmap);
    // SourceIn keeps the fill colour only as far as the existing pixel is opaque: a
    // half-transparent edge pixel becomes the new colour at half opacity, and an empty one stays
    // empty.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

QPixmap glyphPixmap(const QString& glyph, int size, const QColor& color, qreal ratio) {
    // Size 11 at ratio 2 allocates 22 by 22 real pixels. Once the ratio is set on the pixmap the
    // painter still counts from 0 to 11, so the drawing code needs no scaling of its own.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, so it must be cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font;
    font.setPixelSize(size);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph);
    return pixmap;
}

// A bin with its lid: no glyph of the common fonts reads as "delete"
// rather than "close" beside a save button.
QPixmap trashPixmap(int size, const QColor& color, qreal ratio) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // A tenth of the size, but at least 1.2 so that small icons stay legible: size 11 would give
    // 1.1 and gets 1.2, size 20 gets 2.0.
    QPen pen(color, qMax<qreal>(1.2, s / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawLine(QPointF(s * 0.15, s * 0.25), QPointF(s * 0.85, s * 0.25));  // lid
    painter.drawPolyline(QPolygonF({QPointF(s * 0.38, s * 0.25), QPointF(s * 0.38, s * 0.12),
                                    QPointF(s * 0.62, s * 0.12), QPointF(s * 0.62, s * 0.25)}));  // handle
    painter.drawPolygon(QPolygonF({QPointF(s * 0.24, s * 0.32), QPointF(s * 0.76, s * 0.32),
                                   QPointF(s * 0.70, s * 0.90), QPointF(s * 0.30, s * 0.90)}));  // body
    painter.drawLine(QPointF(s * 0.43, s * 0.45), QPointF(s * 0.43, s * 0.77));
    painter.drawLine(QPointF(s * 0.57, s * 0.45), QPointF(s * 0.57, s * 0.77));
    return pixmap;
}

// The angle quotes of the common fonts are a third of the icon's size; a
// drawn chevron fills it like the other symbols.
QPixmap chevronPixmap(bool left, int size, const QColor& color, qreal ratio) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    painter.setPen(QPen(color, qMax<qreal>(1.5, s / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The two directions mirror each other around the middle. At size 20 the left chevron has its
    // tip at 6.4 and its ends at 12.8; the right one has them at 13.6 and 7.2.
    const qreal tip = left ? s * 0.32 : s * 0.68;
    const qreal back = left ? s * 0.64 : s * 0.36;
    painter.drawPolyline(QPolygonF({QPointF(back, s * 0.15), QPointF(tip, s * 0.5), QPointF(back, s * 0.85)}));
    return pixmap;
}

} // namespace

QPixmap SymbolIcon::pixmap(const QString& symbolName, int size, const QColor& color, qreal ratio) {
    const SymbolSource* source = sourceFor(symbolName);
    if (source) {
        QIcon themed = QIcon::fromTheme(QString::fromLatin1(source->themeName));
        if (!themed.isNull()) {
            QPixmap pm = themed.pixmap(QSize(size, size), ratio);
            // A theme can know the icon and still deliver an empty pixmap; the fallbacks below
            // then apply as if the icon were absent.
            if (!pm.isNull()) return tinted(pm, color);
        }
    }
    // These names have an empty glyph in the table, so they must be caught before the glyph
    // fallback, which would return a blank image for them.
    if (symbolName == QLatin1String("trash")) return trashPixmap(size, color, ratio);
    if (symbolName == QLatin1String("chevron.left") || symbolName == QLatin1String("chevron.right"))
        return chevronPixmap(symbolName == QLatin1String("chevron.left"), size, color, ratio);
    // A name outside the table skips the theme and ends here as a hollow square, so the caller
    // still gets an image of the requested size.
    return glyphPixmap(source ? QString::fromUtf8(source->glyph) : QStringLiteral("\u25A2"), size, color, ratio);
}

QIcon SymbolIcon::icon(const QString& symbolName, int size, const QColor& color) {
    // Holds the symbol at ratios 1 and 2, so that Qt can pick the sharper image on a high-density
    // screen.
    QIcon icon;
    icon.addPixmap(pixmap(symbolName, size, color, 1.0));
    icon.addPixmap(pixmap(symbolName, size, color, 2.0));
    return icon;
}

} // namespace vextil
