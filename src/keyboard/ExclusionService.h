#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/NotificationCenter.h"
#include "keyboard/ExclusionServiceProtocol.h"
#include "model/ExcludedProgram.h"
#include "model/KeyValueStoreProtocol.h"
#include "platform/Workspace.h"

namespace vextil {

// The keyboard side of the excluded programs, owned by the layout-switch
// hotkey handler: its own copy of the stored list, reloaded when the stored
// value changes or another application becomes frontmost.
class ExclusionService final : public ExclusionServiceProtocol {
public:
    // What an application without an identifier is recorded as.
    static constexpr const char* unknownApplication = "unknown";

    // settingsCenter is where the settings store announces its changes.
    ExclusionService(KeyValueStoreProtocol& defaults, NotificationCenter& settingsCenter, Workspace& workspace);
    ExclusionService(const ExclusionService&) = delete;
    ExclusionService& operator=(const ExclusionService&) = delete;

    // An enabled listed program with exactly this identifier (the first
    // listed decides); false for an empty identifier.
    bool isExcluded(const std::string& bundleIdentifier) const override;
    void updateCurrentApp(const std::string& bundleIdentifier) override;
    std::string currentAppBundleID() const override;
    bool isCurrentAppExcluded() const;
    std::vector<ExcludedProgram> excludedPrograms() const;

    void loadExcludedPrograms();
    // The settings store changed: reload only when "excludedPrograms" did.
    void handleDefaultsChange();
    void applicationDidActivate();

private:
    std::string frontmostBundleID() const;
    void loadLocked();
    std::optional<bool> enabledEntryLocked(const std::string& bundleIdentifier) const;

    KeyValueStoreProtocol& defaults_;
    Workspace& workspace_;
    // Settings changes may be announced on another thread.
    mutable std::mutex mutex_;
    std::vector<ExcludedProgram> excludedPrograms_;
    std::string currentAppBundleID_;
    bool isCurrentAppExcluded_ = false;
    std::optional<Bytes> lastLoadedData_;
    ObserverToken userDefaultsObserver_;
    ObserverToken activationObserver_;
};

} // namespace vextil
