/*
 * Holds the process-wide settings store behind a mutex and writes the start-up defaults. The store
 * has to be opened or installed before the first access, which otherwise aborts the process.
 */
#include "model/AppDefaults.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "model/JsonKeyValueStore.h"
#include "model/SettingsKeys.h"

namespace vextil {
namespace {

// Guards the pointer only. Calls on the store itself are made after the lock is released.
std::mutex sharedMutex;
std::shared_ptr<KeyValueStoreProtocol> sharedStore;

} // namespace

void AppDefaults::openShared(const std::filesystem::path& configDir, NotificationCenter& center) {
    installShared(std::make_shared<JsonKeyValueStore>(configDir, &center));
}

void AppDefaults::installShared(std::shared_ptr<KeyValueStoreProtocol> store) {
    std::lock_guard lock(sharedMutex);
    // References handed out earlier do not keep the old store alive, so install another one only
    // when nobody still uses them.
    sharedStore = std::move(store);
}

KeyValueStoreProtocol& AppDefaults::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedStore) {
        std::fputs("AppDefaults::shared() used before the settings store was opened\n", stderr);
        std::abort();
    }
    return *sharedStore;
}

// Presence is tested, not the value, so a stored false is kept. Seeding comes last, when the
// switches are already in place.
void AppDefaults::registerDefaults(KeyValueStoreProtocol& store, const SeedSymbolReplacements& seed) {
    // Written, not only registered, so that the choice survives a later change of defaults.
    if (!store.object(SettingsKeys::autoReplacementEnabled)) store.set(SettingsKeys::autoReplacementEnabled, true);
    if (!store.object(SettingsKeys::listContinuationEnabled)) store.set(SettingsKeys::listContinuationEnabled, true);
    store.registerDefaults({
        {SettingsKeys::autoReplacementEnabled, true},
        {SettingsKeys::listContinuationEnabled, true},
        {SettingsKeys::translationEnabled, true},
    });
    if (seed) seed(store);
}

} // namespace vextil
