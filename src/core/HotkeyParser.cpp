/*
 * Lower-cases the text once, splits it at the plus signs and looks the trimmed parts up as
 * modifiers or key names. One unknown part makes the whole text fail; there is no partial result.
 */
#include "core/HotkeyParser.h"

#include <string>
#include <vector>

#include "core/KeyCodeMapper.h"
#include "core/Text.h"

namespace vextil {
namespace {

std::vector<std::string_view> splitAtPlus(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Runs one step past the end to close the last part. An empty text thus yields one empty part,
    // and the list is never empty.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '+') {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

} // namespace

std::optional<ModifierKey> HotkeyParser::modifierNamed(std::string_view name) {
    if (auto key = modifierKeyFromRawValue(name)) return key;
    if (name == "alt") return ModifierKey::Option;
    if (name == "cmd") return ModifierKey::Command;
    if (name == "ctrl") return ModifierKey::Control;
    return std::nullopt;
}

std::optional<ParsedHotkey> HotkeyParser::parse(std::string_view text) {
    const std::string lowered = text::toLower(text);
    // The parts are views into lowered, which must outlive them.
    const auto parts = splitAtPlus(lowered);
    const auto& codes = KeyCodeMapper::keyCodesByName();

    if (parts.size() == 1) {
        std::string_view only = text::trimSpacesAndTabs(parts[0]);
        if (auto modifier = modifierNamed(only))
            return ParsedHotkey{flagMask(*modifier), std::nullopt, true, *modifier};
        auto it = codes.find(std::string(only));
        // An empty part ends here too, since no key has an empty name.
        if (it == codes.end()) return std::nullopt;
        return ParsedHotkey{0, it->second, false, std::nullopt};
    }

    uint64_t flags = 0;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto modifier = modifierNamed(text::trimSpacesAndTabs(parts[i]));
        if (!modifier) return std::nullopt;
        // Repeats merge: "ctrl+control+a" gives flags 0x40000 with key code 0.
        flags |= flagMask(*modifier);
    }
    auto it = codes.find(std::string(text::trimSpacesAndTabs(parts.back())));
    if (it == codes.end()) return std::nullopt;
    return ParsedHotkey{flags, it->second, false, std::nullopt};
}

} // namespace vextil
