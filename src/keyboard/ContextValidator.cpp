/*
 * Judges copied text by limits that depend on the type of application. validate looks up the
 * limits, measures the trimmed text and applies the rules in order: mixed scripts and word count
 * for Canvas, then length, then line breaks. The first rule broken supplies the reason, and the
 * limits are returned with every verdict.
 */
#include "keyboard/ContextValidator.h"

#include <limits>
#include <vector>

#include "core/Text.h"

namespace vextil {

namespace {

struct Limits {
    int64_t maxLength;
    bool allowsMultiline;
    const char* appType;
    bool canvasRules;
};

Limits limitsFor(ApplicationDetector::ApplicationType type) {
    switch (type) {
    case ApplicationDetector::ApplicationType::Browser: return {100, true, "Browser app", false};
    case ApplicationDetector::ApplicationType::Canvas: return {20, false, "Canvas app", true};
    case ApplicationDetector::ApplicationType::Desktop: break;
    }
    // Reached for Desktop; the largest int64_t means that the length rule cannot reject anything
    // there.
    return {std::numeric_limits<int64_t>::max(), true, "Desktop app", false};
}

bool isBasicLatinLetter(char32_t cp) { return (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z'); }

bool isRussianLetter(char32_t cp) {
    // The two ranges cover the 32 basic letters in each case; ё and Ё lie outside them and need
    // their own tests.
    return (cp >= U'\u0430' && cp <= U'\u044F') || (cp >= U'\u0410' && cp <= U'\u042F') || cp == U'ё' ||
           cp == U'Ё';
}

// Digits, punctuation and other scripts count for neither side: "a1" is not mixed, "aб" is.
bool hasMixedScript(std::u32string_view s) {
    bool latin = false, russian = false;
    for (char32_t cp : s) {
        latin = latin || isBasicLatinLetter(cp);
        russian = russian || isRussianLetter(cp);
        if (latin && russian) return true;
    }
    return false;
}

// Counts the steps from separator to non-separator, so runs of spaces add nothing: "a  b" gives 2.
size_t wordCount(std::u32string_view s) {
    size_t words = 0;
    bool inWord = false;
    for (char32_t cp : s) {
        bool separator = text::isWhitespace(cp);
        if (!separator && !inWord) ++words;
        inWord = !separator;
    }
    return words;
}

} // namespace

ContextValidator::ValidationResult ContextValidator::validate(std::string_view t,
                                                              ApplicationDetector::ApplicationType type) {
    const Limits limits = limitsFor(type);
    ValidationResult result{false, {}, limits.maxLength, limits.allowsMultiline, limits.appType};

    const std::string trimmed = text::trim(t);
    const std::u32string codePoints = text::toUtf32(trimmed);
    const auto length = static_cast<int64_t>(text::characterCount(trimmed));
    // Looked for in the untrimmed text, so a break at the very end counts too: "abc\n" is rejected
    // for Canvas although it is short.
    const bool hasLineBreak = t.find('\n') != std::string_view::npos || t.find('\r') != std::string_view::npos;

    if (limits.canvasRules) {
        if (hasMixedScript(codePoints)) {
            result.reason = "Mixed script content detected - likely UI corruption or wrong layout";
            return result;
        }
        // Three words pass and four do not, however short: "a b c d" is rejected here, before its
        // length is compared with the limit of 20.
        if (size_t words = wordCount(codePoints); words > 3) {
            result.reason = "Multi-word content detected (" + std::to_string(words) +
                            " words) - likely accidental capture, not text editing";
            return result;
        }
    }
    // The limit itself is allowed: for Canvas, 20 characters pass and 21 fail.
    if (length > limits.maxLength) {
        result.reason = "Text too long (" + std::to_string(length) + " chars, max " +
                        std::to_string(limits.maxLength) + ") - likely data object, not text editing";
        return result;
    }
    // A line break is rejected at any length the type allows, the limit itself included.
    if (!limits.allowsMultiline && hasLineBreak) {
        result.reason = "Multiline content detected - likely structured data, not text editing";
        return result;
    }
    result.isValid = true;
    result.reason = "Content validation passed (" + std::to_string(length) + " chars)";
    return result;
}

ContextValidator::ValidationResult ContextValidator::validate(std::string_view t, const Workspace& workspace) {
    return validate(t, ApplicationDetector::detect(workspace));
}

} // namespace vextil
