#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "model/ExcludedProgram.h"
#include "model/KeyValueStoreProtocol.h"

namespace vextil {

// The excluded programs as the settings window edits them, stored as JSON
// under "excludedPrograms". Every change is saved at once; the keyboard side
// learns of it through the settings store's change notification. Main thread.
class ExclusionStore {
public:
    static constexpr const char* storageKey = "excludedPrograms";

    explicit ExclusionStore(KeyValueStoreProtocol& defaults, bool autoSave = true);

    const std::vector<ExcludedProgram>& programs() const { return programs_; }
    // The pane's binding: the whole list replaced, then saved.
    void setPrograms(std::vector<ExcludedProgram> programs);
    // Told after every change of the list (the pane redraws).
    void setChangeHandler(std::function<void()> handler) { changeHandler_ = std::move(handler); }

    // Reads the stored list. Records that cannot be read are skipped, and
    // nothing is written back: the stored value stays as it is until the
    // user changes the list, and then they are written back after it as
    // they were (a newer version's records, say).
    void load();
    void save();

    // Appends unless a program with the same bundle identifier is listed;
    // false (nothing saved) when it is.
    bool add(ExcludedProgram program);
    void remove(const std::set<size_t>& offsets);

    bool autoSave() const { return autoSave_; }

private:
    void changed();

    KeyValueStoreProtocol& defaults_;
    const bool autoSave_;
    std::vector<ExcludedProgram> programs_;
    std::vector<nlohmann::json> unreadable_; // stored elements that did not decode
    std::optional<Bytes> unreadableList_;    // stored bytes that were no list at all
    std::function<void()> changeHandler_;
};

} // namespace vextil
