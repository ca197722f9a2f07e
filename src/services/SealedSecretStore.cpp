/*
 * Keeps each secret as a sealed box in the settings, under a key derived from its name. The
 * sealing key is fetched for each operation that needs it and wiped after use. The settings are
 * read or changed during the call itself; only the report is posted to the main thread.
 */
#include "services/SealedSecretStore.h"

#include <openssl/crypto.h>

namespace vextil {

SealedSecretStore::SealedSecretStore(KeyValueStoreProtocol& settings, Scheduler& scheduler, KeySource key)
    : settings_(settings), scheduler_(scheduler), key_(std::move(key)), alive_(std::make_shared<bool>(true)) {}

SealedSecretStore::~SealedSecretStore() { *alive_ = false; }

// If the store is destroyed before the posted report runs, the report is dropped and the caller's
// callback is not called.
void SealedSecretStore::later(std::function<void()> report) {
    std::weak_ptr<bool> alive = alive_;
    scheduler_.postMain([alive, report = std::move(report)] {
        if (!alive.expired()) report();
    });
}

void SealedSecretStore::lookup(const std::string& name, LookupDone done) {
    Lookup result;
    auto box = settings_.data(settingsKey(name));
    // Answered before the key is asked for, so a missing secret is NotFound even when no key can
    // be had.
    if (!box) {
        result.outcome = Outcome::NotFound;
    } else if (auto key = key_()) {
        auto secret = TokenSeal::open(*key, *box);
        OPENSSL_cleanse(key->data(), key->size());
        // A box the key does not open holds nothing anyone can use.
        if (!secret) settings_.removeObject(settingsKey(name));
        result = secret ? Lookup{Outcome::Found, std::move(*secret)} : Lookup{Outcome::NotFound, {}};
    } else {
        // The box stays, so a later lookup can open it once the key is available.
        result.outcome = Outcome::Unavailable;
    }
    later([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
}

void SealedSecretStore::store(const std::string& name, const std::string&, const std::string& secret, Done done) {
    std::optional<Bytes> box;
    if (auto key = key_()) {
        box = TokenSeal::seal(*key, secret);
        OPENSSL_cleanse(key->data(), key->size());
    }
    // A seal that fails leaves what was stored before.
    if (box) settings_.set(settingsKey(name), SettingValue(std::move(*box)));
    // False when there was no key or sealing failed.
    later([done = std::move(done), stored = box.has_value()] { done(stored); });
}

void SealedSecretStore::remove(const std::string& name, Done done) {
    settings_.removeObject(settingsKey(name));
    // True even if nothing was stored under the name.
    later([done = std::move(done)] { done(true); });
}

} // namespace vextil
