#pragma once
#include <string>

#include "model/KeyValueStoreProtocol.h"

namespace vextil {

// The update feed: the beta channel's address while "betaChannelEnabled" is
// on, else the stable one; read at every check, so a change needs no restart.
// There is no update framework on Linux: the program comes from the
// distribution's packages, and a check only says where updates come from.
class UpdateFeedDelegate {
public:
    static constexpr const char* stableFeedURL = "https://updates.vextil.app/linux/stable/appcast.xml";
    static constexpr const char* betaFeedURL = "https://updates.vextil.app/linux/beta/appcast.xml";

    explicit UpdateFeedDelegate(const KeyValueStoreProtocol& defaults) : defaults_(defaults) {}

    std::string feedURLString() const;

    // The check of the menu and of the general pane: says, without blocking,
    // that the program is updated with the system's packages.
    static constexpr const char* unavailableTitle = "Проверка обновлений";
    static constexpr const char* unavailableText =
        "Обновления Vextil для Linux устанавливаются через менеджер пакетов вашей системы.";
    static void checkForUpdates();

private:
    const KeyValueStoreProtocol& defaults_;
};

} // namespace vextil
