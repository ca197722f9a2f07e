/*
 * Checks how stored hotkey texts are turned into the labels shown to the user. Aliases, letter
 * case and spacing are levelled out, and modifiers come out as Ctrl, Alt, Shift, Super whatever
 * their stored order.
 */
#include <gtest/gtest.h>

#include "core/HotkeyDisplayText.h"

namespace vextil {
namespace {

TEST(HotkeyDisplayText, NamesModifiersAsLinuxDesktopsDoInTheirFixedOrder) {
    struct Case {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"", ""},
        {"shift+control+t", "Ctrl+Shift+T"},
        {"Control+Shift+Z", "Ctrl+Shift+Z"},
        {"option", "Alt"},
        {"Option", "Alt"},
        {"command", "Super"},
        {"cmd+alt+shift+ctrl+f12", "Ctrl+Alt+Shift+Super+F12"},
        {"Option+Command+Return", "Alt+Super+Return"},
        {"ctrl+enter", "Ctrl+Return"},
        {" Control + s ", "Ctrl+S"},
        {"F5", "F5"},
        {"numpad1", "Numpad1"},
    };
    // For example, "cmd+alt+shift+ctrl+f12" has its modifiers reordered and its key capitalised,
    // giving "Ctrl+Alt+Shift+Super+F12". An empty text stays empty.
    for (const auto& c : cases) EXPECT_EQ(HotkeyDisplayText::of(c.stored), c.shown) << c.stored;
}

TEST(HotkeyDisplayText, NoMacGlyphsOrMacWordsEvenForTextsTheParserRefuses) {
    EXPECT_EQ(HotkeyDisplayText::of("Control+Shift"), "Ctrl+Shift");
    // An unknown key name is not discarded: it is shown with its first letter capitalised after
    // the translated modifier.
    EXPECT_EQ(HotkeyDisplayText::of("option+bogus"), "Alt+Bogus");
    for (const char* stored : {"Control+Option+Shift+Command+A", "Command+Option", "Option", "Cmd+K"}) {
        const std::string shown = HotkeyDisplayText::of(stored);
        for (const char* mac : {"\u2303", "\u2325", "\u21E7", "\u2318", "Option", "Command", "Cmd", "Control"})
            EXPECT_EQ(shown.find(mac), std::string::npos) << stored << " -> " << shown;
    }
}

TEST(HotkeyDisplayText, ModifierSetsInTheFixedOrder) {
    // The set is listed out of order on purpose; the output must not follow it.
    EXPECT_EQ(HotkeyDisplayText::modifiers({ModifierKey::Command, ModifierKey::Shift, ModifierKey::Option,
                                            ModifierKey::Control}),
              "Ctrl+Alt+Shift+Super");
    EXPECT_EQ(HotkeyDisplayText::modifiers({}), "");
}

} // namespace
} // namespace vextil
