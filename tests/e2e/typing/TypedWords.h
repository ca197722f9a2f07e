#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vextil::e2e {

// A key by its virtual key code, with Shift held around it or not.
struct KeyStroke {
    int64_t keyCode = 0;
    bool shift = false;
};

// A word as a user types it: the keys that give it in its own layout,
// whichever layout is current when they are pressed. A Space follows it.
struct TypedWord {
    std::vector<KeyStroke> keys;
    bool russian = false;
};

class CorrectorReference;

// Words of the shipped sentence corpora (bench/data) in runs of one to four
// words of one language, the languages taking turns: the first word of a run
// meets the layout of the run before, so about one word in three is typed in
// the wrong layout, short words included. `count` 0: every word. Characters
// no key of the word's layout gives are left out.
std::vector<TypedWord> corpusWords(const CorrectorReference& keys, const std::filesystem::path& dataDir,
                                   size_t count, size_t firstWord = 0);

// Words compared one by one; a merged, split, lost or doubled word counts as
// mangled, with a few examples (expected, shown).
struct WordComparison {
    size_t words = 0;
    size_t mangled = 0;
    std::vector<std::pair<std::string, std::string>> examples;
};
WordComparison compareWords(const std::string& expected, const std::string& shown, size_t maxExamples = 12);

} // namespace vextil::e2e
