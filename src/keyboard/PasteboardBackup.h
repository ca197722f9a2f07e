#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/Pasteboard.h"

namespace vextil {

// One clipboard item as saved: its types in their order and the data of each
// type that could be read.
using PasteboardItemData = PasteboardItem;

// The clipboard as it was before a synthetic copy.
struct PasteboardBackup {
    std::vector<PasteboardItemData> itemsData;
    std::optional<std::string> fallbackString;
    // A password manager marked the contents as secret or transient: nothing
    // of it is kept, and it is never written back.
    bool isConcealed = false;

    bool isEmpty() const { return itemsData.empty() && !fallbackString; }
};

} // namespace vextil
