/*
 * Checks the conversion between the QWERTY and Russian layouts through its three entries: whole
 * text, recorded symbols with a layout and Shift flag, and bare key codes. In all of them a
 * character stands for a key, so marks such as the semicolon change with the layout just as
 * letters do. The two character tables are also checked to be inverses of each other. The last
 * tests cover two free functions that classify the case of a word and copy it onto another.
 */
#include <gtest/gtest.h>

#include "engine/CasePattern.h"
#include "engine/QwertyJcukenLayoutConverter.h"

namespace vextil {
namespace {

class ConverterTest : public ::testing::Test {
protected:
    QwertyJcukenLayoutConverter converter;
};

// The flag names the source layout, true for Russian. A comma typed on QWERTY is the key of б, so
// "ghbdtn, vbh!" becomes "приветб мир!" with no guess that punctuation was meant. Digits and the
// exclamation mark are the same in both layouts and pass through unchanged.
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
        {"", false, ""},
        // Punctuation on the keys of ru(winkeys): the "/" key is the full stop
        // and with Shift the comma, Shift+7 is "?", Shift+\\ is "/".
        {"nj?", false, "то,"},
        {"ghbdtn&", false, "привет?"},
        {"f/b", false, "а.и"},
        {"@#$%^&*()", false, "\"№;%:?*()"},
        {"\\|_+!", false, "\\/_+!"},
        {"то,", true, "nj?"},
        {"привет?", true, "ghbdtn&"},
        {"Да. Нет;", true, "Lf/ Ytn$"},
        {"\"№;%:?*()", true, "@#$%^&*()"},
        {"\\/", true, "\\|"},
        {"Ю", true, ">"},  // the capital of the full-stop key of QWERTY
        // A capital that is punctuation in QWERTY came from Shift on its key:
        // Shift+' is the double quote, whatever case the rest has.
        {"ЭЕру", true, "\"The"},
        {"Эеру", true, "\"the"},
        {"эЕру", true, "'The"},
        {"ЭРуддщ", true, "\"Hello"},
        {"шеюЭ", true, "it.\""},
        {"руЖ", true, "he:"},
        {"ХрШЪ", true, "{hI}"},
        {"БиЮ", true, "<b>"},
        {"ЁКу", true, "~Re"},
        {"\"nj", false, "Это"},
        {"<ju", false, "Бог"},
        {":er", false, "Жук"},
        {"{jxe", false, "Хочу"},
        {">u", false, "Юг"},
    };
    for (const auto& c : cases) EXPECT_EQ(converter.convert(c.text, c.fromRussian), c.expected) << c.text;
}

TEST_F(ConverterTest, ChoosesDirectionFromTheText) {
    EXPECT_EQ(converter.convert("ghbdtn"), "привет");
    EXPECT_EQ(converter.convert("руддщ"), "hello");
    // The larger count of characters wins and a tie goes to Russian. Empty text is the tie of zero
    // to zero, while the digit 1 alone is taken as QWERTY.
    EXPECT_TRUE(converter.isRussianText(""));
    EXPECT_FALSE(converter.isRussianText("1"));
    EXPECT_TRUE(converter.isRussianText("№"));
    EXPECT_TRUE(converter.isRussianText("abвгд"));
    EXPECT_FALSE(converter.isRussianText("abcвг"));
    EXPECT_TRUE(converter.isRussianText("abвг"));  // tie counts as Russian
    // The slash raises the Latin side to three against two; without it the text would be the tie
    // above.
    EXPECT_FALSE(converter.isRussianText("ab/вг"));  // "/" is a QWERTY key
    EXPECT_EQ(converter.convert("то,"), "nj?");
    EXPECT_EQ(converter.convert("nj?"), "то,");
}

TEST_F(ConverterTest, RussianTableIsTheInverseOfTheQwertyTable) {
    // The sign № lies outside both ranges walked below, so it is seeded by hand. The ranges cover
    // printable ASCII without the space, and the Cyrillic letters including Ё and ё.
    std::vector<char32_t> candidates{U'№'};
    for (char32_t c = 0x21; c < 0x7F; ++c) candidates.push_back(c);
    for (char32_t c = 0x400; c < 0x460; ++c) candidates.push_back(c);
    int qwertyKeys = 0, jcukenKeys = 0;
    for (char32_t c : candidates) {
        if (auto ru = converter.toRussian(c)) {
            ++qwertyKeys;
            // Going there and back has to return the same character; two QWERTY characters sharing
            // one Russian character would fail here.
            EXPECT_EQ(converter.toEnglish(*ru), c) << uint32_t(c);
        }
        if (auto en = converter.toEnglish(c)) {
            ++jcukenKeys;
            EXPECT_EQ(converter.toRussian(*en), c) << uint32_t(c);
        }
    }
    // Equal counts together with the round trips make the tables one-to-one for these candidates,
    // and the exact number keeps the loop from passing on empty tables.
    EXPECT_EQ(qwertyKeys, 68);
    EXPECT_EQ(jcukenKeys, 68);
}

// The recorded layout settles what a character means: a shifted ? is the slash key on QWERTY and
// gives a comma, but on the Russian layout it is the 7 key and gives &. A symbol holding several
// characters counts by its first, so "ghb" followed by в gives "пd".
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
    EXPECT_EQ(converter.convert(symbols({{"&", L::EnUS, true}})), "?");
    EXPECT_EQ(converter.convert(symbols({{"?", L::EnUS, true}})), ",");
    EXPECT_EQ(converter.convert(symbols({{"n", L::EnUS, false}, {"j", L::EnUS, false}, {"?", L::EnUS, true}})),
              "то,");
    EXPECT_EQ(converter.convert(symbols({{"?", L::RuRU, true}})), "&");
    EXPECT_EQ(converter.convert(symbols({{",", L::RuRU, true}})), "?");
    EXPECT_EQ(converter.convert(symbols({{".", L::RuRU, false}})), "/");
    EXPECT_EQ(converter.convert(symbols({{";", L::RuRU, true}})), "$");
    EXPECT_EQ(converter.convert(symbols({{"ж", L::RuRU, false}})), ";");
    // Caps Lock gives an upper-case letter recorded as shifted.
    EXPECT_EQ(converter.convert(symbols({{"П", L::RuRU, true}, {"Р", L::RuRU, true}})), "GH");
    // Mixed layouts convert each symbol from its own layout.
    EXPECT_EQ(converter.convert(symbols({{"ghb", L::EnUS, false}, {"в", L::RuRU, false}})), "пd");
    EXPECT_EQ(converter.convert(symbols({{"/", L::EnUS, false}})), ".");
}

// Caps Lock inverts Shift for letters such as a and ф but leaves digits and marks alone: key 26 is
// still 7 and key 44 still a full stop. Key 33 keeps its shifted value with both on, in either
// layout. The case rule reaches named keys too, so Shift turns "space" into "SPACE".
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
        {44, true, false, false, "."},  {44, true, true, false, ","},  {44, false, true, false, "?"},
        {44, true, false, true, "."},   {42, true, false, false, "\\"}, {42, true, true, false, "/"},
        {42, false, true, false, "|"},  {19, true, true, false, "\""}, {21, true, true, false, ";"},
        {23, true, true, false, "%"},   {22, true, true, false, ":"},  {26, true, true, false, "?"},
        {26, false, true, false, "&"},  {26, true, false, true, "7"},  {28, true, true, false, "*"},
        {25, true, true, false, "("},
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
    // Holds what a key gives on the Russian layout without Shift, plus names for keys such as
    // return. Keys 42 and 44 therefore match what the character lookup above returns for them
    // unshifted.
    const auto& table = converter.keycodeToJcuken();
    EXPECT_EQ(table.size(), 100u);
    EXPECT_EQ(table.at(12), "й");
    EXPECT_EQ(table.at(30), "ъ");
    EXPECT_EQ(table.at(47), "ю");
    EXPECT_EQ(table.at(27), "-");
    EXPECT_EQ(table.at(42), "\\");
    EXPECT_EQ(table.at(44), ".");
    EXPECT_EQ(table.at(36), "return");
}

// The answer depends on the layout because a mark may sit on different keys: the comma has its own
// key on QWERTY but needs Shift with the slash key in Russian. A character the layout cannot type,
// such as № on QWERTY, counts as not shifted.
TEST_F(ConverterTest, TellsShiftedAndLayoutCharacters) {
    struct Case {
        const char* character;
        bool onQwerty, onJcuken;  // needs Shift
    } cases[] = {
        {"?", true, true},  {"№", false, true}, {"Ж", true, true},  {"ж", false, false},
        {"1", false, false}, {",", false, true}, {".", false, false}, {"/", false, true},
        {";", false, true}, {":", true, true},  {"*", true, true},  {"\"", true, true},
        {"|", true, true},  {"\\", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(converter.wasShifted(c.character, KeyboardLayout::EnUS), c.onQwerty) << c.character;
        EXPECT_EQ(converter.wasShifted(c.character, KeyboardLayout::RuRU), c.onJcuken) << c.character;
    }

    EXPECT_FALSE(converter.isLayoutCharacter(" "));
    EXPECT_FALSE(converter.isLayoutCharacter("\n"));
    EXPECT_FALSE(converter.isLayoutCharacter("\u2028"));
    EXPECT_FALSE(converter.isLayoutCharacter("\u20AC"));  // no key gives the euro sign
    EXPECT_TRUE(converter.isLayoutCharacter("/"));
    EXPECT_TRUE(converter.isLayoutCharacter("\\"));
    EXPECT_TRUE(converter.isLayoutCharacter("?"));
    EXPECT_TRUE(converter.isLayoutCharacter("№"));
    EXPECT_TRUE(converter.isLayoutCharacter("é"));
    EXPECT_TRUE(converter.isLayoutCharacter("ы"));
    EXPECT_TRUE(converter.isLayoutCharacter(";"));
}

// The order of the checks decides the overlaps: "A" is both all upper case and capitalised, and
// comes out as Uppercase. Empty text is Lowercase, but "123", also without a letter, is Uppercase.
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

// Case is copied letter by letter, not byte by byte: the H in second place raises the р in second
// place. Where the target is longer its tail keeps its own case, and surplus source letters are
// ignored.
TEST(CasePatternTest, CopyCaseFollowsSourcePositions) {
    EXPECT_EQ(copyCase("gHbDtN", "привет"), "пРиВеТ");
    EXPECT_EQ(copyCase("aB", "abcd"), "aBcd");
    EXPECT_EQ(copyCase("ABCD", "ab"), "AB");
    EXPECT_EQ(copyCase("Ab", ""), "");
}

} // namespace
} // namespace vextil
