#pragma once
#include <optional>

#include <QIcon>
#include <QPalette>

#include "platform/ApplicationCatalog.h"

namespace vextil {

// An application's icon from its desktop entry (theme name or file), or the
// generic "app" symbol when there is none.
class ApplicationIcon {
public:
    static QIcon forEntry(const std::optional<ApplicationCatalog::Entry>& entry, const QPalette& palette);
    // Whether the entry names an icon that can be drawn.
    static bool hasOwnIcon(const std::optional<ApplicationCatalog::Entry>& entry);
};

} // namespace vextil
