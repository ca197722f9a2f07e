/*
 * Translates between keys and characters using a client-side copy of the server's keymap. reload
 * fetches the copy and drops the tables derived from it; strokeFor answers from a table that is
 * built on first use for each pair of group and lock modifiers. Nothing here listens for events,
 * so the owner has to call reload after a mapping change. Without a keymap the lookups return
 * empty results.
 */
#include "platform/x11/XkbKeymap.h"

#include "core/Text.h"
#include "platform/x11/X11Keysyms.h"

namespace vextil {

XkbKeymap::XkbKeymap(Display* display) : display_(display) { reload(); }

bool XkbKeymap::reload() {
    tables_.clear();
    XkbDescPtr desc = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask,
                                XkbUseCoreKbd);
    if (!desc) return false;
    // Reached only on success: after a failed fetch the previous keymap stays in use, and its
    // tables are built anew on demand.
    desc_.reset(desc);
    return true;
}

int XkbKeymap::groupCount() const {
    if (!desc_) return 0;
    int groups = 0;
    // Keys can differ in their number of groups, so the largest one counts.
    for (int kc = desc_->min_key_code; kc <= desc_->max_key_code; ++kc)
        groups = std::max(groups, static_cast<int>(XkbKeyNumGroups(desc_.get(), kc)));
    return groups;
}

std::string XkbKeymap::characters(unsigned keycode, unsigned mods, int group) const {
    if (!desc_) return {};
    unsigned consumed = 0;
    KeySym sym = NoSymbol;
    if (!XkbTranslateKeyCode(desc_.get(), static_cast<KeyCode>(keycode), XkbBuildCoreState(mods, group),
                             &consumed, &sym))
        return {};
    char32_t cp = X11Keysyms::codePoint(static_cast<uint32_t>(sym));
    // Control chords type no text.
    if (cp == 0 || (mods & ~consumed & (ControlMask | Mod1Mask | Mod4Mask))) return {};
    std::string out;
    text::appendUtf8(out, cp);
    return out;
}

// The returned reference stays valid while other tables are added, since map nodes do not move,
// but reload invalidates it.
const XkbKeymap::StrokeTable& XkbKeymap::table(int group, unsigned lockMods) const {
    auto [it, fresh] = tables_.try_emplace({group, lockMods});
    if (!fresh || !desc_) return it->second;
    // Higher levels (AltGr) are left to the spare keycodes; Shift is enough for
    // the letters and punctuation of both layouts.
    for (bool shift : {false, true}) {
        unsigned mods = lockMods | (shift ? ShiftMask : 0);
        for (int kc = desc_->min_key_code; kc <= desc_->max_key_code; ++kc) {
            unsigned consumed = 0;
            KeySym sym = NoSymbol;
            if (!XkbTranslateKeyCode(desc_.get(), static_cast<KeyCode>(kc), XkbBuildCoreState(mods, group),
                                     &consumed, &sym) || sym == NoSymbol)
                continue;
            char32_t cp = X11Keysyms::codePoint(static_cast<uint32_t>(sym));
            // The first stroke found is kept. As the pass without Shift runs first and keycodes
            // rise, a character prefers a stroke without Shift, then the lowest keycode.
            if (cp != 0) it->second.try_emplace(cp, Stroke{static_cast<unsigned>(kc), shift});
        }
    }
    return it->second;
}

std::optional<XkbKeymap::Stroke> XkbKeymap::strokeFor(char32_t cp, int group, unsigned lockMods) const {
    const auto& t = table(group, lockMods);
    auto it = t.find(cp);
    if (it == t.end()) return std::nullopt;
    return it->second;
}

std::vector<unsigned> XkbKeymap::spareKeycodes() const {
    std::vector<unsigned> spare;
    if (!desc_) return spare;
    for (int kc = desc_->max_key_code; kc >= desc_->min_key_code; --kc)
        if (XkbKeyNumSyms(desc_.get(), kc) == 0) spare.push_back(static_cast<unsigned>(kc));
    return spare;
}

} // namespace vextil
