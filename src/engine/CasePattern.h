#pragma once
#include <string>
#include <string_view>

namespace vextil {

// The letter case of a word.
enum class CasePattern { Lowercase, Uppercase, Capitalized, Mixed };

// Tested in order: empty -> Lowercase; equal to its upper case -> Uppercase
// (so digits alone are Uppercase); equal to its lower case -> Lowercase;
// first character upper and the rest lower -> Capitalized; else Mixed.
CasePattern casePattern(std::string_view word);

// The converted word with the characters upper-cased whose counterpart at the
// same position in the source is upper case; the rest unchanged.
std::string copyCase(std::string_view source, std::string_view converted);

} // namespace vextil
