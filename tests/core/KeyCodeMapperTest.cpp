/*
 * Checks the table between key codes and key names in both directions, and the names made from it
 * for display. The sizes are fixed here, so adding or removing a key means updating these counts.
 */
#include <gtest/gtest.h>

#include "core/KeyCodeMapper.h"

namespace vextil {
namespace {

TEST(KeyCodeMapperTest, TableHoldsHundredLowerCaseNamesWithFortySevenSingleCharacters) {
    const auto& names = KeyCodeMapper::keyNames();
    ASSERT_EQ(names.size(), 100u);
    size_t single = 0;
    for (const auto& [code, name] : names) {
        // Adds one for each name a single byte long, as the comparison converts to 0 or 1.
        single += name.size() == 1;
        for (char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
    }
    EXPECT_EQ(single, 47u);
}

TEST(KeyCodeMapperTest, InverseHoldsEveryNameAndTheTwoAliases) {
    const auto& codes = KeyCodeMapper::keyCodesByName();
    // 100 table names plus the aliases "enter" and "esc" make 102; two codes sharing a name would
    // lower the count.
    EXPECT_EQ(codes.size(), 102u);
    for (const auto& [code, name] : KeyCodeMapper::keyNames()) EXPECT_EQ(codes.at(name), code) << name;
}

TEST(KeyCodeMapperTest, LooksUpNamesAndCodes) {
    struct Case {
        const char* name;
        uint16_t code;
    } cases[] = {{"a", 0},       {"s", 1},      {"t", 17},      {"0", 29},   {"`", 50},
                 {"/", 44},      {"\\", 42},    {"'", 39},      {"space", 49}, {"return", 36},
                 {"enter", 36},  {"escape", 53}, {"esc", 53},   {"f12", 111}, {"f17", 64},
                 {"pagedown", 121}, {"numpad8", 91}, {"numpadequals", 81}, {"RETURN", 36}, {"F5", 96}};
    // Names are looked up without regard to case: "RETURN" and "return" both give 36.
    for (const auto& c : cases) EXPECT_EQ(KeyCodeMapper::keyCode(c.name), c.code) << c.name;
    EXPECT_EQ(KeyCodeMapper::keyCode("hyper"), std::nullopt);
    EXPECT_EQ(KeyCodeMapper::keyCode(""), std::nullopt);
    EXPECT_EQ(KeyCodeMapper::name(36), "return");
    EXPECT_EQ(KeyCodeMapper::name(200), std::nullopt);
}

TEST(KeyCodeMapperTest, DisplayNameUpperCasesTheFirstCharacter) {
    EXPECT_EQ(KeyCodeMapper::displayName(36), "Return");
    EXPECT_EQ(KeyCodeMapper::displayName(49), "Space");
    EXPECT_EQ(KeyCodeMapper::displayName(96), "F5");
    EXPECT_EQ(KeyCodeMapper::displayName(0), "A");
    // A character without an upper-case form is returned unchanged, while an unknown code gives
    // nullopt.
    EXPECT_EQ(KeyCodeMapper::displayName(41), ";");
    EXPECT_EQ(KeyCodeMapper::displayName(200), std::nullopt);
}

} // namespace
} // namespace vextil
