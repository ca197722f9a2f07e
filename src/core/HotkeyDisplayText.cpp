/*
 * Parses the hotkey text and rebuilds it from the resulting flags and key code, which is how
 * aliases and part order become uniform. If the parser refuses the text, or the key code has no
 * name, the text is instead split at the plus signs and renamed part by part.
 */
#include "core/HotkeyDisplayText.h"

#include "core/HotkeyParser.h"
#include "core/KeyCodeMapper.h"
#include "core/Text.h"

namespace vextil {
namespace {

constexpr ModifierKey displayOrder[] = {ModifierKey::Control, ModifierKey::Option, ModifierKey::Shift,
                                        ModifierKey::Command};

std::set<ModifierKey> modifiersIn(uint64_t flags) {
    std::set<ModifierKey> set;
    for (ModifierKey key : allModifierKeys)
        if (flags & flagMask(key)) set.insert(key);
    return set;
}

// Empty parts survive, so "ctrl+" becomes "Ctrl+" and "ctrl+foo" becomes "Ctrl+Foo".
std::string joinedParts(std::string_view hotkey) {
    std::string out;
    size_t start = 0;
    while (true) {
        const size_t plus = hotkey.find('+', start);
        // The last part has no plus after it, so it runs to the end of the text.
        const std::string_view part =
            hotkey.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        const std::string_view trimmed = text::trimSpacesAndTabs(part);
        if (auto modifier = HotkeyParser::modifierNamed(text::toLower(trimmed)))
            out += HotkeyDisplayText::modifierName(*modifier);
        else
            out += text::capitalizeFirst(part);
        if (plus == std::string_view::npos) break;
        out += "+";
        start = plus + 1;
    }
    return out;
}

} // namespace

std::string_view HotkeyDisplayText::modifierName(ModifierKey modifier) {
    switch (modifier) {
    case ModifierKey::Control: return "Ctrl";
    case ModifierKey::Option: return "Alt";
    case ModifierKey::Shift: return "Shift";
    case ModifierKey::Command: return "Super";
    }
    return {};
}

std::string HotkeyDisplayText::modifiers(const std::set<ModifierKey>& modifiers) {
    std::string out;
    for (ModifierKey key : displayOrder) {
        if (!modifiers.count(key)) continue;
        if (!out.empty()) out += "+";
        out += modifierName(key);
    }
    return out;
}

std::string HotkeyDisplayText::of(std::string_view hotkey) {
    if (hotkey.empty()) return {};
    auto parsed = HotkeyParser::parse(hotkey);
    if (!parsed) return joinedParts(hotkey);
    // A lone modifier carries no key code, so it is answered before the key lookup.
    if (parsed->isSingleModifier && parsed->modifierType) return std::string(modifierName(*parsed->modifierType));
    // Flags hold one bit per modifier, so a repeated one shows once: "ctrl+control+t" gives
    // "Ctrl+T".
    std::string out = modifiers(modifiersIn(parsed->flags));
    auto key = parsed->keyCode ? KeyCodeMapper::displayName(*parsed->keyCode) : std::nullopt;
    if (!key) return joinedParts(hotkey);
    if (!out.empty()) out += "+";
    return out + *key;
}

} // namespace vextil
