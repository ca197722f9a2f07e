#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "core/Clock.h"
#include "core/Scheduler.h"
#include "keyboard/SymbolMappingLoader.h"
#include "model/KeyValueStoreProtocol.h"
#include "model/SymbolReplacement.h"
#include "model/Uuid.h"

namespace vextil {

class NotificationCenter;

// The user's symbol pairs as the settings window edits them: stored as JSON
// under "symbolReplacements", seeded with the default pairs on first use,
// saved after every change, and announced to the keyboard hub as a trigger
// index. Main thread only.
class SymbolReplacementStore {
public:
    static constexpr const char* storageKey = "symbolReplacements";

    // The eight default pairs with their fixed ids, in table order.
    static const std::vector<SymbolReplacement>& defaultReplacements();
    static const std::set<Uuid>& defaultReplacementIDs();

    // Loads the stored list; when nothing at all is stored and seeding is on,
    // stores the default pairs. Direct edits (setReplacements) are saved
    // debounceInterval later, or at once for an interval of 0 or less.
    SymbolReplacementStore(KeyValueStoreProtocol& defaults, NotificationCenter& center, Scheduler& scheduler,
                           bool skipDefaultSeeding = false, Seconds debounceInterval = Seconds(0.3));
    // A direct edit still waiting for its save is saved now.
    ~SymbolReplacementStore();
    SymbolReplacementStore(const SymbolReplacementStore&) = delete;
    SymbolReplacementStore& operator=(const SymbolReplacementStore&) = delete;

    const std::vector<SymbolReplacement>& replacements() const { return replacements_; }
    const SymbolMappings& triggerIndex() const { return triggerIndex_; }

    // An edit of the list as a whole (the pane's text fields): autosaved.
    void setReplacements(std::vector<SymbolReplacement> replacements);
    // Told after every change of the list (the pane redraws).
    void setChangeHandler(std::function<void()> handler) { changeHandler_ = std::move(handler); }

    void load();
    // Stores the list (the current one when none is given) and announces its index.
    void save();
    void save(const std::vector<SymbolReplacement>& replacements);
    void rebuildTriggerIndex();
    void rebuildTriggerIndex(const std::vector<SymbolReplacement>& replacements);
    // Saves a direct edit that is still waiting for its debounce (the window closes).
    void flushPendingSave();

    // Edits that save at once.
    void add(SymbolReplacement replacement);
    // Replaces the first pair with the same id; false (nothing saved) when none.
    bool update(const SymbolReplacement& replacement);
    // Removes the first pair with the id; false (nothing saved) when none.
    bool remove(const Uuid& id);
    void remove(const std::set<size_t>& offsets);

    // Default pairs whose ids are not in the list, in the defaults' order.
    std::vector<SymbolReplacement> missingDefaultReplacements() const;
    // Appends them; saves when there was one; answers how many.
    size_t restoreMissingDefaults();

private:
    void changed(bool saveNow);

    KeyValueStoreProtocol& defaults_;
    NotificationCenter& center_;
    Scheduler& scheduler_;
    Seconds debounceInterval_;
    std::vector<SymbolReplacement> replacements_;
    // Stored elements that did not decode: written back after the pairs.
    std::vector<nlohmann::json> unreadable_;
    std::optional<Bytes> unreadableList_;  // stored bytes that were no list at all
    SymbolMappings triggerIndex_;
    std::function<void()> changeHandler_;
    TaskHandlePtr pendingSave_;
};

} // namespace vextil
