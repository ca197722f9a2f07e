#include "engine/AutoReplacer.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <malloc.h>
#include <sstream>

#include "core/Text.h"
#include "engine/CasePattern.h"
#include "engine/TokenTracker.h"

namespace vextil {

namespace {
bool isSingleLanguage(PrefixAnalysis a) { return a == PrefixAnalysis::OnlyEnglish || a == PrefixAnalysis::OnlyRussian; }

KeyboardLayout layoutOf(PrefixAnalysis a) {
    return a == PrefixAnalysis::OnlyRussian ? KeyboardLayout::RuRU : KeyboardLayout::EnUS;
}

// Punctuation that an English or Russian writer puts before or after a word.
// On the English layout several of these are keys of Russian letters (the
// full stop is ю, the comma б, the apostrophe э, "[" х), so a word with its
// sentence punctuation converts into Cyrillic letters.
constexpr std::string_view leadingPunctuation = "\"'([";
constexpr std::string_view trailingPunctuation = ".,;:!?\"')]";

bool isIn(std::string_view set, std::string_view character) {
    return character.size() == 1 && set.find(character[0]) != std::string_view::npos;
}

// Keys of letters in one layout are punctuation in the other ("nj?" gives
// "то,"), so a conversion is judged by its word without that punctuation.
// A lone letter is judged so only when a letter key typed it (unless the
// caller allows a mark's key: ",..." is "б...") and no brackets stand around
// it: "(c)" is a list mark and ":)" a smiley, not (с) and Ж).
// An ellipsis or a dash may also stand against a word ("...умный", "-файл,",
// "по-"), and so may the marks of the keys that give them on both layouts
// ("*you*", "%Корень"), a hash ("#define"), backquotes ("`ls`") and angle
// brackets ("<the>", a tag or a nickname in a chat).
constexpr std::string_view conversionLeadingPunctuation = "\"'([.-*%_#`<";
constexpr std::string_view conversionTrailingPunctuation = ".,;:!?\"')]-*%_`>";
std::optional<std::string> wordOfConversion(std::string_view typed, std::string_view converted,
                                            bool letterFromMarkKey = false, bool itemMarkAllowed = false) {
    auto chars = text::characters(converted);
    size_t begin = 0, end = chars.size();
    while (begin < end && isIn(conversionLeadingPunctuation, chars[begin])) ++begin;
    while (end > begin && isIn(conversionTrailingPunctuation, chars[end - 1])) --end;
    // A dash not around a lone letter: "C-" and "-e" are no Russian letters.
    if (end - begin < 2) {
        begin = 0, end = chars.size();
        while (begin < end && isIn("\"'([.", chars[begin])) ++begin;
        while (end > begin && isIn(trailingPunctuation, chars[end - 1])) --end;
    }
    if (begin == end || (begin == 0 && end == chars.size())) return std::nullopt;
    if (end - begin == 1) {
        auto from = text::characters(typed);
        if (from.size() != chars.size() || (!letterFromMarkKey && !text::isLetter(text::firstCodePoint(from[begin]))))
            return std::nullopt;
        // A letter key's letter after an opening bracket opens text ("(В
        // том"). Where the caller allows, a small one before a closing
        // bracket marks an item ("а) первое", and "б)" from the comma's key;
        // "c)" in English is one too). "B)" closes a formula more often than
        // it marks an item, and ";)" is a smiley.
        bool before = false, after = false;
        for (size_t i = 0; i < chars.size(); ++i)
            if (isIn("()[]", chars[i])) (i < begin ? before : after) = true;
        const char32_t key = text::firstCodePoint(from[begin]);
        const bool letterKey = text::isLetter(key);
        if ((before && after) || (after && !itemMarkAllowed) || (letterKey && after && !text::isLowercase(key)) ||
            (!letterKey && (before || (after && key != U','))))
            return std::nullopt;
    }
    std::string core;
    for (size_t i = begin; i < end; ++i) core += chars[i];
    return core;
}

std::optional<KeyboardLayout> scriptOfCharacter(char32_t c) {
    if (c >= U'a' && c <= U'z') return KeyboardLayout::EnUS;
    if (c >= 0x430 && c <= 0x45F) return KeyboardLayout::RuRU;
    return std::nullopt;
}

// The script of the text's first letter, whatever punctuation stands before it.
std::optional<KeyboardLayout> letterScript(std::string_view text) {
    for (const auto& c : text::characters(text::toLower(text)))
        if (text::isLetter(text::firstCodePoint(c))) return scriptOfCharacter(text::firstCodePoint(c));
    return std::nullopt;
}

// The script of the text's letters when it has some and all are a..z or
// all Cyrillic.
std::optional<KeyboardLayout> letterScriptOfAll(std::string_view text) {
    std::optional<KeyboardLayout> script;
    for (char32_t c : text::toUtf32(text::toLower(text))) {
        if (!text::isLetter(c)) continue;
        auto s = scriptOfCharacter(c);
        if (!s || (script && *script != *s)) return std::nullopt;
        script = s;
    }
    return script;
}

// Letters only ю (the key of the full stop) and, after a digit, the colon's
// or quote's capitals Ж and Э, or б (the comma's key) between two digits:
// "1ю", "ююю", "7Ж30", "536б870б912".
bool isFullStopKeysToken(std::string_view text) {
    size_t letters = 0;
    bool digit = false, onlyFullStops = true;
    const std::u32string cps = text::toUtf32(text);
    auto isDigit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
    for (size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        if (isDigit(c)) digit = true;
        if (!text::isLetter(c)) continue;
        ++letters;
        if (c == U'ю') continue;
        // "12б" is a house's number; only between digits is б a comma.
        if (c == U'б' && i > 0 && i + 1 < cps.size() && isDigit(cps[i - 1]) && isDigit(cps[i + 1])) continue;
        if (c != U'Ж' && c != U'Э') return false;
        onlyFullStops = false;
    }
    return letters > 0 && (digit || (onlyFullStops && letters > 1));
}

// A letter between brackets, "(b)": a mark of a list item, whatever the
// letter is in the other language.
bool isBracketedLetter(std::string_view text) {
    auto chars = text::characters(text);
    return chars.size() == 3 && isIn("([", chars[0]) && isIn(")]", chars[2]) &&
           text::isLetter(text::firstCodePoint(chars[1]));
}

// A letter and a closing bracket, "b)": the mark of a list item.
bool isItemLetter(std::string_view text) {
    auto chars = text::characters(text);
    return chars.size() == 2 && text::isLetter(text::firstCodePoint(chars[0])) && isIn(")]", chars[1]);
}

// A Cyrillic capital and ю, "Вю": the keys of a Latin capital and its full
// stop ("D.").
bool isInitialKeysToken(std::string_view text) {
    auto cps = text::toUtf32(text);
    return cps.size() == 2 && ((cps[0] >= U'А' && cps[0] <= U'Я') || cps[0] == U'Ё') && cps[1] == U'ю';
}

// The core of the conversion has a full stop right after it.
bool followedByFullStop(std::string_view core, std::string_view converted) {
    const size_t at = converted.find(core);
    return at != std::string_view::npos && converted.substr(at + core.size(), 1) == ".";
}

// One of the Russian letters that stand for a word with a full stop after
// them ("г." for год or город, "р." for рубль), followed by it.
bool isRussianLetterAbbreviation(std::string_view core, std::string_view converted) {
    auto letters = text::toUtf32(text::toLower(core));
    return letters.size() == 1 && std::u32string_view(U"гдкмнпрстч").find(letters[0]) != std::u32string_view::npos &&
           followedByFullStop(core, converted);
}

// Two or three Russian letters or pairs each with its full stop: "т.к.",
// "н.э.", "т.п.".
bool isRussianDottedAbbreviation(std::string_view core, std::string_view converted) {
    const std::u32string c = text::toUtf32(text::toLower(core));
    size_t pieces = 0, run = 0;
    for (char32_t ch : c) {
        if (ch == U'.') {
            if (run == 0) return false;
            ++pieces, run = 0;
        } else if (ch >= U'а' && ch <= U'я' && ++run <= 2) {
            continue;
        } else {
            return false;
        }
    }
    if (run == 0) return false;
    ++pieces;
    return pieces >= 2 && pieces <= 3 && followedByFullStop(core, converted);
}

size_t letterCount(std::string_view text) {
    size_t n = 0;
    for (char32_t c : text::toUtf32(text)) n += text::isLetter(c) ? 1 : 0;
    return n;
}

bool hasRussianVowel(std::string_view text) {
    for (char32_t c : text::toUtf32(text::toLower(text)))
        if (std::u32string_view(U"аеёиоуыэюя").find(c) != std::u32string_view::npos) return true;
    return false;
}

bool hasLetter(std::string_view text) {
    for (char32_t c : text::toUtf32(text))
        if (text::isLetter(c)) return true;
    return false;
}

char32_t firstLetter(std::string_view text) {
    for (char32_t c : text::toUtf32(text))
        if (text::isLetter(c)) return c;
    return 0;
}

// Some letter of the typed text is not a letter in its conversion.
bool readsLetterAsPunctuation(std::string_view typed, std::string_view converted) {
    auto from = text::toUtf32(typed);
    auto to = text::toUtf32(converted);
    if (from.size() != to.size()) return false;
    for (size_t i = 0; i < from.size(); ++i)
        if (text::isLetter(from[i]) && !text::isLetter(to[i])) return true;
    return false;
}

// One letter, perhaps between sentence punctuation: "C", "n.", "(b)", "T:".
bool isLoneLetter(std::string_view typed) {
    auto chars = text::characters(typed);
    size_t begin = 0, end = chars.size();
    while (begin < end && isIn(leadingPunctuation, chars[begin])) ++begin;
    while (end > begin && isIn(trailingPunctuation, chars[end - 1])) --end;
    return end - begin == 1 && text::isLetter(text::firstCodePoint(chars[begin]));
}

std::optional<KeyboardLayout> scriptOf(std::string_view word) {
    char32_t c = text::firstCodePoint(text::toLower(text::prefix(word, 1)));
    if (c >= U'a' && c <= U'z') return KeyboardLayout::EnUS;
    if (c >= 0x430 && c <= 0x45F) return KeyboardLayout::RuRU;
    return std::nullopt;
}

// The conversion puts a capital right after a small letter where the typed
// text has no letter but a shifted punctuation key ("n:" gives тЖ): no one
// types a Russian word so, while ":" after a word is ordinary punctuation.
bool capitalFromPunctuation(std::string_view typed, std::string_view converted) {
    auto from = text::toUtf32(typed);
    auto to = text::toUtf32(converted);
    if (from.size() != to.size()) return false;
    for (size_t i = 1; i < to.size(); ++i)
        if (!text::isLetter(from[i]) && text::isUppercase(to[i]) && text::isLowercase(to[i - 1])) return true;
    return false;
}

// An abbreviation typed on the English layout as it is written: 2 to 4
// capital Latin letters, perhaps between sentence punctuation ("TV", "DNS",
// "(CIFS)"), perhaps in the plural ("GCs", "IDs"); answers its count of
// capitals, or 0 for any other text. The lists hold
// no abbreviations and no case, and the keys of such a token spell Russian
// words or beginnings often enough ("NT" gives "ТЕ"), so converted, the
// user's correct text would be rewritten. A lone capital (a Russian "С" or
// "В" starting a sentence) is no such token.
size_t latinAbbreviationLength(std::string_view typed) {
    size_t begin = 0, end = typed.size();
    while (begin < end && leadingPunctuation.find(typed[begin]) != std::string_view::npos) ++begin;
    while (end > begin && trailingPunctuation.find(typed[end - 1]) != std::string_view::npos) --end;
    if (end - begin >= 3 && typed[end - 1] == 's') --end;
    if (end - begin < 2 || end - begin > 4) return 0;
    for (size_t i = begin; i < end; ++i)
        if (typed[i] < 'A' || typed[i] > 'Z') return 0;
    return end - begin;
}

// "XFree", "GCs": an abbreviation run into a word, or a word with its Shift
// held a key too long ("GHbdtn"); "V.P.", initials. Either is judged whole
// when it ends.
bool beginsWithTwoLatinCapitals(std::string_view typed) {
    auto capital = [&](size_t i) { return typed[i] >= 'A' && typed[i] <= 'Z'; };
    return typed.size() >= 3 && capital(0) &&
           ((capital(1) && typed[2] >= 'a' && typed[2] <= 'z') || (typed[1] == '.' && capital(2)));
}

// Three or four Cyrillic capitals: inside Russian text, a Russian
// abbreviation or a name in a heading ("ЗАКОН ВУДА") more often than an
// English one typed on the Russian layout.
bool isCyrillicCapitals(std::string_view typed) {
    auto cps = text::toUtf32(typed);
    if (cps.size() < 3 || cps.size() > 4) return false;
    for (char32_t c : cps)
        if (!(c >= U'А' && c <= U'Я') && c != U'Ё') return false;
    return true;
}

// "Mr.", "St.", "Mrs.": a capital, one or two small Latin letters and a full
// stop.
bool isTitleAbbreviation(std::string_view text) {
    return (text.size() == 3 || text.size() == 4) && text[0] >= 'A' && text[0] <= 'Z' && text.back() == '.' &&
           std::all_of(text.begin() + 1, text.end() - 1, [](char c) { return c >= 'a' && c <= 'z'; });
}

// A capital and a mark typed with Shift whose key is a Cyrillic letter ("N:",
// "A>"): a label or a letter with its mark, whose conversion is two capitals
// ("ТЖ"), so judged as two capitals are.
bool isCapitalWithShiftedMark(std::string_view typed) {
    return typed.size() == 2 && typed[0] >= 'A' && typed[0] <= 'Z' &&
           std::string_view(":\"<>{}~").find(typed[1]) != std::string_view::npos;
}

// A word typed in capitals reads as typed with Caps Lock, so its Э key
// converts to an apostrophe and Ж to a semicolon. At the edge of a word the
// marks such keys give with Shift are what is written ('"I', "A:"): no one
// types an apostrophe before a capital I, or a semicolon after "Q".
std::string shiftedEdgeMarks(std::string_view typed, std::string converted) {
    auto from = text::characters(typed);
    if (from.size() < 2 || casePattern(typed) != CasePattern::Uppercase) return converted;
    auto to = text::characters(converted);
    if (to.size() != from.size()) return converted;
    bool changed = false;
    if (from.front() == "Э" && to.front() == "'") to.front() = "\"", changed = true;
    if (from.back() == "Э" && to.back() == "'") to.back() = "\"", changed = true;
    if (from.back() == "Ж" && to.back() == ";") to.back() = ":", changed = true;
    if (!changed) return converted;
    std::string out;
    for (const auto& c : to) out += c;
    return out;
}

std::optional<std::filesystem::path> findWordList(const std::vector<std::filesystem::path>& dirs,
                                                 const std::string& name) {
    std::error_code ec;
    for (const auto& dir : dirs)
        for (const auto& candidate : {dir / name, dir / "Dictionaries" / name})
            if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    return std::nullopt;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
}
} // namespace

CursorMarker parseCursorMarker(std::string_view s) {
    auto chars = text::characters(s);
    std::optional<size_t> marker;
    for (size_t i = chars.size(); i-- > 0;) {
        if (chars[i] != "|") continue;
        if (i > 0 && chars[i - 1] == "\\") {
            --i;  // skip the escaped pair
            continue;
        }
        marker = i;
        break;
    }
    CursorMarker result;
    int before = 0, total = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (marker && i == *marker) {
            before = total;
            continue;
        }
        if (chars[i] == "\\" && i + 1 < chars.size() && chars[i + 1] == "|") {
            result.text += "|";
            ++i;
        } else {
            result.text += chars[i];
        }
        ++total;
    }
    if (marker) {
        result.found = true;
        result.offset = total - before;
    }
    return result;
}

std::string AutoReplacer::convertTyped(const std::string& typed) const {
    // The converter guesses the direction by counting keys, and digits or
    // marks found on both layouts ("-", ")") count as English: "Ж-)" would
    // stay as typed. The letters, when all of one script, tell it.
    auto direction = letterScriptOfAll(typed);
    std::string converted = direction ? converter_.convert(typed, *direction == KeyboardLayout::RuRU)
                                      : converter_.convert(std::string_view(typed));
    return shiftedEdgeMarks(typed, std::move(converted));
}

bool AutoReplacer::isPunctuatedOwnWord(const std::string& text, bool finished) const {
    // Cheap test first: the key path calls this for every prefix in no list.
    if (text.empty() || (leadingPunctuation.find(text.front()) == std::string_view::npos &&
                         trailingPunctuation.find(text.back()) == std::string_view::npos))
        return false;
    auto chars = text::characters(text);
    size_t begin = 0, end = chars.size();
    while (begin < end && isIn(leadingPunctuation, chars[begin])) ++begin;
    size_t lead = begin;
    while (end > begin && isIn(trailingPunctuation, chars[end - 1])) --end;
    bool trailing = end < chars.size();
    if (begin == end || (lead == 0 && !trailing)) return false;
    std::string core;
    for (size_t i = begin; i < end; ++i) core += chars[i];
    auto analysis = deps_.dictionaries.analyzeCompleteWord(core);
    if (analysis != PrefixAnalysis::None && analysis != PrefixAnalysis::TooShort) return true;
    // A word still being typed after an opening quote or bracket: its letters
    // so far begin a word of their own language.
    if (finished || trailing) return false;
    auto layout = scriptOf(core);
    if (!layout) return false;
    return end - begin == 1 || deps_.dictionaries.hasPrefix(text::toLower(core), *layout);
}

AutoReplacer::AutoReplacer(Dependencies deps) : deps_(deps) {
    reloadObserver_ = deps_.notifications.observe(dictionariesDidReloadNotification, Delivery::PosterThread,
                                                  [this](const Notification&) { handleDictionariesReload(); });
    warmUpShortTokenCache();
}

AutoReplacer::~AutoReplacer() = default;

void AutoReplacer::reset() {
    state_ = ReplacementState::Idle;
    plannedExecution.reset();
    loneLetterGuess_.reset();
    forgetContext();
}

AnalysisEntry AutoReplacer::cachedAnalysis(const std::string& text) {
    if (auto hit = analysisCache_.get(text)) return *hit;
    AnalysisEntry entry;
    entry.convertedToken = convertTyped(text);
    entry.originalAnalysis = deps_.dictionaries.analyzePrefix(text);
    entry.convertedAnalysis = deps_.dictionaries.analyzePrefix(entry.convertedToken);
    analysisCache_.set(text, entry);
    return entry;
}

ReplacementDecision AutoReplacer::decide(const std::string& text, PrefixAnalysis analysis) {
    switch (analysis) {
    case PrefixAnalysis::TooShort: return ReplacementDecision::noAction();
    case PrefixAnalysis::Ambiguous: return ReplacementDecision::waitForMore();
    case PrefixAnalysis::OnlyEnglish:
    case PrefixAnalysis::OnlyRussian: {
        auto conv = cachedAnalysis(text);
        if (!isSingleLanguage(conv.convertedAnalysis)) return ReplacementDecision::noAction();
        size_t count = text::characterCount(text);
        if (count == text::characterCount(conv.convertedToken)) return ReplacementDecision::noAction();
        if (count == 3) return ReplacementDecision::waitForMore();
        [[fallthrough]];
    }
    case PrefixAnalysis::None: {
        // Up to four capitals may still be an abbreviation; a fifth decides.
        if (latinAbbreviationLength(text) || beginsWithTwoLatinCapitals(text) ||
            (isCyrillicCapitals(text) && contextLanguage() == KeyboardLayout::RuRU))
            return ReplacementDecision::waitForMore();
        // "<" is the key of "Б": a tag or a name in angle brackets ("<html",
        // "<jim>") would begin a Russian word at its third key. Such a text
        // is judged from its fifth character on, when its conversion rarely
        // still begins one unless it is a Russian word ("<tc[h", Бесхр).
        if ((text.front() == '<' || text.front() == '>') && text::characterCount(text) < 5)
            return ReplacementDecision::waitForMore();
        // A word of the typed layout's language with its punctuation ("it.",
        // "[the") is no typing error, whatever its keys give in the other one.
        if (isPunctuatedOwnWord(text, false)) return ReplacementDecision::waitForMore();
        auto conv = cachedAnalysis(text);
        if (conv.convertedAnalysis == PrefixAnalysis::Ambiguous) return ReplacementDecision::waitForMore();
        const bool convertible =
            isSingleLanguage(conv.convertedAnalysis) && !capitalFromPunctuation(text, conv.convertedToken);
        auto heldBack = convertible ? std::nullopt : heldBackAsAbbreviation(text);
        if (!convertible && !heldBack) return ReplacementDecision::noAction();
        // Inside a text of its own script's language, a text whose first two
        // letters begin a word of that language and that left its list later
        // is a word missing from the list ("the dpkg", "и пукнет", "хоть
        // куцую") far more often than the beginning of a word of the other
        // one: it is judged whole when it ends, where a word of the other
        // list is still replaced. Inside English text any such text waits
        // for its fifth key.
        if (isUnlistedWordOfContext(text)) return ReplacementDecision::waitForMore();
        if (convertible)
            return ReplacementDecision::replace(text, conv.convertedToken, layoutOf(conv.convertedAnalysis));
        return ReplacementDecision::replace(text, conv.convertedToken, *heldBack);
    }
    }
    return ReplacementDecision::noAction();
}

std::optional<KeyboardLayout> AutoReplacer::heldBackAsAbbreviation(const std::string& text) {
    // Five capitals and more are no abbreviation: what their third or fourth
    // would have decided had they not waited holds now ("VTH" began МЕРФИ).
    if (text.size() < 5 || text::characterCount(text) != text.size()) return std::nullopt;
    for (char c : text)
        if (c < 'A' || c > 'Z') return std::nullopt;
    for (size_t n = 3; n <= 4; ++n) {
        const std::string prefix = text.substr(0, n);
        if (deps_.dictionaries.analyzePrefix(prefix) != PrefixAnalysis::None) continue;
        auto conv = cachedAnalysis(prefix);
        if (isSingleLanguage(conv.convertedAnalysis)) return layoutOf(conv.convertedAnalysis);
    }
    return std::nullopt;
}

bool AutoReplacer::analyzePrefix(const std::string& text) {
    lastAnalyzedWasHopeless = false;
    if (state_ == ReplacementState::Replacing || text::characterCount(text) < 3) {
        plannedExecution.reset();
        return false;
    }
    PrefixAnalysis a = deps_.dictionaries.analyzePrefix(text);
    ReplacementDecision d = decide(text, a);
    if (d.kind == ReplacementDecision::Kind::Replace) {
        plannedExecution = PlannedExecution{d.from, static_cast<int>(text::characterCount(d.from)), d.to,
                                            d.targetLayout, 0, true};
        return true;
    }
    if (d.kind == ReplacementDecision::Kind::NoAction &&
        (isSingleLanguage(a) || a == PrefixAnalysis::None) &&
        cachedAnalysis(text).convertedAnalysis == PrefixAnalysis::None)
        lastAnalyzedWasHopeless = true;
    plannedExecution.reset();
    return false;
}

bool AutoReplacer::textBrokeSinceLastWord() const {
    return tracker_ && tracker_->textBreaks() != textBreaksAtLastWord_;
}

std::optional<KeyboardLayout> AutoReplacer::contextLanguage() const {
    if (textBrokeSinceLastWord()) return std::nullopt;
    // The first word of a text already tells its language: "gossip, n.:"
    // or "ОДИН ИЗ" is read in it.
    return !wordBeforeLanguage_ || lastWordLanguage_ == wordBeforeLanguage_ ? lastWordLanguage_ : std::nullopt;
}

bool AutoReplacer::continuesContext(const std::string& text) const {
    auto context = contextLanguage();
    return context && letterScript(text) == context;
}

bool AutoReplacer::isUnlistedWordOfContext(const std::string& text) const {
    if (!continuesContext(text)) return false;
    const size_t count = text::characterCount(text);
    if (count < 3) return false;
    // Inside English text a Latin token of no list (a name, a nickname, a
    // command: "xtifr", "rjing") is far more common than a Russian word typed
    // on the English layout, and its first three or four keys begin Russian
    // words often by chance (чеш, кош): it is judged from its fifth key on.
    // Latin tokens typed on the Russian layout inside Russian text ("Win98")
    // are common, so there the first three keys still decide.
    if (*contextLanguage() == KeyboardLayout::EnUS && count < 5) return true;
    // Its letters decide, not a mark before them: "<theo" (a nickname in
    // angle brackets) begins an English word, "<t" none.
    auto chars = text::characters(text);
    auto first = std::find_if(chars.begin(), chars.end(),
                              [](const std::string& c) { return text::isLetter(text::firstCodePoint(c)); });
    std::string start;
    for (auto it = first; it != chars.end() && it - first < 2; ++it) start += *it;
    return deps_.dictionaries.hasPrefix(text::toLower(start), *contextLanguage());
}

void AutoReplacer::noteFinishedWord(const std::string& word, std::optional<KeyboardLayout> language) {
    if (textBrokeSinceLastWord()) forgetContext();
    if (tracker_) textBreaksAtLastWord_ = tracker_->textBreaks();
    // A token without letters (a number, a dash) or of no list (a name, a
    // nickname, a command) stands between words of one text.
    if (!hasLetter(word) || !language) return;
    wordBeforeLanguage_ = lastWordLanguage_;
    lastWordLanguage_ = language;
}

std::optional<KeyboardLayout> AutoReplacer::languageOfStandingWord(const std::string& word) const {
    auto chars = text::characters(word);
    size_t begin = 0, end = chars.size();
    while (begin < end && isIn(leadingPunctuation, chars[begin])) ++begin;
    while (end > begin && isIn(trailingPunctuation, chars[end - 1])) --end;
    std::string core;
    for (size_t i = begin; i < end; ++i) core += chars[i];
    auto script = letterScript(core);
    if (!script) return std::nullopt;
    if (deps_.dictionaries.isCompleteWord(text::toLower(core), *script)) return script;
    if (*script == KeyboardLayout::EnUS && isEnglishContraction(core)) return script;
    if (compoundLanguage(core) == script) return script;
    return std::nullopt;
}

bool AutoReplacer::checkCompletedWord(const std::string& word) {
    // A guess is checked by the word right after it only.
    const auto guess = std::exchange(loneLetterGuess_, std::nullopt);
    if (word.empty() || state_ == ReplacementState::Replacing) {
        plannedExecution.reset();
        forgetContext();
        return false;
    }
    // A lone letter in the script of the text's language is a letter of
    // that language ("the C language", "plan B", "и с"), not a one-letter
    // word of the other typed on the wrong layout, and stays. Judged before
    // the short-word cache, whose answers know no context.
    if (isLoneLetter(word) && continuesContext(word)) {
        plannedExecution.reset();
        noteFinishedWord(word, contextLanguage());
        return false;
    }
    // Inside English text, a token of Cyrillic letters that is no Russian
    // word and whose keys give one Latin letter with its punctuation,
    // punctuation only, or an abbreviation, is that typed on the Russian
    // layout ("тюЖ" is "n.:", "ч" is "x", "ююю" is "...", "ЩЫ" is "OS", "Ькю"
    // is "Mr."), and so is one whose keys are punctuation only even when it is
    // a Russian word ("б" is ","): no English writer puts a lone Cyrillic
    // letter there. (A Latin letter in Russian text is often a name of its
    // own, "точка A", and is judged as ever.) A Cyrillic capital and ю ("Вю"
    // is "D.", an initial or a label) is judged so in any text: no Russian
    // writer types that.
    const bool englishText = contextLanguage() == KeyboardLayout::EnUS;
    if ((englishText || isInitialKeysToken(word)) && letterScript(word) == KeyboardLayout::RuRU) {
        const std::string c = convertTyped(word);
        if (((isLoneLetter(c) && letterScript(c) == KeyboardLayout::EnUS) || !hasLetter(c) ||
             latinAbbreviationLength(c) >= 2 || isTitleAbbreviation(c)) &&
            (!hasLetter(c) || (deps_.dictionaries.analyzeCompleteWord(word) == PrefixAnalysis::None &&
                               (!isPunctuatedOwnWord(word, true) || isBracketedLetter(word) ||
                                isItemLetter(word))))) {
            plannedExecution = makePlan(word, c, KeyboardLayout::EnUS, true);
            // An initial tells nothing of the text's language.
            noteFinishedWord(word, englishText ? std::optional(KeyboardLayout::EnUS) : std::nullopt);
            return true;
        }
    }
    // Keys that no Russian writer types there: ю after a digit or ю
    // repeated ("1ю", "ююю" are "1." and "..." typed on the Russian layout).
    if (isFullStopKeysToken(word) && deps_.dictionaries.analyzeCompleteWord(word) == PrefixAnalysis::None) {
        const std::string c = convertTyped(word);
        if (!hasLetter(c)) {
            plannedExecution = makePlan(word, c, KeyboardLayout::EnUS, true);
            noteFinishedWord(word, std::nullopt);
            return true;
        }
    }
    const bool hadContext = contextLanguage().has_value();
    const bool planned = judgeCompletedWord(word);
    // A lone Latin letter replaced by a Russian one with no text before it
    // is a guess: "F" may be "А", or the "f" of "f u cn rd ths", since Latin
    // letters stand alone in English text often (plan B, x, "u"). It tells
    // nothing of the language of the words after it. (No Russian writer
    // types "Ш" alone: its "I" is sure.)
    if (planned && !hadContext && isLoneLetter(word) && plannedExecution->layout == KeyboardLayout::RuRU) {
        noteFinishedWord(word, std::nullopt);
        // At the start of a text the word after it may still tell.
        if (tracker_ && tracker_->wordBefore().empty())
            loneLetterGuess_ = LoneLetterGuess{word, plannedExecution->text, textBreaksAtLastWord_};
        return true;
    }
    noteFinishedWord(word, planned ? std::optional(plannedExecution->layout) : languageOfStandingWord(word));
    if (guess && !hadContext && undoLoneLetterGuess(*guess, word, planned)) return true;
    return planned;
}

bool AutoReplacer::undoLoneLetterGuess(const LoneLetterGuess& guess, const std::string& word, bool planned) {
    // "C is for cc": the English word after the letter tells. A Russian
    // word, or one of no list, leaves the guess standing, and so does a name
    // or an abbreviation: a Russian preposition comes before those ("В PATH",
    // "С Windows") more often than an English text starts "C Code".
    const bool english = planned ? plannedExecution->switchesLayout && plannedExecution->layout == KeyboardLayout::EnUS &&
                                       plannedExecution->cursorOffset == 0
                                 : languageOfStandingWord(word) == KeyboardLayout::EnUS;
    const std::string& latin = planned ? plannedExecution->text : word;
    if (!english || !text::isLowercase(firstLetter(latin))) return false;
    // Only what the tracker saw proves that the replacement went in and that
    // nothing but the space came between it and this word.
    if (!tracker_ || tracker_->textBreaks() != guess.textBreaks || tracker_->wordBefore() != guess.replacement)
        return false;
    // The word's own plan (or its retyping as it stands) reaches back over
    // the letter and its space.
    PlannedExecution plan = planned ? *plannedExecution : makePlan(word, word, KeyboardLayout::EnUS, true);
    plan.token = guess.replacement + plan.token;
    plan.deleteCount += static_cast<int>(text::characterCount(guess.replacement));
    plan.text = guess.typed + " " + plan.text;
    plannedExecution = std::move(plan);
    return true;
}

bool AutoReplacer::judgeCompletedWord(const std::string& word) {
    // Two capitals are judged by the text around them, which no cached
    // answer knows.
    if (text::characterCount(word) > ShortWordCache::maxLength || !shortTokenCache_.isReady() ||
        shortTokenCache_.empty() || latinAbbreviationLength(word) == 2 || isCapitalWithShiftedMark(word))
        return analyzeWordBoundary(word);
    auto entry = shortTokenCache_.find(word);
    if (!entry) return analyzeWordBoundary(word);
    if (entry->shouldReplace && entry->convertedToken && entry->targetLayout) {
        // The entry may come from a reading of the conversion that the
        // text's language rules out (below).
        if (continuesContext(word) && !isSingleLanguage(deps_.dictionaries.analyzeCompleteWord(*entry->convertedToken)))
            return analyzeWordBoundary(word);
        plannedExecution = makePlan(word, *entry->convertedToken, *entry->targetLayout, true);
        return true;
    }
    plannedExecution.reset();
    return false;
}

bool AutoReplacer::isEnglishContraction(const std::string& text) const {
    // The lists hold no word with an apostrophe and a lookup stops at one,
    // so "I'm" or "isn't" is read as its English word and a contraction
    // ending: I + m, is + n't, can + 't.
    const size_t apostrophe = text.find('\'');
    if (apostrophe == std::string::npos || apostrophe == 0 || text.find('\'', apostrophe + 1) != std::string::npos)
        return false;
    const std::string stem = text::toLower(text.substr(0, apostrophe));
    const std::string ending = text::toLower(text.substr(apostrophe + 1));
    auto isWord = [&](const std::string& w) {
        return !w.empty() && deps_.dictionaries.isCompleteWord(w, KeyboardLayout::EnUS);
    };
    if (ending == "s" || ending == "m" || ending == "re" || ending == "ve" || ending == "ll" || ending == "d")
        return isWord(stem);
    if (ending == "t") return isWord(stem) || (stem.size() > 1 && stem.back() == 'n' && isWord(stem.substr(0, stem.size() - 1)));
    return false;
}

bool AutoReplacer::isRussianNumeral(const std::string& text) const {
    // A number with a Russian case ending or word after a hyphen: "8-ым",
    // "2-х", "24-часовой".
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits + 1 >= text.size() || text[digits] != '-') return false;
    const std::string rest = text.substr(digits + 1);
    const auto letters = text::toUtf32(rest);
    for (char32_t c : letters)
        if (c < U'а' || c > U'я') return false;
    static const std::set<std::u32string> endings = {
        U"й",  U"я",  U"е",  U"ю",  U"м",  U"х",  U"го", U"му", U"ми", U"ти", U"ая", U"ее", U"ей", U"ие",
        U"ий", U"им", U"их", U"ое", U"ой", U"ом", U"ую", U"ые", U"ый", U"ым", U"ых", U"ого", U"его", U"ому",
        U"ему", U"ыми", U"ими"};
    if (endings.count(letters)) return true;
    return letters.size() > 1 && deps_.dictionaries.isCompleteWord(rest, KeyboardLayout::RuRU);
}

std::optional<KeyboardLayout> AutoReplacer::compoundLanguage(const std::string& text) const {
    // "из-за", "кто-то", "well-known": no list holds a word with a hyphen and
    // a lookup stops at one, so such a word is read as its parts.
    if (text.find('-') == std::string::npos) return std::nullopt;
    if (isRussianNumeral(text)) return KeyboardLayout::RuRU;
    std::optional<KeyboardLayout> language;
    size_t parts = 0, start = 0, longest = 0;
    while (start <= text.size()) {
        size_t end = text.find('-', start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text::toLower(text.substr(start, end - start));
        auto script = scriptOf(part);
        if (part.empty() || !script || (language && *language != *script) || ++parts > 3 ||
            !deps_.dictionaries.isCompleteWord(part, *script))
            return std::nullopt;
        language = script;
        longest = std::max(longest, text::characterCount(part));
        start = end + 1;
    }
    // Letters alone ("B-B") are no compound.
    return parts >= 2 && longest >= 2 ? language : std::nullopt;
}

bool AutoReplacer::analyzeWordBoundary(const std::string& word) {
    bool isShort = text::characterCount(word) <= ShortWordCache::maxLength;
    bool contextual = false;
    const size_t abbreviation = latinAbbreviationLength(word);
    // Two capitals stay as typed, except inside Russian text, where their
    // keys are a Russian word in capitals far more often than a Latin
    // abbreviation ("BP" is "ИЗ" in a heading); three or four are converted
    // only into a whole word written in capitals ("JLBY" is "ОДИН"), never
    // by its core.
    const bool twoCapitals = abbreviation == 2 || isCapitalWithShiftedMark(word);
    const bool keptAsAbbreviation = twoCapitals && contextLanguage() != KeyboardLayout::RuRU;
    contextual = twoCapitals;
    if (!keptAsAbbreviation && deps_.dictionaries.analyzeCompleteWord(word) == PrefixAnalysis::None &&
        !isPunctuatedOwnWord(word, true)) {
        std::string c = convertTyped(word);
        PrefixAnalysis ca = deps_.dictionaries.analyzeCompleteWord(c);
        const bool marksOnly = !hasLetter(word) && std::none_of(word.begin(), word.end(), [](char ch) {
            return ch >= '0' && ch <= '9';
        });
        // A Russian word of letters without a vowel ("ст", "кв", "мг") is an
        // abbreviation, written with its full stop, or an interjection; its
        // keys alone are far more often a Latin token ("cn", "rd", "vu"),
        // except inside Russian text.
        if (ca == PrefixAnalysis::OnlyRussian && text::characterCount(c) > 1 && !hasRussianVowel(c)) {
            contextual = true;
            if (contextLanguage() != KeyboardLayout::RuRU) ca = PrefixAnalysis::Ambiguous;
        }
        // Inside a text of the word's own script's language, a letter is
        // not read as punctuation, an apostrophe or a hyphen: that turns a
        // Russian form missing from the list into English ("шею" as "it.",
        // "хулу" as "[eke"); a longer word seldom reads as an English one by
        // chance ("Уккщкб" is "Error,"). Such an answer depends on the text,
        // so it is not cached.
        const bool letterKept = ca == PrefixAnalysis::None && !abbreviation && continuesContext(word) &&
                                readsLetterAsPunctuation(word, c) && letterCount(c) <= 3;
        contextual = contextual || letterKept;
        // Two capitals inside Russian text are a word there, with its
        // punctuation too ("LF!" is "ДА!").
        const bool coreAllowed = !abbreviation || (twoCapitals && !keptAsAbbreviation);
        if (ca == PrefixAnalysis::None && coreAllowed && !letterKept) {
            const bool russianText = contextLanguage() == KeyboardLayout::RuRU;
            auto core = wordOfConversion(word, c, marksOnly && russianText, russianText);
            contextual = contextual || isItemLetter(word);
            if (core) ca = deps_.dictionaries.analyzeCompleteWord(*core);
            // "г.", "р.", "т.", "т.к.": Russian letters with their full stops
            // are an abbreviation, though no list holds them.
            if (ca == PrefixAnalysis::None && core && contextLanguage() != KeyboardLayout::EnUS &&
                (isRussianLetterAbbreviation(*core, c) || isRussianDottedAbbreviation(*core, c))) {
                ca = PrefixAnalysis::OnlyRussian;
                contextual = true;
            }
            if (ca == PrefixAnalysis::None && isEnglishContraction(core ? *core : c)) ca = PrefixAnalysis::OnlyEnglish;
            if (ca == PrefixAnalysis::None && !compoundLanguage(word)) {
                if (auto language = compoundLanguage(core ? *core : c))
                    ca = *language == KeyboardLayout::RuRU ? PrefixAnalysis::OnlyRussian : PrefixAnalysis::OnlyEnglish;
            }
        }
        // The comma and the semicolon are the keys of б and ж (бы, же): marks
        // alone that give one letter are such a word typed on the English
        // layout only inside Russian text, and never in capitals ("<" is Б,
        // ":" Ж).
        if (isSingleLanguage(ca) && marksOnly && letterCount(c) == 1) {
            contextual = true;
            if (contextLanguage() != KeyboardLayout::RuRU || !text::isLowercase(firstLetter(c)))
                ca = PrefixAnalysis::Ambiguous;
        }
        if (isSingleLanguage(ca) && !capitalFromPunctuation(word, c)) {
            if (isShort && !contextual) shortTokenCache_.record(word, {true, c, layoutOf(ca)});
            plannedExecution = makePlan(word, c, layoutOf(ca), true);
            return true;
        }
    }
    if (isShort && !contextual) shortTokenCache_.record(word, ShortTokenEntry::noReplacement());
    plannedExecution.reset();
    return false;
}

PlannedExecution AutoReplacer::makePlan(const std::string& token, const std::string& replacement,
                                        KeyboardLayout layout, bool appendSpace) const {
    auto marker = parseCursorMarker(replacement);
    PlannedExecution plan;
    plan.token = appendSpace ? token + " " : token;
    plan.deleteCount = static_cast<int>(text::characterCount(token)) + (appendSpace ? 1 : 0);
    plan.text = marker.text + (appendSpace && !marker.found ? " " : "");
    plan.layout = layout;
    plan.cursorOffset = marker.found ? marker.offset : 0;
    return plan;
}

bool AutoReplacer::executePlannedReplacement(int extraDelete, Completion completion) {
    if (!plannedExecution) return false;
    PlannedExecution plan = std::move(*plannedExecution);
    plannedExecution.reset();
    int total = plan.deleteCount + extraDelete;
    if (!executor_ || executor_->isExecuting() || total < 1 || plan.text.empty()) {
        state_ = ReplacementState::Idle;
        if (plan.switchesLayout) forgetContext();
        return false;
    }
    state_ = ReplacementState::Replacing;
    executor_->setExecuting();
    std::weak_ptr<bool> alive = alive_;
    auto finished = [this, alive, plan, completion = std::move(completion)](bool success) {
        if (alive.lock()) {
            state_ = ReplacementState::Idle;
            plannedExecution.reset();
            // The word stands as typed, in no language known here.
            if (!success) forgetContext();
        }
        if (completion) completion(success, plan.token, plan.text, plan.layout);
    };
    ReplacementExecutorProtocol* executor = executor_;
    deps_.scheduler.postBackground(Priority::UserInteractive, [executor, total, plan, finished]() mutable {
        executor->performReplacement(total, plan.text, plan.cursorOffset, std::move(finished));
    });
    return true;
}

void AutoReplacer::handleDictionariesReload() {
    shortTokenCache_.setReady(false);
    analysisCache_.removeAll();
    startShortTokenBuild();
}

void AutoReplacer::warmUpShortTokenCache() {
    if (deps_.dictionaries.analyzeCompleteWord("test") != PrefixAnalysis::TooShort) startShortTokenBuild();
}

void AutoReplacer::startShortTokenBuild() {
    uint64_t generation = shortTokenCache_.beginBuild();
    std::weak_ptr<bool> alive = alive_;
    deps_.scheduler.postBackground(Priority::Utility, [this, alive, generation] {
        if (alive.lock()) buildShortTokenCache(generation);
    });
}

void AutoReplacer::buildShortTokenCache(uint64_t generation) {
    auto enPath = findWordList(deps_.resourceDirs, "en.txt");
    auto ruPath = findWordList(deps_.resourceDirs, "ru.txt");
    if (!enPath || !ruPath) return;
    auto enText = readFile(*enPath);
    auto ruText = readFile(*ruPath);
    if (!enText || !ruText) return;
    auto userWords = ShortWordCache::shortWords(deps_.dictionaries.getUserWords());
    ShortTokenMap built;
    QwertyJcukenLayoutConverter converter;
    ShortWordCache::fill(ShortWordCache::shortWords(*enText), KeyboardLayout::RuRU, deps_.dictionaries, converter, built);
    ShortWordCache::fill(ShortWordCache::shortWords(*ruText), KeyboardLayout::EnUS, deps_.dictionaries, converter, built);
    ShortWordCache::fill(userWords, std::nullopt, deps_.dictionaries, converter, built);
    enText.reset();
    ruText.reset();
    // The two list texts were read whole: return their pages.
    ::malloc_trim(0);
    std::weak_ptr<bool> alive = alive_;
    deps_.scheduler.postMain([this, alive, generation, built = std::move(built)]() mutable {
        // An older build that finishes late must not replace a newer one.
        if (alive.lock()) shortTokenCache_.publish(generation, std::move(built));
    });
}

} // namespace vextil
