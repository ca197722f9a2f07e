/*
 * Checks the parsing of hotkey texts into modifier flags and a key code, and the modifier names
 * and masks the parsing builds on. A result is either a key with optional modifiers or one
 * modifier alone; everything else gives nullopt.
 */
#include <gtest/gtest.h>

#include "core/HotkeyParser.h"
#include "core/ModifierKey.h"

namespace vextil {
namespace {

TEST(HotkeyParserTest, ParsesModifiersAndKey) {
    struct Case {
        const char* text;
        uint64_t flags;
        uint16_t key;
    } cases[] = {
        {"shift+control+t", 0x60000, 17},
        {"SHIFT+CONTROL+T", 0x60000, 17},
        {" shift + control + t ", 0x60000, 17},
        {"\tshift\t+control+t", 0x60000, 17},
        {"ctrl+alt+cmd+shift+f12", 0x1E0000, 111},
        {"shift+shift+a", 0x20000, 0},
        {"option+enter", 0x80000, 36},
        {"command+return", 0x100000, 36},
        {"control+esc", 0x40000, 53},
        {"control+escape", 0x40000, 53},
    };
    // Flags are combined by OR: shift 0x20000 and control 0x40000 make 0x60000, and a repeated
    // shift still gives 0x20000. Case, spaces and tabs around the parts do not matter.
    for (const auto& c : cases) {
        auto parsed = HotkeyParser::parse(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->flags, c.flags) << c.text;
        EXPECT_EQ(parsed->keyCode, c.key) << c.text;
        EXPECT_FALSE(parsed->isSingleModifier) << c.text;
        EXPECT_EQ(parsed->modifierType, std::nullopt) << c.text;
    }
}

TEST(HotkeyParserTest, ParsesLoneModifiersAndBareKeys) {
    auto alt = HotkeyParser::parse("alt");
    ASSERT_TRUE(alt);
    // A lone modifier has no key code and names its modifier instead.
    EXPECT_EQ(*alt, (ParsedHotkey{0x80000, std::nullopt, true, ModifierKey::Option}));
    auto shift = HotkeyParser::parse(" Shift ");
    ASSERT_TRUE(shift);
    EXPECT_EQ(*shift, (ParsedHotkey{0x20000, std::nullopt, true, ModifierKey::Shift}));
    EXPECT_EQ(HotkeyParser::parse("cmd")->modifierType, ModifierKey::Command);
    EXPECT_EQ(HotkeyParser::parse("ctrl")->modifierType, ModifierKey::Control);
    auto bare = HotkeyParser::parse("a");
    ASSERT_TRUE(bare);
    // Key code 0 is a real key, "a", so a missing key has to be nullopt and not zero.
    EXPECT_EQ(*bare, (ParsedHotkey{0, uint16_t{0}, false, std::nullopt}));
}

TEST(HotkeyParserTest, RejectsMalformedTexts) {
    // Two modifiers without a key are refused although one alone is accepted. Empty parts and
    // unknown names fail too, and a line break is not trimmed as a tab is.
    for (const char* text : {"", "+", "shift+", "+t", "shift+control", "super+t", "shift++t", "hyper",
                             "shift+control+tt", "shift\n+t"})
        EXPECT_EQ(HotkeyParser::parse(text), std::nullopt) << '"' << text << '"';
}

TEST(HotkeyParserTest, ModifierRawValuesAreExactAndMasksMatchEventFlags) {
    EXPECT_EQ(modifierKeyFromRawValue("option"), ModifierKey::Option);
    // The parser accepts the alias "alt", but raw values are matched exactly, including case.
    EXPECT_EQ(modifierKeyFromRawValue("alt"), std::nullopt);
    EXPECT_EQ(modifierKeyFromRawValue("Shift"), std::nullopt);
    EXPECT_EQ(flagMask(ModifierKey::Option), 0x80000u);
    EXPECT_EQ(flagMask(ModifierKey::Command), 0x100000u);
    EXPECT_EQ(flagMask(ModifierKey::Control), 0x40000u);
    EXPECT_EQ(flagMask(ModifierKey::Shift), 0x20000u);
    EXPECT_EQ(rawValue(ModifierKey::Command), "command");
}

} // namespace
} // namespace vextil
