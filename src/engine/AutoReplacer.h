#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/NotificationCenter.h"
#include "core/Scheduler.h"
#include "engine/AnalysisCache.h"
#include "engine/DictionaryManagerProtocol.h"
#include "engine/QwertyJcukenLayoutConverter.h"
#include "engine/ReplacementDecision.h"
#include "engine/ReplacementExecutorProtocol.h"
#include "engine/ShortWordCache.h"
#include <filesystem>
#include <vector>

namespace vextil {

class TokenTracker;

enum class ReplacementState { Idle, Analyzing, Replacing };

// A prepared replacement: what stands in the application and is erased, and
// what is typed instead.
struct PlannedExecution {
    std::string token;       // includes the trailing space of a finished word
    int deleteCount = 0;     // characters to erase
    std::string text;        // characters to type
    KeyboardLayout layout = KeyboardLayout::EnUS;
    int cursorOffset = 0;    // caret moves back this far from the end afterwards
    // A wrong-layout correction switches the input source and rewrites the
    // keys typed meanwhile; a symbol replacement does neither.
    bool switchesLayout = true;
    bool operator==(const PlannedExecution&) const = default;
};

// The text with the caret marker "|" taken out ("\|" is a literal bar), how
// many characters follow the marker, and whether there was one.
struct CursorMarker {
    std::string text;
    int offset = 0;
    bool found = false;
};
CursorMarker parseCursorMarker(std::string_view s);

// Decides whether the word being typed was typed in the wrong layout and
// prepares its replacement. Main thread, except the short-word cache build.
class AutoReplacer {
public:
    struct Dependencies {
        const DictionaryManagerProtocol& dictionaries;
        Scheduler& scheduler;
        NotificationCenter& notifications;   // "dictionariesDidReload"
        // Where "en.txt" and "ru.txt" are looked for by the short-word build:
        // each folder, then its "Dictionaries" sub-folder.
        std::vector<std::filesystem::path> resourceDirs;
    };
    using Completion = std::function<void(bool success, const std::string& token, const std::string& text,
                                          KeyboardLayout layout)>;

    explicit AutoReplacer(Dependencies deps);
    ~AutoReplacer();
    AutoReplacer(const AutoReplacer&) = delete;
    AutoReplacer& operator=(const AutoReplacer&) = delete;

    bool analyzePrefix(const std::string& text);
    bool checkCompletedWord(const std::string& word);
    PlannedExecution makePlan(const std::string& token, const std::string& replacement, KeyboardLayout layout,
                              bool appendSpace) const;
    // Carries out the stored plan. False when it is refused (no plan, no or a
    // busy executor, nothing to erase, nothing to type): the plan is dropped,
    // nothing is typed and the completion is not called. Otherwise the
    // completion runs on the main thread when the typing ended.
    bool executePlannedReplacement(int extraDelete, Completion completion);

    void handleDictionariesReload();
    void warmUpShortTokenCache();
    // Runs the build now on the calling thread and publishes through the main queue.
    void buildShortTokenCache(uint64_t generation);

    void reset();
    void clearPlannedExecution() { plannedExecution.reset(); }
    void clearAnalysisCache() { analysisCache_.removeAll(); }
    void setExecutor(ReplacementExecutorProtocol* executor) { executor_ = executor; }
    // The tracker of the typed words: once set, the language of the words
    // before a word counts only while no break (Return, a click, another
    // application) came between them.
    void setTokenTracker(const TokenTracker* tracker) { tracker_ = tracker; }

    ReplacementState state() const { return state_; }
    std::optional<PlannedExecution> plannedExecution;
    bool lastAnalyzedWasHopeless = false;

    const AnalysisCache& analysisCache() const { return analysisCache_; }
    const ShortWordCache& shortTokenCache() const { return shortTokenCache_; }
    bool isCacheReady() const { return shortTokenCache_.isReady(); }

private:
    ReplacementDecision decide(const std::string& text, PrefixAnalysis analysis);
    AnalysisEntry cachedAnalysis(const std::string& text);
    // The typed text in the other layout, as the correction types it.
    std::string convertTyped(const std::string& typed) const;
    // The layout a capital text of five letters or more would have been
    // converted to at its third or fourth letter, had it not waited there as
    // a possible abbreviation.
    std::optional<KeyboardLayout> heldBackAsAbbreviation(const std::string& text);
    bool analyzeWordBoundary(const std::string& word);
    bool judgeCompletedWord(const std::string& word);
    // The language a finished word that was not replaced stands in, for the
    // word after it: its own when it is a word of its script's language.
    std::optional<KeyboardLayout> languageOfStandingWord(const std::string& word) const;
    // The language of the text being typed, when the last two finished
    // words stand in it, or the one word finished since the text began.
    std::optional<KeyboardLayout> contextLanguage() const;
    bool textBrokeSinceLastWord() const;
    // The text is typed in the script of that language.
    bool continuesContext(const std::string& text) const;
    // The text continues the context and its first two letters begin a
    // word of the context's language, or the context is English and the
    // text has fewer than five characters.
    bool isUnlistedWordOfContext(const std::string& text) const;
    void noteFinishedWord(const std::string& word, std::optional<KeyboardLayout> language);
    // A lone Latin letter replaced by a Russian one with no text before it:
    // what was typed, what replaced it (with its space), and the tracker's
    // breaks then.
    struct LoneLetterGuess {
        std::string typed;
        std::string replacement;
        uint64_t textBreaks = 0;
    };
    // The word right after such a guess stands in English (typed so, or
    // corrected into it): the letter was English too, and the plan now also
    // puts it back. False when the screen may no longer show the guess
    // right before the word.
    bool undoLoneLetterGuess(const LoneLetterGuess& guess, const std::string& word, bool planned);
    void forgetContext() { lastWordLanguage_.reset(), wordBeforeLanguage_.reset(); }
    // "I'm", "it's", "isn't": an English word with a contraction ending.
    bool isEnglishContraction(const std::string& text) const;
    // The language of a word made of 2 or 3 words of one language joined
    // by hyphens ("из-за"), if it is one.
    std::optional<KeyboardLayout> compoundLanguage(const std::string& text) const;
    bool isRussianNumeral(const std::string& text) const;
    // The text is a word of its own language between punctuation at its
    // start or end; while it is being typed (not finished), also a word's
    // beginning after opening punctuation.
    bool isPunctuatedOwnWord(const std::string& text, bool finished) const;
    void startShortTokenBuild();

    Dependencies deps_;
    ReplacementState state_ = ReplacementState::Idle;
    QwertyJcukenLayoutConverter converter_;
    ReplacementExecutorProtocol* executor_ = nullptr;
    AnalysisCache analysisCache_;
    ShortWordCache shortTokenCache_;
    // The languages the last two finished words of a list stand in (as
    // typed or as replaced); none after a refused replacement, a reset or a
    // break in the text.
    std::optional<KeyboardLayout> lastWordLanguage_;
    std::optional<KeyboardLayout> wordBeforeLanguage_;
    const TokenTracker* tracker_ = nullptr;
    uint64_t textBreaksAtLastWord_ = 0;
    std::optional<LoneLetterGuess> loneLetterGuess_;
    ObserverToken reloadObserver_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vextil
