#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/Clock.h"

namespace vextil {

// One clipboard item: every type it offers, in its own order, and the bytes of
// each type that could be read (a type without data stays in `types`).
struct PasteboardItem {
    std::vector<std::string> types;
    std::map<std::string, std::string> data;
    bool operator==(const PasteboardItem&) const = default;
};

// The desktop's general clipboard. Main thread only; every callback is
// delivered on the main thread.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Grows by one at every change of the clipboard's owner or contents,
    // our own writes included. Cheap: no round trip.
    virtual int64_t changeCount() const = 0;

    // Every item with every type. May wait, bounded, on the owning client.
    virtual std::vector<PasteboardItem> items() = 0;
    // The plain-text contents as UTF-8, when there are any.
    virtual std::optional<std::string> string() = 0;

    // Empties the clipboard (we become its owner, offering nothing).
    virtual void clearContents() = 0;
    // Replaces the contents with these items; we stay the owner and serve
    // them until someone else takes the clipboard. False when refused.
    virtual bool writeItems(const std::vector<PasteboardItem>& items) = 0;
    // Replaces the contents with plain text.
    virtual bool setString(const std::string& text) = 0;

    // Calls done(true) once changeCount() exceeds `countBefore` (the owner
    // changed after a synthetic copy), done(false) after `timeout`.
    virtual void waitForChange(int64_t countBefore, Seconds timeout, std::function<void(bool changed)> done) = 0;
    // After our own write and a synthetic paste: calls done(true) once a
    // client has fetched our data (at once when one already did since our
    // write), done(false) after `timeout`. Restoring the old contents before
    // then would let the paste receive them.
    virtual void waitForFetch(Seconds timeout, std::function<void(bool fetched)> done) = 0;

    // The plain-text type names this backend uses (the first is the preferred).
    virtual std::vector<std::string> plainTextTypes() const = 0;
};

} // namespace vextil
