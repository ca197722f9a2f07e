/*
 * Shows a warning that blocks the program's other windows yet returns at once; the returned
 * pointer is valid only until the box is closed, which deletes it.
 */
#include "app/PermissionAlert.h"

#include <QMessageBox>

namespace vextil {

QMessageBox* PermissionAlert::show(const QString& message, const QString& informativeText) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Vextil"), message, QMessageBox::Ok);
    box->setInformativeText(informativeText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    return box;
}

} // namespace vextil
