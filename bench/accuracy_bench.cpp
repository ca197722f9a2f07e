// Correction accuracy on real sentences: every sentence is typed as a user
// would, key by key with Shift, through the real hub, tracker, auto-replacer
// and executor on the fake platform with the shipped word lists. Each word is
// typed either in its own layout or, by a fixed rule, in the other one.
// The figures are given for the odd lines (the half the lists may be tuned
// on) and for the even lines (the check), then for both.
//
//   accuracy_bench [sentences per language (default 0 = all)]
//   ACC_DEBUG=1 lists every miss and false conversion on stderr, with its half;
//   VEXTIL_ACCURACY_CORPORA names another folder holding en.txt and ru.txt.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Text.h"
#include "fakes/ShippedListsHub.h"

using namespace vextil;

namespace {

struct Counts {
    long words = 0, wrongTyped = 0, corrected = 0, missed = 0, correctTyped = 0, falselyConverted = 0;
    std::vector<std::string> samples;  // the first few resulting sentences

    Counts& operator+=(const Counts& o) {
        words += o.words, wrongTyped += o.wrongTyped, corrected += o.corrected, missed += o.missed;
        correctTyped += o.correctTyped, falselyConverted += o.falselyConverted;
        return *this;
    }
};

enum Half { tuning = 0, check = 1 };
const char* halfName(int half) { return half == tuning ? "tuning" : "check"; }

struct Rig : fakes::ShippedListsHub {
    std::vector<double> handlerTimes;

    explicit Rig(const std::filesystem::path& resources)
        : ShippedListsHub(resources, "org.gnome.gedit", "Text Editor") {
        dictionaries->loadDictionaries();
        scheduler.advance(Seconds(1));
        tap.setHandlerTimes(&handlerTimes);
    }
};

bool hasCyrillic(const std::string& word) {
    for (char32_t c : text::toUtf32(word))
        if (c >= 0x400 && c <= 0x4FF) return true;
    return false;
}

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// A fixed pseudo-random choice per word position: about one word in three is
// typed in the wrong layout.
bool typeWrong(uint64_t index) {
    uint64_t x = index * 0x9E3779B97F4A7C15ULL;
    x ^= x >> 29;
    return x % 3 == 0;
}

std::string fieldSuffix(const fakes::FakeTextField& field, size_t fromChar) {
    auto chars = text::characters(field.text());
    std::string out;
    for (size_t i = fromChar; i < chars.size(); ++i) out += chars[i];
    return out;
}

void typeWord(Rig& rig, const std::string& typedWord, bool russianKeys, bool wrong, std::string& intended) {
    bool layoutRussian = wrong ? !russianKeys : russianKeys;
    if (rig.sources.isRussianActive() != layoutRussian)
        rig.sources.switchByUser(layoutRussian ? fakes::FakeInputSources::russian : fakes::FakeInputSources::us);
    for (const auto& c : text::characters(typedWord)) {
        // A character that no key of the word's own layout gives (a Latin
        // letter or "#" in a Russian word) cannot be typed with that
        // layout's keys; the key of the other layout would type something else.
        auto key = rig.desktop->keyFor(c, russianKeys);
        if (!key) continue;
        intended += c;
        rig.desktop->press(key->first, key->second ? EventFlags::Shift : 0);
        rig.scheduler.advance(Seconds(0.08));
    }
}

// The two words before the current one, for the debug listing.
std::string lastWords(const std::string& sentence, const std::string& current) {
    auto words = splitWords(sentence.substr(0, sentence.size() - current.size()));
    std::string out;
    for (size_t k = words.size() > 2 ? words.size() - 2 : 0; k < words.size(); ++k) out += (out.empty() ? "" : " ") + words[k];
    return out;
}

// counts[tuning] gathers the odd lines of the corpus (1st, 3rd ...),
// counts[check] the even ones.
//
// A word is judged once the next one has ended (or its line), as the user
// reads it then: the word after a lone letter may still put the letter back.
void runLanguage(const std::filesystem::path& corpus, size_t limit, Rig& rig, Counts (&halves)[2]) {
    std::ifstream in(corpus);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!text::trim(line).empty()) lines.push_back(line);
    size_t stride = limit == 0 || lines.size() <= limit ? 1 : lines.size() / limit;
    uint64_t wordIndex = 0;
    for (size_t i = 0, taken = 0; i < lines.size() && (limit == 0 || taken < limit); i += stride, ++taken) {
        Counts& counts = halves[i % 2 == 0 ? tuning : check];
        rig.field.clear();
        rig.hub->tokenTracker().reset();
        std::string intendedSentence;  // the words before the one waiting to be judged
        struct Pending {
            size_t start = 0;
            std::string intended;
            bool wrong = false;
        };
        std::optional<Pending> pending;
        // The word starting at p.start ends where the next one began (or
        // the text ends).
        auto judge = [&](const Pending& p, size_t end) {
            auto chars = text::characters(rig.field.text());
            end = std::min(end, chars.size());
            std::string got;
            for (size_t k = p.start; k < end; ++k) got += chars[k];
            bool right = got == p.intended;
            if (!right && getenv("ACC_DEBUG"))
                std::fprintf(stderr, "%s %s %s [%s] -> [%s] line %zu after [%s]\n", corpus.stem().c_str(),
                             halfName(&counts == &halves[check]), p.wrong ? "MISS" : "FALSE", p.intended.c_str(),
                             got.c_str(), i + 1, lastWords(intendedSentence + p.intended, p.intended).c_str());
            ++counts.words;
            if (p.wrong) {
                ++counts.wrongTyped;
                (right ? counts.corrected : counts.missed)++;
            } else {
                ++counts.correctTyped;
                if (!right) ++counts.falselyConverted;
            }
            intendedSentence += p.intended;
            // Keep the next word's measure clean of this one's leftovers.
            if (!right) rig.field.setText(intendedSentence + fieldSuffix(rig.field, end));
        };
        for (const auto& word : splitWords(lines[i])) {
            bool russian = hasCyrillic(word);
            bool wrong = typeWrong(wordIndex++);
            size_t start = text::characterCount(rig.field.text());
            std::string intended;
            typeWord(rig, word, russian, wrong, intended);
            if (intended.empty()) continue;
            rig.desktop->press(49);
            rig.scheduler.advance(Seconds(0.3));
            intended += " ";
            if (pending) {
                judge(*pending, start);
                start = text::characterCount(intendedSentence);
            }
            pending = Pending{start, intended, wrong};
        }
        if (pending) judge(*pending, text::characterCount(rig.field.text()));
        if (counts.samples.size() < 2) counts.samples.push_back(rig.field.text());
    }
}

void report(const char* lang, const char* part, const Counts& counts) {
    double per10k = counts.correctTyped ? 10000.0 * double(counts.falselyConverted) / double(counts.correctTyped) : 0;
    std::printf("[%s %s] %ld words: %ld typed in the wrong layout, %ld typed correctly\n", lang, part, counts.words,
                counts.wrongTyped, counts.correctTyped);
    std::printf("[%s %s] wrong-layout words corrected: %ld (%.2f%%), missed: %ld (%.2f%%)\n", lang, part,
                counts.corrected, counts.wrongTyped ? 100.0 * double(counts.corrected) / double(counts.wrongTyped) : 0,
                counts.missed, counts.wrongTyped ? 100.0 * double(counts.missed) / double(counts.wrongTyped) : 0);
    std::printf("[%s %s] correct words wrongly converted: %ld (%.2f per 10,000)\n", lang, part,
                counts.falselyConverted, per10k);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

} // namespace

int main(int argc, char** argv) {
    size_t limit = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 0;
    std::filesystem::path source = VEXTIL_SOURCE_DIR;
    // Other prose to measure on: a folder with its own en.txt and ru.txt.
    const char* other = std::getenv("VEXTIL_ACCURACY_CORPORA");
    const std::filesystem::path corpora = other && *other ? std::filesystem::path(other) : source / "bench" / "data";
    auto started = std::chrono::steady_clock::now();
    Rig rig(source / "resources");
    std::printf("word lists loaded in %.2f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    for (const char* lang : {"en", "ru"}) {
        Counts halves[2];
        rig.handlerTimes.clear();
        runLanguage(corpora / (std::string(lang) + ".txt"), limit, rig, halves);
        std::printf("\n");
        report(lang, halfName(tuning), halves[tuning]);
        report(lang, halfName(check), halves[check]);
        Counts both = halves[tuning];
        both += halves[check];
        report(lang, "both", both);
        std::printf("[%s] hub per-event handling time over %zu events: median %.2f us, p99 %.2f us\n", lang,
                    rig.handlerTimes.size(), 1e6 * percentile(rig.handlerTimes, 0.5),
                    1e6 * percentile(rig.handlerTimes, 0.99));
        for (const auto* half : {&halves[tuning], &halves[check]})
            for (const auto& s : half->samples) std::printf("[%s] sample result: %s\n", lang, s.c_str());
    }
    std::printf("\ntotal %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return 0;
}
