/*
 * Picks the words a typing test enters and measures how far the resulting text differs from the
 * expected one. Selection reads an English and a Russian corpus in alternating runs and turns each
 * word into key strokes through the reference's key table. Comparison splits both texts at white
 * space and aligns them by their longest common subsequence, so one lost word does not make all
 * later ones count as wrong.
 */
#include "TypedWords.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "CorrectorReference.h"
#include "core/Text.h"

namespace vextil::e2e {

namespace {

// One Cyrillic letter is enough; a number such as 2020 has none and passes as English.
bool hasCyrillic(const std::string& word) {
    for (char32_t c : text::toUtf32(word))
        if (c >= 0x400 && c <= 0x4FF) return true;
    return false;
}

// The words of a corpus, in order, that are wholly in its language's script.
class WordStream {
public:
    WordStream(const std::filesystem::path& file, bool russian) : in_(file), russian_(russian) {}
    bool next(std::string& word) {
        while (true) {
            if (line_ >> word) {
                if (hasCyrillic(word) == russian_) return true;
                continue;
            }
            std::string text;
            // Also ends the stream when the file could not be opened.
            if (!std::getline(in_, text)) return false;
            line_ = std::istringstream(text);
        }
    }

private:
    std::ifstream in_;
    std::istringstream line_;
    bool russian_;
};

// A fixed pseudo-random run length of one to four words.
size_t runLength(uint64_t run) {
    // The multiplication wraps, so a run has the same length each time. For run 0 the low bits 01
    // and the shifted bits 10 combine to 3, giving four words.
    uint64_t x = (run + 1) * 0x9E3779B97F4A7C15ULL;
    x ^= x >> 31;
    return 1 + x % 4;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

} // namespace

std::vector<TypedWord> corpusWords(const CorrectorReference& keys, const std::filesystem::path& dataDir,
                                   size_t count, size_t firstWord) {
    // Each stream keeps its place, so a language's next run continues where its last one stopped.
    WordStream streams[2] = {{dataDir / "en.txt", false}, {dataDir / "ru.txt", true}};
    std::vector<TypedWord> out;
    size_t seen = 0;
    bool exhausted[2] = {false, false};
    for (uint64_t run = 0; (count == 0 || out.size() < count) && !(exhausted[0] && exhausted[1]); ++run) {
        int language = static_cast<int>(run % 2);
        for (size_t i = 0; i < runLength(run) && (count == 0 || out.size() < count); ++i) {
            std::string word;
            if (!streams[language].next(word)) {
                exhausted[language] = true;
                break;
            }
            TypedWord typed;
            typed.russian = language == 1;
            for (const auto& c : text::characters(word))
                if (auto key = keys.keyFor(c, typed.russian)) typed.keys.push_back(*key);
            // Skipped words still use up their place in the run, so firstWord does not move the
            // run boundaries. Words without keys are not counted as seen.
            if (typed.keys.empty() || seen++ < firstWord) continue;
            out.push_back(std::move(typed));
        }
    }
    return out;
}

WordComparison compareWords(const std::string& expected, const std::string& shown, size_t maxExamples) {
    auto want = split(expected), got = split(shown);
    WordComparison result;
    result.words = want.size();
    // The longest common subsequence of words: what is not in it was mangled.
    const size_t n = want.size(), m = got.size();
    // Each cell holds the common length of the words from i and from j on; the extra zero row and
    // column stand for a used-up side.
    std::vector<std::vector<uint32_t>> lcs(n + 1, std::vector<uint32_t>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            lcs[i][j] = want[i] == got[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && want[i] == got[j]) {
            ++i, ++j;
            continue;
        }
        // A run of differing words on both sides, shown as one example.
        std::string lost, came;
        while ((i < n || j < m) && !(i < n && j < m && want[i] == got[j])) {
            // On a tie the expected word is taken first.
            if (j >= m || (i < n && lcs[i + 1][j] >= lcs[i][j + 1])) lost += (lost.empty() ? "" : " ") + want[i++];
            else came += (came.empty() ? "" : " ") + got[j++];
        }
        if (result.examples.size() < maxExamples) result.examples.push_back({lost, came});
    }
    // A merged pair loses two words and shows one; a doubled word shows one more.
    result.mangled = std::max(n, m) - lcs[0][0];
    return result;
}

} // namespace vextil::e2e
