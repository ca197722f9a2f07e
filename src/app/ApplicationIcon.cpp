/*
 * Turns an optional catalog entry into a drawable icon, with a tinted "app" symbol as the
 * fallback. Both public methods resolve the entry through ownIcon, which gives a null icon for a
 * missing entry, an empty name or an absolute path without a file.
 */
#include "app/ApplicationIcon.h"

#include <QDir>
#include <QFileInfo>

#include "app/SettingsColors.h"
#include "app/SymbolIcon.h"

namespace vextil {
namespace {

QIcon ownIcon(const std::optional<ApplicationCatalog::Entry>& entry) {
    if (!entry || entry->iconName.empty()) return {};
    QString name = QString::fromStdString(entry->iconName);
    if (QDir::isAbsolutePath(name)) return QFileInfo(name).isFile() ? QIcon(name) : QIcon();
    return QIcon::fromTheme(name);
}

} // namespace

QIcon ApplicationIcon::forEntry(const std::optional<ApplicationCatalog::Entry>& entry, const QPalette& palette) {
    QIcon icon = ownIcon(entry);
    if (!icon.isNull() && !icon.availableSizes().isEmpty()) return icon;
    // An icon may list no sizes and still draw, so a trial pixmap decides.
    if (!icon.isNull() && !icon.pixmap(24).isNull()) return icon;
    return SymbolIcon::icon(QStringLiteral("app"), 20, SettingsColors::secondary(palette));
}

bool ApplicationIcon::hasOwnIcon(const std::optional<ApplicationCatalog::Entry>& entry) {
    QIcon icon = ownIcon(entry);
    return !icon.isNull() && !icon.pixmap(24).isNull();
}

} // namespace vextil
