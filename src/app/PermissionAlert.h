#pragma once
#include <QString>

class QMessageBox;

namespace vextil {

// The warning that the keyboard permission was lost: modal to the whole
// program, so it is seen before anything else of it is used again. Shown
// without a nested event loop (the hub calls it from its notification
// handler); it deletes itself when dismissed.
class PermissionAlert {
public:
    PermissionAlert() = delete;
    static QMessageBox* show(const QString& message, const QString& informativeText);
};

} // namespace vextil
