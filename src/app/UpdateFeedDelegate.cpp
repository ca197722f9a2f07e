#include "app/UpdateFeedDelegate.h"

#include <QMessageBox>

#include "model/SettingsKeys.h"

namespace vextil {

std::string UpdateFeedDelegate::feedURLString() const {
    return defaults_.boolean(SettingsKeys::betaChannelEnabled) ? betaFeedURL : stableFeedURL;
}

void UpdateFeedDelegate::checkForUpdates() {
    auto* box = new QMessageBox(QMessageBox::Information, unavailableTitle, unavailableText, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

} // namespace vextil
