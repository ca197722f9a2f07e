#pragma once
#include <QString>

namespace vextil {

// What an empty list shows in place of its rows.
struct EmptyStateConfig {
    QString systemImage;
    QString title;
    QString description;
};

} // namespace vextil
