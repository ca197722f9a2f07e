/*
 * Holds the excluded programs in memory and mirrors them to one value of the settings store.
 * Loading replaces the whole state without writing. The editing methods alter the list and end in
 * changed(), which tells the handler and then saves. Stored data that did not decode travels
 * along, so that a save does not drop it.
 */
#include "keyboard/ExclusionStore.h"

#include <algorithm>

#include "model/RecordListCodec.h"

#include <utility>

namespace vextil {

ExclusionStore::ExclusionStore(KeyValueStoreProtocol& defaults, bool autoSave)
    : defaults_(defaults), autoSave_(autoSave) {}

void ExclusionStore::load() {
    std::vector<ExcludedProgram> loaded;
    std::vector<nlohmann::json> unreadable;
    std::optional<Bytes> unreadableList;
    // A missing or empty value leaves the locals empty, so loading it clears the list.
    if (auto bytes = defaults_.data(storageKey); bytes && !bytes->empty()) {
        auto decoded = decodeRecordList<ExcludedProgram>(*bytes);
        loaded = std::move(decoded.records);
        unreadable = std::move(decoded.rejected);
        if (!decoded.isList) unreadableList = std::move(*bytes);
    }
    programs_ = std::move(loaded);
    unreadable_ = std::move(unreadable);
    unreadableList_ = std::move(unreadableList);
    if (changeHandler_) changeHandler_();
}

void ExclusionStore::save() {
    // Bytes that were no list go to a key of their own before the next line overwrites them; the
    // exchange makes this happen once per load.
    if (auto kept = std::exchange(unreadableList_, std::nullopt)) defaults_.set(unreadableListKey(storageKey), *kept);
    defaults_.set(storageKey, encodeRecordList(programs_, unreadable_));
}

void ExclusionStore::setPrograms(std::vector<ExcludedProgram> programs) {
    programs_ = std::move(programs);
    changed();
}

bool ExclusionStore::add(ExcludedProgram program) {
    bool listed = std::any_of(programs_.begin(), programs_.end(), [&](const ExcludedProgram& p) {
        return p.bundleIdentifier == program.bundleIdentifier;
    });
    if (listed) return false;
    programs_.push_back(std::move(program));
    changed();
    return true;
}

void ExclusionStore::remove(const std::set<size_t>& offsets) {
    // Highest offset first, so an erase does not shift those still to come: {0, 2} erases 2, then
    // 0. Offsets past the end are skipped.
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it)
        if (*it < programs_.size()) programs_.erase(programs_.begin() + static_cast<ptrdiff_t>(*it));
    changed();
}

// Saved whatever autoSave says: an unsaved exclusion would be lost.
void ExclusionStore::changed() {
    if (changeHandler_) changeHandler_();
    save();
}

} // namespace vextil
