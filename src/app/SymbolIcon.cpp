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

const SymbolSource* sourceFor(const QString& name) {
    static const std::map<QString, SymbolSource> table = {
        {"plus", {"list-add-symbolic", "+"}},
        {"plus.circle", {"list-add-symbolic", "\u2295"}},
        {"minus.circle.fill", {"list-remove-symbolic", "\u2296"}},
        {"trash", {"user-trash-symbolic", "\u2715"}},
        {"chevron.left", {"go-previous-symbolic", "\u2039"}},
        {"chevron.right", {"go-next-symbolic", "\u203A"}},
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
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

QPixmap glyphPixmap(const QString& glyph, int size, const QColor& color, qreal ratio) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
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

} // namespace

QPixmap SymbolIcon::pixmap(const QString& symbolName, int size, const QColor& color, qreal ratio) {
    const SymbolSource* source = sourceFor(symbolName);
    if (source) {
        QIcon themed = QIcon::fromTheme(QString::fromLatin1(source->themeName));
        if (!themed.isNull()) {
            QPixmap pm = themed.pixmap(QSize(size, size), ratio);
            if (!pm.isNull()) return tinted(pm, color);
        }
    }
    return glyphPixmap(source ? QString::fromUtf8(source->glyph) : QStringLiteral("\u25A2"), size, color, ratio);
}

QIcon SymbolIcon::icon(const QString& symbolName, int size, const QColor& color) {
    QIcon icon;
    icon.addPixmap(pixmap(symbolName, size, color, 1.0));
    icon.addPixmap(pixmap(symbolName, size, color, 2.0));
    return icon;
}

} // namespace vextil
