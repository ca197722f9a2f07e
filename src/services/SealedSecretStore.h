#pragma once
#include <functional>
#include <memory>
#include <optional>

#include "core/Scheduler.h"
#include "model/KeyValueStoreProtocol.h"
#include "platform/SecretStore.h"
#include "services/TokenSeal.h"

namespace vextil {

// Secrets sealed (TokenSeal) in the settings, under the name followed by
// ".sealed", with a key kept elsewhere: the store for desktops without a
// Secret Service. Without a key it is unavailable.
class SealedSecretStore final : public SecretStore {
public:
    using KeySource = std::function<std::optional<TokenSeal::Key>()>;
    static constexpr const char* keySuffix = ".sealed";

    SealedSecretStore(KeyValueStoreProtocol& settings, Scheduler& scheduler, KeySource key);
    ~SealedSecretStore() override;
    SealedSecretStore(const SealedSecretStore&) = delete;
    SealedSecretStore& operator=(const SealedSecretStore&) = delete;

    void lookup(const std::string& name, LookupDone done) override;
    void store(const std::string& name, const std::string& label, const std::string& secret, Done done) override;
    void remove(const std::string& name, Done done) override;

    static std::string settingsKey(const std::string& name) { return name + keySuffix; }

private:
    void later(std::function<void()> report);

    KeyValueStoreProtocol& settings_;
    Scheduler& scheduler_;
    KeySource key_;
    std::shared_ptr<bool> alive_;
};

} // namespace vextil
