#pragma once
#include <string>
#include <string_view>
#include <vector>

// Text utilities. Text is UTF-8 everywhere; a "character" is a user-perceived
// character (an extended grapheme cluster). Latin and Cyrillic text takes a
// fast path (one code point is one character); everything else goes to ICU.
namespace vextil::text {

// Code points
std::u32string toUtf32(std::string_view utf8);       // invalid bytes become U+FFFD
std::string toUtf8(std::u32string_view utf32);
void appendUtf8(std::string& out, char32_t cp);
bool isValidUtf8(std::string_view utf8);
// The first code point of s (U+FFFD when s is empty or starts badly).
char32_t firstCodePoint(std::string_view s);

// Characters (grapheme clusters)
std::vector<std::string> characters(std::string_view s);
size_t characterCount(std::string_view s);
// The first / last `count` characters.
std::string prefix(std::string_view s, size_t count);
std::string suffix(std::string_view s, size_t count);

// Normalisation and case (full mappings, root locale)
std::string nfc(std::string_view s);
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);
// First letter upper-cased, the rest unchanged (title case of the first character).
std::string capitalizeFirst(std::string_view s);

// Unicode properties of a code point
bool isLetter(char32_t cp);      // Alphabetic
bool isUppercase(char32_t cp);   // Uppercase
bool isLowercase(char32_t cp);   // Lowercase
bool isWhitespace(char32_t cp);  // White_Space
bool isDigit(char32_t cp);       // Nd

// Properties of text: every character's first code point has the property.
bool isAllLetters(std::string_view s);   // false for empty text
bool hasUppercase(std::string_view s);
bool hasLowercase(std::string_view s);

// White_Space trimmed at both ends.
std::string trim(std::string_view s);
// Only spaces and tabs trimmed at both ends (line breaks and other white space
// stay); a view into s.
std::string_view trimSpacesAndTabs(std::string_view s);
// Lines split on LF, CRLF or CR; a final line break gives no empty last line.
std::vector<std::string> splitLines(std::string_view s);
// s without a leading UTF-8 byte-order mark.
std::string_view stripBOM(std::string_view s);

} // namespace vextil::text
