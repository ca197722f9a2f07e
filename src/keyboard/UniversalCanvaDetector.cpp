/*
 * Decides whether the focused page is the Canva editor and says how it knows. The address of the
 * focused element settles the question when there is one. Otherwise the window title is scored by
 * adding points for known words and pixel sizes, and the sum is compared with the threshold.
 * Everything is computed afresh on each call, and only the word and pattern tables are kept
 * between calls.
 */
#include "keyboard/UniversalCanvaDetector.h"

#include <regex>

#include "core/Text.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

namespace vextil {

namespace {

// Applies to each query of the focused element. A detection without an address makes two such
// queries, one for the address and one for the title.
constexpr Seconds accessibilityTimeout{0.25};

bool isWordCharacter(char32_t cp) { return text::isLetter(cp); }

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte. For a two-byte letter
// ending at pos 2, start moves from 1 to 0 and both bytes are decoded. At the beginning of the
// text it returns 0, meaning no character.
char32_t codePointBefore(std::string_view s, size_t pos) {
    if (pos == 0) return 0;
    size_t start = pos - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    return text::firstCodePoint(s.substr(start, pos - start));
}

// The word occurs with no letter right before or after it, so that "story"
// is not found in "history" nor "design" in "designer".
bool containsWord(std::string_view haystack, std::string_view word) {
    // Searching goes on one byte after a rejected hit, so a bad occurrence does not hide a good
    // one. In "history story" the hit at 2 follows the letter i and fails, while the hit at 8
    // follows a space and succeeds.
    for (size_t pos = haystack.find(word); pos != std::string_view::npos; pos = haystack.find(word, pos + 1)) {
        const size_t end = pos + word.size();
        const bool startOk = !isWordCharacter(codePointBefore(haystack, pos));
        const bool endOk = end >= haystack.size() || !isWordCharacter(text::firstCodePoint(haystack.substr(end)));
        if (startOk && endOk) return true;
    }
    return false;
}

// Words that are worth the same points and share an indicator prefix. They must be lower case,
// because the title is lowered before the search.
struct WordGroup {
    int points;
    const char* prefix;
    std::vector<std::string_view> words;
};

const std::vector<WordGroup>& groupsBeforeSizes() {
    static const std::vector<WordGroup> groups = {
        {100, "direct:", {"canva", UniversalCanvaDetector::canvaDomain}},
        {30, "template:", {"template", "design", "carousel", "poster", "banner", "flyer", "story"}},
    };
    return groups;
}

// Kept apart from the other groups so that its indicators come after the sizes. The order shows in
// the detail text and does not affect the sum.
const WordGroup& designGroup() {
    static const WordGroup group{10, "design:", {"px", "graphic", "visual", "layout", "creative"}};
    return group;
}

void scoreWords(const WordGroup& group, const std::string& title, UniversalCanvaDetector::Score& out) {
    for (auto word : group.words) {
        // A word scores once however often it occurs, but several words of one group add up.
        if (!containsWord(title, word)) continue;
        out.score += group.points;
        out.indicators.push_back(group.prefix + std::string(word));
    }
}

void scoreSizes(const std::string& title, UniversalCanvaDetector::Score& out) {
    // Compiled on the first call and reused, since building a regex costs far more than reading
    // the table.
    static const std::vector<std::pair<std::string, std::regex>> sizes = [] {
        std::vector<std::pair<std::string, std::regex>> list;
        for (const char* p : {"1080 x 1350", "1920 x 1080", "800 x 800", "1200 x 1200", "x \\d+ px"})
            list.emplace_back(p, std::regex(p));
        return list;
    }();
    for (const auto& [pattern, re] : sizes) {
        // Patterns add up too: "1080 x 1350 px" matches both the exact size and the general "x \d+
        // px", which makes 50 points.
        if (!std::regex_search(title, re)) continue;
        out.score += 25;
        out.indicators.push_back("size:" + pattern);
    }
}

UniversalCanvaDetector::DetectionResult pattern(bool detected, int confidence, std::string detail) {
    return {detected, confidence, "Pattern", std::move(detail)};
}

} // namespace

// The sum has no upper limit. "Poster 1080 x 1350 px" gives 30 for the word, 50 for the two size
// patterns and 10 for "px", 90 in all. A title with "canva.com" gets 200, because "canva" is also
// found as a word before the dot.
UniversalCanvaDetector::Score UniversalCanvaDetector::score(std::string_view rawTitle) {
    const std::string title = text::toLower(rawTitle);
    Score out;
    for (const auto& group : groupsBeforeSizes()) scoreWords(group, title, out);
    scoreSizes(title, out);
    scoreWords(designGroup(), title, out);
    return out;
}

std::optional<std::string> UniversalCanvaDetector::currentURL(const Workspace& workspace,
                                                              Accessibility& accessibility) {
    if (!workspace.frontmostApplication()) return std::nullopt;
    auto element = accessibility.focusedElement(accessibilityTimeout);
    // A missing and an empty address are treated alike, so that the caller falls back to the title
    // in both cases.
    if (!element || !element->url || element->url->empty()) return std::nullopt;
    return element->url;
}

UniversalCanvaDetector::DetectionResult UniversalCanvaDetector::detectByWindowTitles(
    const Workspace& workspace, Accessibility& accessibility) {
    if (!workspace.frontmostApplication()) return pattern(false, 0, "No frontmost app");
    auto element = accessibility.focusedElement(accessibilityTimeout);
    if (!element || element->focusedWindowTitle.empty()) return pattern(false, 0, "Failed to get windows");

    Score best = score(element->focusedWindowTitle);
    // One design word (10) stays below the threshold of 15, while two (20) or a single template
    // word (30) reach it. The score is reported as the confidence either way.
    if (best.score < threshold)
        return pattern(false, best.score,
                       "Insufficient confidence: " + std::to_string(best.score) + "/" + std::to_string(threshold));
    std::string joined;
    for (const auto& indicator : best.indicators) joined += (joined.empty() ? "" : ", ") + indicator;
    return pattern(true, best.score, "Score: " + std::to_string(best.score) + ", Indicators: " + joined);
}

UniversalCanvaDetector::DetectionResult UniversalCanvaDetector::detect(const Workspace& workspace,
                                                                       Accessibility& accessibility) {
    auto url = currentURL(workspace, accessibility);
    // The title is consulted only when no address was found. Another site's address ends the
    // detection even if its title would score high.
    if (!url) return detectByWindowTitles(workspace, accessibility);
    if (text::toLower(*url).find(canvaDomain) != std::string::npos)
        return {true, 100, "URL", std::string(canvaDomain) + " domain found"};
    // The address itself stays out of the result: it may carry private query data.
    return {false, 0, "URL", "Non-Canva domain"};
}

} // namespace vextil
