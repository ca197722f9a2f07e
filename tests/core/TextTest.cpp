/*
 * Checks the Unicode text helpers: counting, normalising, case mapping, trimming, splitting and
 * UTF-8 conversion. Many inputs are written as escaped bytes so that their exact encoding, such as
 * a letter followed by a combining mark, is fixed in the source.
 */
#include <gtest/gtest.h>

#include "core/Text.h"

using namespace vextil;

struct CountCase {
    const char* text;
    size_t characters;
};

TEST(Text, CountsUserPerceivedCharacters) {
    const CountCase cases[] = {
        {"", 0},
        {"hello", 5},
        {"привет", 6},
        {"Ёлка", 4},
        {"e\xCC\x81te", 3},           // e + combining acute counts once
        {"\xD0\xB5\xCC\x88", 1},      // Cyrillic е + combining diaeresis
        {"a\r\nb", 3},                // CRLF is one character
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", 2},  // thumbs up with skin tone, then "!"
    };
    // Expected values count what a reader sees, not bytes or code points: "привет" is 12 bytes but
    // 6 characters.
    for (const auto& c : cases) EXPECT_EQ(text::characterCount(c.text), c.characters) << c.text;
}

TEST(Text, NormalisesToNfc) {
    EXPECT_EQ(text::nfc("e\xCC\x81"), "\xC3\xA9");
    EXPECT_EQ(text::nfc("\xD0\x95\xCC\x88"), "Ё");  // Е + diaeresis composes to Ё
    EXPECT_EQ(text::nfc("plain"), "plain");
}

TEST(Text, FullCaseMappingInRootLocale) {
    // Full mapping may change the length, as one ß becomes two letters.
    EXPECT_EQ(text::toUpper("straße"), "STRASSE");
    EXPECT_EQ(text::toLower("ЁЛКА"), "ёлка");
    EXPECT_EQ(text::toUpper("ёлка"), "ЁЛКА");
    EXPECT_EQ(text::toLower("İ"), "i\xCC\x87");  // not Turkish rules
    EXPECT_EQ(text::capitalizeFirst("ёж"), "Ёж");
}

TEST(Text, LetterAndCaseProperties) {
    EXPECT_TRUE(text::isAllLetters("Ёжик"));
    EXPECT_TRUE(text::isAllLetters("e\xCC\x81t\xC3\xA9"));
    EXPECT_FALSE(text::isAllLetters("ab1"));
    // An empty text has no letters and counts as false, not as trivially true.
    EXPECT_FALSE(text::isAllLetters(""));
    EXPECT_TRUE(text::isUppercase(U'Ё'));
    EXPECT_FALSE(text::isUppercase(U'ß'));
    EXPECT_TRUE(text::isWhitespace(U'\u00A0'));
    EXPECT_TRUE(text::isWhitespace(U'\u3000'));
}

TEST(Text, TrimsSplitsAndStripsBom) {
    EXPECT_EQ(text::trim("\u00A0 слово\t\r\n"), "слово");
    EXPECT_EQ(text::trim("   "), "");
    // CRLF, LF and a lone CR each end a line. The final line end adds no empty entry, but an empty
    // line in the middle is kept.
    EXPECT_EQ(text::splitLines("a\r\nb\nc\rd\n"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(text::splitLines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(text::stripBOM("\xEF\xBB\xBFword"), "word");
    EXPECT_EQ(text::stripBOM("word"), "word");
}

TEST(Text, TrimSpacesAndTabsKeepsLineBreaksAndOtherWhiteSpace) {
    EXPECT_EQ(text::trimSpacesAndTabs(" \tслово \t"), "слово");
    // The no-break space and the line feed stay, whereas trim() removes both.
    EXPECT_EQ(text::trimSpacesAndTabs("\u00A0слово\n"), "\u00A0слово\n");
    EXPECT_EQ(text::trimSpacesAndTabs(" a b "), "a b");
    EXPECT_EQ(text::trimSpacesAndTabs(" \t "), "");
}

TEST(Text, PrefixAndSuffixCountCharacters) {
    EXPECT_EQ(text::prefix("привет", 3), "при");
    // The text has three characters, the first made of two code points; the cut must not separate
    // the accent from its letter.
    EXPECT_EQ(text::suffix("e\xCC\x81te", 2), "te");
    // Asking for more characters than exist returns the whole text.
    EXPECT_EQ(text::suffix("ab", 5), "ab");
}

TEST(Text, Utf8RoundTripAndValidation) {
    // Contains characters of one, two, three and four bytes, so the round trip covers every UTF-8
    // length.
    std::string s = "aЖ€\xF0\x9F\x98\x80";
    EXPECT_EQ(text::toUtf8(text::toUtf32(s)), s);
    EXPECT_TRUE(text::isValidUtf8(s));
    // The lead byte of a two-byte sequence with nothing after it.
    EXPECT_FALSE(text::isValidUtf8("\xC3"));
    EXPECT_FALSE(text::isValidUtf8("\xED\xA0\x80"));  // surrogate
}
