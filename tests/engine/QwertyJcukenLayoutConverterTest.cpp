#include <gtest/gtest.h>

#include "engine/CasePattern.h"
#include "engine/QwertyJcukenLayoutConverter.h"

namespace vextil {
namespace {

class ConverterTest : public ::testing::Test {
protected:
    QwertyJcukenLayoutConverter converter;
};

TEST_F(ConverterTest, ConvertsWordsKeepingTheirCase) {
    struct Case {
        const char* text;
        bool fromRussian;
        const char* expected;
    } cases[] = {
        {"ghbdtn", false, "привет"},
        {"Ghbdtn", false, "Привет"},
        {"GHBDTN", false, "ПРИВЕТ"},
        {"gHbDtN", false, "пРиВеТ"},
        {"руддщ", true, "hello"},
        {"Руддщ", true, "Hello"},
        {"Ж", true, ":"},
        {"Ё", true, "~"},
        {"Б", true, "<"},
        {"Х", true, "{"},
        {"ЖЭ", true, ";'"},
        {"12345", false, "12345"},
        {"'nj", false, "это"},
        {"ghbdtn, vbh!", false, "приветб мир!"},
        {"f/b", false, "а/и"},
        {"", false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(converter.convert(c.text, c.fromRussian), c.expected) << c.text;
}

TEST_F(ConverterTest, ChoosesDirectionFromTheText) {
    EXPECT_EQ(converter.convert("ghbdtn"), "привет");
    EXPECT_EQ(converter.convert("руддщ"), "hello");
    EXPECT_TRUE(converter.isRussianText(""));
    EXPECT_FALSE(converter.isRussianText("1"));
    EXPECT_TRUE(converter.isRussianText("№"));
    EXPECT_TRUE(converter.isRussianText("abвгд"));
    EXPECT_FALSE(converter.isRussianText("abcвг"));
    EXPECT_TRUE(converter.isRussianText("ab/вг"));  // tie counts as Russian
}

TEST_F(ConverterTest, ConvertsTypedSymbolsByKey) {
    using L = KeyboardLayout;
    auto symbols = [](std::initializer_list<LayoutSymbol> list) { return std::vector<LayoutSymbol>(list); };
    EXPECT_EQ(converter.convert(symbols({{"g", L::EnUS, false}, {"h", L::EnUS, false}, {"b", L::EnUS, false},
                                         {"d", L::EnUS, false}, {"t", L::EnUS, false}, {"n", L::EnUS, false}})),
              "привет");
    EXPECT_EQ(converter.convert(symbols({{"G", L::EnUS, true}, {"h", L::EnUS, false}})), "Пр");
    // Shifted punctuation keeps its key: Shift+{ is Х, Shift+Ж is a colon.
    EXPECT_EQ(converter.convert(symbols({{"{", L::EnUS, true}})), "Х");
    EXPECT_EQ(converter.convert(symbols({{"Ж", L::RuRU, true}})), ":");
    EXPECT_EQ(converter.convert(symbols({{"Х", L::RuRU, true}})), "{");
    EXPECT_EQ(converter.convert(symbols({{"Б", L::RuRU, true}})), "<");
    EXPECT_EQ(converter.convert(symbols({{"&", L::EnUS, true}})), ".");
    EXPECT_EQ(converter.convert(symbols({{"ж", L::RuRU, false}})), ";");
    // Caps Lock gives an upper-case letter recorded as shifted.
    EXPECT_EQ(converter.convert(symbols({{"П", L::RuRU, true}, {"Р", L::RuRU, true}})), "GH");
    // Mixed layouts convert each symbol from its own layout.
    EXPECT_EQ(converter.convert(symbols({{"ghb", L::EnUS, false}, {"в", L::RuRU, false}})), "пd");
    EXPECT_EQ(converter.convert(symbols({{"/", L::EnUS, false}})), "/");
}

TEST_F(ConverterTest, GivesTheCharacterOfAKeyCode) {
    struct Case {
        uint16_t code;
        bool russian, shift, caps;
        const char* expected;
    } cases[] = {
        {0, false, false, false, "a"},  {0, true, false, false, "ф"},  {0, false, true, false, "A"},
        {0, false, false, true, "A"},   {0, true, true, false, "Ф"},   {0, true, false, true, "Ф"},
        {0, false, true, true, "a"},    {0, true, true, true, "ф"},    {18, false, true, false, "!"},
        {18, true, true, false, "!"},   {20, false, true, false, "#"}, {20, true, true, false, "№"},
        {33, false, true, false, "{"},  {33, true, true, false, "Х"},  {33, false, true, true, "{"},
        {33, true, true, true, "Х"},    {41, true, false, false, "ж"}, {41, true, true, false, "Ж"},
        {44, true, false, false, "/"},  {44, true, true, false, "/"},  {44, false, true, false, "?"},
        {50, true, false, false, "ё"},  {50, false, true, false, "~"}, {49, false, false, false, "space"},
        {49, false, true, false, "SPACE"}, {49, false, true, true, "space"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(converter.character(c.code, c.russian, c.shift, c.caps), c.expected)
            << c.code << " ru=" << c.russian << " shift=" << c.shift << " caps=" << c.caps;
    EXPECT_EQ(converter.character(200, false, false, false), std::nullopt);
    EXPECT_EQ(converter.character(200, true, false, false), std::nullopt);
}

TEST_F(ConverterTest, KeyCodeTableCarriesJcukenLetters) {
    const auto& table = converter.keycodeToJcuken();
    EXPECT_EQ(table.size(), 100u);
    EXPECT_EQ(table.at(12), "й");
    EXPECT_EQ(table.at(30), "ъ");
    EXPECT_EQ(table.at(47), "ю");
    EXPECT_EQ(table.at(27), "-");
    EXPECT_EQ(table.at(42), "\\");
    EXPECT_EQ(table.at(36), "return");
}

TEST_F(ConverterTest, TellsShiftedAndLayoutCharacters) {
    EXPECT_TRUE(converter.wasShifted("?", KeyboardLayout::EnUS));
    EXPECT_FALSE(converter.wasShifted("?", KeyboardLayout::RuRU));
    EXPECT_TRUE(converter.wasShifted("№", KeyboardLayout::RuRU));
    EXPECT_FALSE(converter.wasShifted("№", KeyboardLayout::EnUS));
    EXPECT_TRUE(converter.wasShifted("Ж", KeyboardLayout::EnUS));
    EXPECT_TRUE(converter.wasShifted("Ж", KeyboardLayout::RuRU));
    EXPECT_FALSE(converter.wasShifted("ж", KeyboardLayout::RuRU));
    EXPECT_FALSE(converter.wasShifted("1", KeyboardLayout::EnUS));

    EXPECT_FALSE(converter.isLayoutCharacter(" "));
    EXPECT_FALSE(converter.isLayoutCharacter("\n"));
    EXPECT_FALSE(converter.isLayoutCharacter("\u2028"));
    EXPECT_FALSE(converter.isLayoutCharacter("/"));
    EXPECT_TRUE(converter.isLayoutCharacter("№"));
    EXPECT_TRUE(converter.isLayoutCharacter("é"));
    EXPECT_TRUE(converter.isLayoutCharacter("ы"));
    EXPECT_TRUE(converter.isLayoutCharacter(";"));
}

TEST(CasePatternTest, ClassifiesInOrder) {
    struct Case {
        const char* word;
        CasePattern pattern;
    } cases[] = {{"", CasePattern::Lowercase},      {"abc", CasePattern::Lowercase},
                 {"ABC", CasePattern::Uppercase},   {"A", CasePattern::Uppercase},
                 {"123", CasePattern::Uppercase},   {"Abc", CasePattern::Capitalized},
                 {"Ёжик", CasePattern::Capitalized}, {"aBc", CasePattern::Mixed},
                 {"ABc", CasePattern::Mixed}};
    for (const auto& c : cases) EXPECT_EQ(casePattern(c.word), c.pattern) << c.word;
}

TEST(CasePatternTest, CopyCaseFollowsSourcePositions) {
    EXPECT_EQ(copyCase("gHbDtN", "привет"), "пРиВеТ");
    EXPECT_EQ(copyCase("aB", "abcd"), "aBcd");
    EXPECT_EQ(copyCase("ABCD", "ab"), "AB");
    EXPECT_EQ(copyCase("Ab", ""), "");
}

} // namespace
} // namespace vextil
