#pragma once
#include <cstdint>
#include <string_view>

#include "keyboard/PasteboardBackup.h"

namespace vextil {

class Pasteboard;

// Saves the user's clipboard before a synthetic copy and writes it back
// afterwards. Keeps no state between calls.
class PasteboardManager {
public:
    explicit PasteboardManager(Pasteboard& pasteboard) : pasteboard_(pasteboard) {}

    PasteboardBackup backup();

    // Writes the backup back, but only while the clipboard still holds what we
    // (or our synthetic copy) put there: when its change count is still
    // `expectedChangeCount`. Anything copied since is left alone, and
    // concealed contents are never written back. True when written.
    bool restore(const PasteboardBackup& backup, int64_t expectedChangeCount);

    // Replaces the contents with plain text; the change count after the write
    // (what a later restore expects), or none when the write was refused.
    std::optional<int64_t> writeString(const std::string& text);

    int64_t changeCount() const;
    Pasteboard& pasteboard() { return pasteboard_; }

    // The types with which password managers mark secrets.
    static bool isConcealedType(std::string_view type);

private:
    void writeBack(const PasteboardBackup& backup);
    Pasteboard& pasteboard_;
};

} // namespace vextil
