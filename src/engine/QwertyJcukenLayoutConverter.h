#pragma once
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/CasePattern.h"
#include "engine/LayoutConverter.h"

namespace vextil {

// Converts between US QWERTY and Russian JCUKEN by key position, keeping the
// letter case; the keys give what the desktop's "us" and "ru" layouts give. Immutable after construction and safe from any thread; build
// one per user and keep it (construction builds a few hash tables).
class QwertyJcukenLayoutConverter final : public LayoutConverter {
public:
    QwertyJcukenLayoutConverter();

    std::string convert(const std::vector<LayoutSymbol>& symbols) const override;
    std::string convert(std::string_view text) const override;
    std::optional<std::string> character(uint16_t keyCode, bool isRussian, bool shift,
                                         bool capsLock) const override;
    bool isLayoutCharacter(std::string_view character) const override;
    bool wasShifted(std::string_view character, KeyboardLayout layout) const override;

    // JCUKEN hits >= QWERTY hits (a tie and the empty text count as Russian).
    bool isRussianText(std::string_view text) const;
    // Towards the other layout of the given source; runs of letters keep case.
    std::string convert(std::string_view text, bool fromRussian) const;
    // One run of letters.
    std::string convertWord(std::string_view word, bool fromRussian) const;

    // Single code point lookups (absent when the character has no pair).
    std::optional<char32_t> toRussian(char32_t c) const;
    std::optional<char32_t> toEnglish(char32_t c) const;

    const std::unordered_map<uint16_t, std::string>& keycodeToJcuken() const { return keycodeToJcuken_; }

private:
    std::string mapLowered(std::string_view lowered, bool fromRussian) const;
    // The cased conversion with each capital whose key gives punctuation with
    // Shift in the other layout turned into that punctuation.
    std::string keepShiftedKeys(std::string_view word, std::string cased, bool fromRussian) const;

    std::unordered_map<char32_t, char32_t> enToRu_;
    std::unordered_map<char32_t, char32_t> ruToEn_;
    std::unordered_set<char32_t> enShiftedChars_;
    std::unordered_set<char32_t> ruShiftedChars_;
    std::unordered_map<uint16_t, std::string> keycodeToJcuken_;
};

} // namespace vextil
