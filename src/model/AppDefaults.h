#pragma once
#include <filesystem>
#include <functional>
#include <memory>

#include "model/KeyValueStoreProtocol.h"

namespace vextil {

class NotificationCenter;

// Hands out the process's settings store and registers the defaults at start-up.
class AppDefaults {
public:
    AppDefaults() = delete;

    // Defaults that the readers and the settings window's bindings share.
    static constexpr const char* defaultCaseSwitchHotkey = "shift+control+z";
    static constexpr const char* defaultLayoutSwitchHotkey = "option";
    static constexpr const char* defaultTranslationHotkey = "shift+control+t";

    // Opens the shared store in configDir (settings.json), posting its changes on
    // center. Called once at start-up, before anything reads a setting.
    static void openShared(const std::filesystem::path& configDir, NotificationCenter& center);
    // Installs another store as the shared one (tests, other wiring).
    static void installShared(std::shared_ptr<KeyValueStoreProtocol> store);
    // The shared store; a fatal stop when start-up has not opened it.
    static KeyValueStoreProtocol& shared();

    // Seeds the stored symbol pairs when none are stored; supplied by the
    // symbol-replacement store, which owns the default pairs.
    using SeedSymbolReplacements = std::function<void(KeyValueStoreProtocol&)>;

    // The start-up registration: writes true under the two main switches when
    // they are absent, registers the three feature switches as true (not
    // persisted), then runs the symbol seeding when one is given.
    static void registerDefaults(KeyValueStoreProtocol& store, const SeedSymbolReplacements& seed = {});
};

} // namespace vextil
