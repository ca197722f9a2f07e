// Sentences of the shipped corpora typed on the Xvfb keyboard through the
// real program at a user's pace, in a Qt and a GTK window, one word in three in
// the wrong layout: every word comes out as the corrector decides on the
// fake platform, where nothing races (corrected, or left as typed), with no
// letter lost, doubled, merged or misplaced and no Space lost.
#include <cstdio>
#include <cstdlib>

#include "CorrectorReference.h"
#include "ProgramHarness.h"
#include "TypedWords.h"
#include "X11Typist.h"

namespace vextil::e2e {
namespace {

using namespace std::chrono_literals;

struct PaceCase {
    const char* name;
    int perKeyMs;
    int heldMs;
    size_t firstWord;  // each case types other words
    bool gtk = false;  // a GTK 3 text view, else the Qt window
};

class CorpusTyping : public ProgramHarness, public ::testing::WithParamInterface<PaceCase> {
protected:
    std::vector<std::string> windowCommand(const std::filesystem::path& file) const override {
        if (!GetParam().gtk) return ProgramHarness::windowCommand(file);
        return {"/usr/bin/python3", VEXTIL_SOURCE_DIR "/tests/e2e/gtk_text_window.py", file.string()};
    }
};

size_t wordCount() {
    const char* v = std::getenv("VEXTIL_E2E_WORDS");
    return v ? std::strtoul(v, nullptr, 10) : 240;
}

TEST_P(CorpusTyping, EveryWordComesOutAsTheCorrectorDecides) {
    const PaceCase pace = GetParam();
    CorrectorReference reference(VEXTIL_SOURCE_DIR "/resources");
    auto words = corpusWords(reference, VEXTIL_SOURCE_DIR "/bench/data", wordCount(), pace.firstWord);
    ASSERT_FALSE(words.empty());
    const std::string expected = reference.type(words);
    ASSERT_NO_FATAL_FAILURE(startKeyboardServices());

    typeOnX11(*keyboard, words,
              {std::chrono::milliseconds(pace.perKeyMs), std::chrono::milliseconds(pace.heldMs)});
    waitUntil([&] { return shown() == expected; }, 10000ms);

    auto result = compareWords(expected, shown());
    std::printf("[ measure  ] %d ms per key (%d ms held): %zu of %zu words mangled\n", pace.perKeyMs, pace.heldMs,
                result.mangled, result.words);
    std::string examples;
    for (const auto& [want, got] : result.examples) examples += "  \"" + want + "\" came out \"" + got + "\"\n";
    EXPECT_EQ(result.mangled, 0u) << examples;
    expectCleanEndOnSigterm();
}

INSTANTIATE_TEST_SUITE_P(Paces, CorpusTyping,
                         ::testing::Values(PaceCase{"UserPace", 30, 12, 0},
                                           PaceCase{"UserPaceInGtk", 30, 12, 2500, true},
                                           PaceCase{"FastTypist", 15, 7, 5000},
                                           PaceCase{"FastTypistInGtk", 15, 7, 7500, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vextil::e2e
