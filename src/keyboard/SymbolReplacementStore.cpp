/*
 * Keeps the editable list of symbol pairs in memory and writes it back to the settings store,
 * rebuilding and posting the trigger index with each save. Edits change the list first and then go
 * through one common step, which tells the change handler and either saves at once or restarts a
 * delayed save. Stored data that could not be decoded is held beside the list from load to save,
 * so that a save does not lose it. Destruction flushes a delayed save, because the scheduled task
 * refers to the store.
 */
#include "keyboard/SymbolReplacementStore.h"

#include <algorithm>

#include "core/NotificationCenter.h"
#include "model/RecordListCodec.h"

#include <utility>

namespace vextil {
namespace {

// The parsed id is dereferenced without a check, so each id literal passed here must be a
// well-formed UUID.
SymbolReplacement pair(const char* id, const char* symbol, const char* replacement) {
    return SymbolReplacement(*Uuid::parse(id), symbol, replacement);
}

} // namespace

// Built on the first call and shared from then on. The ids must stay fixed, since a missing
// default is recognised by its id and not by its text.
const std::vector<SymbolReplacement>& SymbolReplacementStore::defaultReplacements() {
    static const std::vector<SymbolReplacement> defaults = {
        pair("E8F9A1B2-3C4D-5E6F-7890-1A2B3C4D5E6F", ">> -> =>", "\u2192"),
        pair("F9A1B2C3-4D5E-6F78-9012-3A4B5C6D7E8F", "<< <- <=", "\u2190"),
        pair("A1B2C3D4-5E6F-7890-1234-5A6B7C8D9E0F", ".^", "\u2022"),
        pair("B2C3D4E5-6F78-9012-3456-7A8B9C0D1E2F", "\u0440- \u0420-", "\u20BD"),
        pair("C3D4E5F6-7890-1234-5678-9A0B1C2D3E4F", "0^", "\u00B0"),
        pair("D4E5F6A7-8901-2345-6789-0B1C2D3E4F5A", "2^", "\u00B2"),
        pair("E5F6A7B8-9012-3456-7890-1C2D3E4F5A6B", "3^", "\u00B3"),
        pair("F6A7B8C9-0123-4567-8901-2D3E4F5A6B7C", "\u0437\u0437 pp",
             "\u0417\u0434\u0440\u0430\u0432\u0441\u0442\u0432\u0443\u0439\u0442\u0435, |!"),
    };
    return defaults;
}

const std::set<Uuid>& SymbolReplacementStore::defaultReplacementIDs() {
    static const std::set<Uuid> ids = [] {
        std::set<Uuid> out;
        for (const auto& p : defaultReplacements()) out.insert(p.id);
        return out;
    }();
    return ids;
}

SymbolReplacementStore::SymbolReplacementStore(KeyValueStoreProtocol& defaults, NotificationCenter& center,
                                               Scheduler& scheduler, bool skipDefaultSeeding,
                                               Seconds debounceInterval)
    : defaults_(defaults), center_(center), scheduler_(scheduler), debounceInterval_(debounceInterval) {
    // Runs before the seeding test, so a store that already holds something shows its own pairs.
    // When seeding does happen, the list is replaced and saved, which also rebuilds the index made
    // here.
    load();
    // Only a store that never held pairs is seeded: a list the user emptied,
    // or one that cannot be read, stays as it is.
    if (!skipDefaultSeeding && !defaults_.object(storageKey)) {
        replacements_ = defaultReplacements();
        save();
    }
}

SymbolReplacementStore::~SymbolReplacementStore() { flushPendingSave(); }

void SymbolReplacementStore::load() {
    std::vector<SymbolReplacement> loaded;
    // Leftovers of an earlier load are dropped first, otherwise the next save would write them
    // back beside the newly loaded records.
    unreadable_.clear();
    unreadableList_.reset();
    if (auto bytes = defaults_.data(storageKey)) {
        // The readable records are kept; nothing is written back until the
        // user changes the list, and then the unreadable ones go back as they were.
        auto decoded = decodeRecordList<SymbolReplacement>(*bytes);
        loaded = std::move(decoded.records);
        unreadable_ = std::move(decoded.rejected);
        // Bytes that are no list are kept whole, because a save overwrites the storage key. Empty
        // bytes hold nothing worth keeping and are left out.
        if (!decoded.isList && !bytes->empty()) unreadableList_ = std::move(*bytes);
    }
    replacements_ = std::move(loaded);
    rebuildTriggerIndex();
}

void SymbolReplacementStore::save() { save(replacements_); }

void SymbolReplacementStore::save(const std::vector<SymbolReplacement>& replacements) {
    // Must come before the post at the end, which sends triggerIndex_. It is built from the list
    // passed in, which need not be replacements_.
    rebuildTriggerIndex(replacements);
    // The exchange empties the member, so the unreadable bytes are copied to their own key once,
    // by the first save after the load, and before the main key is overwritten.
    if (auto kept = std::exchange(unreadableList_, std::nullopt)) defaults_.set(unreadableListKey(storageKey), *kept);
    defaults_.set(storageKey, encodeRecordList(replacements, unreadable_));
    postSymbolMappings(center_, triggerIndex_);
}

void SymbolReplacementStore::rebuildTriggerIndex() { rebuildTriggerIndex(replacements_); }

void SymbolReplacementStore::rebuildTriggerIndex(const std::vector<SymbolReplacement>& replacements) {
    triggerIndex_ = buildSymbolMappings(replacements);
}

// The new list is visible through replacements() at once, while the stored list and the trigger
// index follow when the save runs.
void SymbolReplacementStore::setReplacements(std::vector<SymbolReplacement> replacements) {
    replacements_ = std::move(replacements);
    changed(false);
}

void SymbolReplacementStore::flushPendingSave() {
    // With no delayed save there is nothing to write, so a flush without a waiting edit neither
    // stores nor announces anything.
    if (!pendingSave_) return;
    pendingSave_->cancel();
    pendingSave_.reset();
    save();
}

// A direct edit waits for the debounce; the named edits save at once, which
// also covers any direct edit still waiting.
void SymbolReplacementStore::changed(bool saveNow) {
    // Runs before any save, so a handler sees the new list but still the trigger index of the last
    // save.
    if (changeHandler_) changeHandler_();
    if (saveNow || debounceInterval_ <= Seconds(0)) {
        // A delayed save is dropped because the one below writes the whole current list, including
        // those earlier edits.
        if (pendingSave_) pendingSave_->cancel();
        pendingSave_.reset();
        save();
        return;
    }
    // Each direct edit restarts the wait. With the default of 0.3 seconds, edits at 0 and 0.2
    // seconds lead to one save at about 0.5.
    if (pendingSave_) pendingSave_->cancel();
    // The store cancels this task before it goes away, so `this` is alive here.
    pendingSave_ = scheduler_.postMainAfter(debounceInterval_, [this] {
        // Cleared before saving, so that a later flush does not take the finished task for a
        // waiting one.
        pendingSave_.reset();
        save();
    });
}

void SymbolReplacementStore::add(SymbolReplacement replacement) {
    replacements_.push_back(std::move(replacement));
    changed(true);
}

bool SymbolReplacementStore::update(const SymbolReplacement& replacement) {
    auto it = std::find(replacements_.begin(), replacements_.end(), replacement);
    // Returns before the common change step, so neither the handler nor the settings store hears
    // of a failed update.
    if (it == replacements_.end()) return false;
    *it = replacement;
    changed(true);
    return true;
}

bool SymbolReplacementStore::remove(const Uuid& id) {
    auto it = std::find_if(replacements_.begin(), replacements_.end(),
                           [&](const SymbolReplacement& p) { return p.id == id; });
    if (it == replacements_.end()) return false;
    replacements_.erase(it);
    changed(true);
    return true;
}

void SymbolReplacementStore::remove(const std::set<size_t>& offsets) {
    // Goes from the highest offset down, because erasing shifts the later elements. For offsets 1
    // and 3, erasing 3 first leaves element 1 in place. Offsets past the end are skipped, but the
    // list is saved and announced even when nothing was removed.
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it)
        if (*it < replacements_.size()) replacements_.erase(replacements_.begin() + static_cast<ptrdiff_t>(*it));
    changed(true);
}

std::vector<SymbolReplacement> SymbolReplacementStore::missingDefaultReplacements() const {
    std::vector<SymbolReplacement> missing;
    for (const auto& p : defaultReplacements())
        if (std::find(replacements_.begin(), replacements_.end(), p) == replacements_.end()) missing.push_back(p);
    return missing;
}

size_t SymbolReplacementStore::restoreMissingDefaults() {
    auto missing = missingDefaultReplacements();
    if (missing.empty()) return 0;
    // Missing defaults go to the end, so the order of the user's pairs is kept. When a trigger
    // occurs in both, the restored default wins, since the index takes the last pair.
    replacements_.insert(replacements_.end(), missing.begin(), missing.end());
    changed(true);
    return missing.size();
}

} // namespace vextil
