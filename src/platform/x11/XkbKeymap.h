#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <X11/XKBlib.h>

namespace vextil {

// The server's XKB keymap as one connection sees it: which characters a key
// gives in a state, and which key and Shift level give a character. Not
// thread-safe; each connection keeps its own.
class XkbKeymap {
public:
    struct Stroke {
        unsigned keycode = 0;
        bool shift = false;
    };

    explicit XkbKeymap(Display* display);
    // Fetches the keymap again (after a mapping change).
    bool reload();

    // What the key types with the given modifiers in the given group (UTF-8).
    std::string characters(unsigned keycode, unsigned mods, int group) const;
    // The key and level that type the code point in the group while the given
    // lock modifiers (Caps Lock, Num Lock) are on.
    std::optional<Stroke> strokeFor(char32_t cp, int group, unsigned lockMods) const;
    // Keycodes that carry no symbols at all, highest first.
    std::vector<unsigned> spareKeycodes() const;
    int groupCount() const;

private:
    struct Free {
        void operator()(XkbDescPtr desc) const { XkbFreeKeyboard(desc, XkbAllComponentsMask, True); }
    };
    using StrokeTable = std::unordered_map<char32_t, Stroke>;
    const StrokeTable& table(int group, unsigned lockMods) const;

    Display* display_;
    std::unique_ptr<XkbDescRec, Free> desc_;
    mutable std::map<std::pair<int, unsigned>, StrokeTable> tables_;
};

} // namespace vextil
