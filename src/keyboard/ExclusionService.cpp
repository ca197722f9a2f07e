/*
 * Keeps a decoded copy of the excluded programs and a ready answer for the current application. A
 * settings change or an activation may reload the list, and both then go through updateCurrentApp
 * to refresh that answer. One mutex guards the list, the current id, the answer and the raw bytes
 * last loaded. Methods ending in Locked expect the caller to hold it.
 */
#include "keyboard/ExclusionService.h"

#include "keyboard/ExclusionStore.h"
#include "model/RecordListCodec.h"

namespace vextil {

ExclusionService::ExclusionService(KeyValueStoreProtocol& defaults, NotificationCenter& settingsCenter,
                                   Workspace& workspace)
    : defaults_(defaults), workspace_(workspace) {
    loadExcludedPrograms();
    activationObserver_ = workspace_.notifications().observe(
        Workspace::didActivateApplication, Delivery::MainThread,
        [this](const Notification&) { applicationDidActivate(); });
    userDefaultsObserver_ = settingsCenter.observe(settingsDidChangeNotification, Delivery::MainThread,
                                                   [this](const Notification&) { handleDefaultsChange(); });
    // Comes after the list is loaded, since the answer is looked up in it.
    updateCurrentApp(frontmostBundleID());
}

std::string ExclusionService::frontmostBundleID() const {
    auto app = workspace_.frontmostApplication();
    // The placeholder keeps the recorded id from being empty, which updateCurrentApp would treat
    // as not excluded without a lookup.
    if (!app || app->bundleIdentifier.empty()) return unknownApplication;
    return app->bundleIdentifier;
}

void ExclusionService::loadExcludedPrograms() {
    std::lock_guard lock(mutex_);
    loadLocked();
}

// A list with unreadable records keeps its readable ones.
void ExclusionService::loadLocked() {
    auto bytes = defaults_.data(ExclusionStore::storageKey);
    // Emptied before the check below, so a missing or empty stored value leaves no programs from
    // the previous load.
    excludedPrograms_.clear();
    lastLoadedData_.reset();
    if (!bytes || bytes->empty()) return;
    excludedPrograms_ = decodeRecordList<ExcludedProgram>(*bytes).records;
    // The raw bytes are kept rather than the decoded records, so that handleDefaultsChange can
    // compare without decoding.
    lastLoadedData_ = std::move(bytes);
}

void ExclusionService::handleDefaultsChange() {
    {
        std::lock_guard lock(mutex_);
        auto bytes = defaults_.data(ExclusionStore::storageKey);
        // loadLocked remembers nothing for an empty value, so empty must equal absent here, or
        // each settings change would cause a reload.
        if (bytes && bytes->empty()) bytes.reset();
        if (bytes == lastLoadedData_) return;  // another setting changed
        loadLocked();
    }
    // Outside the block above because updateCurrentApp takes the same mutex, which is not
    // recursive, and would deadlock.
    updateCurrentApp(frontmostBundleID());
}

void ExclusionService::applicationDidActivate() {
    std::string frontmost = frontmostBundleID();
    {
        std::lock_guard lock(mutex_);
        // Activating the application already recorded does not read the store again.
        if (!currentAppBundleID_.empty() && currentAppBundleID_ != frontmost) loadLocked();
    }
    updateCurrentApp(frontmost);
}

// Absent means not listed. The search stops at the first match, so a disabled entry followed by an
// enabled duplicate gives false.
std::optional<bool> ExclusionService::enabledEntryLocked(const std::string& bundleIdentifier) const {
    for (const auto& program : excludedPrograms_)
        if (program.bundleIdentifier == bundleIdentifier) return program.isEnabled;
    return std::nullopt;
}

void ExclusionService::updateCurrentApp(const std::string& bundleIdentifier) {
    std::lock_guard lock(mutex_);
    currentAppBundleID_ = bundleIdentifier;
    // This answer is stored, not computed on reading, so a reload of the list must be followed by
    // this call to take effect on it.
    isCurrentAppExcluded_ = !bundleIdentifier.empty() && enabledEntryLocked(bundleIdentifier).value_or(false);
}

bool ExclusionService::isExcluded(const std::string& bundleIdentifier) const {
    if (bundleIdentifier.empty()) return false;
    std::lock_guard lock(mutex_);
    return enabledEntryLocked(bundleIdentifier).value_or(false);
}

std::string ExclusionService::currentAppBundleID() const {
    std::lock_guard lock(mutex_);
    return currentAppBundleID_;
}

bool ExclusionService::isCurrentAppExcluded() const {
    std::lock_guard lock(mutex_);
    return isCurrentAppExcluded_;
}

std::vector<ExcludedProgram> ExclusionService::excludedPrograms() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, which a later reload cannot change.
    return excludedPrograms_;
}

} // namespace vextil
