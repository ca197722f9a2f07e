/*
 * Checks the rules that decide whether a captured text may be converted, by application type and
 * then by frontmost application. A table of cases pins both the verdict and the exact reason text,
 * with most cases sitting on or just past a limit. A separate test calls the workspace overload
 * and reads the limits carried in its result.
 */
#include "keyboard/ContextValidator.h"

#include <gtest/gtest.h>

#include "fakes/FakeWorkspace.h"

namespace vextil {
namespace {

using Type = ApplicationDetector::ApplicationType;

struct Case {
    // Becomes the suffix of the generated test's name, so it must be unique in the table and hold
    // only characters GoogleTest accepts in a name.
    const char* name;
    Type type;
    std::string text;
    bool valid;
    std::string reason;
};

class ContextValidatorCases : public testing::TestWithParam<Case> {};

TEST_P(ContextValidatorCases, DecidesByApplicationType) {
    const Case& c = GetParam();
    auto result = ContextValidator::validate(c.text, c.type);
    EXPECT_EQ(result.isValid, c.valid);
    EXPECT_EQ(result.reason, c.reason);
}

// Exactly at the browser limit: this passes with 100 characters, and one more letter makes 101 and
// fails.
const std::string hundred(100, 'a');
const std::string thousands(50000, 'a');

// Lengths are counted in characters after the outer spaces are trimmed. The browser case of 60
// Latin letters plus "привет" is 66 characters although its UTF-8 form takes 72 bytes, and 100
// letters with two spaces on each side still count as 100. A trailing newline is not forgiven on a
// canvas: "word\n" counts as multiline. Mixed scripts and line breaks fail on a canvas but pass in
// a browser.
INSTANTIATE_TEST_SUITE_P(
    Rules, ContextValidatorCases,
    testing::Values(
        Case{"CanvasSingleLatinWord", Type::Canvas, "hello", true, "Content validation passed (5 chars)"},
        Case{"CanvasMixedScript", Type::Canvas, "hello мир", false,
             "Mixed script content detected - likely UI corruption or wrong layout"},
        Case{"CanvasFourWords", Type::Canvas, "a b c d", false,
             "Multi-word content detected (4 words) - likely accidental capture, not text editing"},
        Case{"CanvasThreeWords", Type::Canvas, "a b c", true, "Content validation passed (5 chars)"},
        Case{"CanvasTooLong", Type::Canvas, std::string(21, 'x'), false,
             "Text too long (21 chars, max 20) - likely data object, not text editing"},
        Case{"CanvasTwoLines", Type::Canvas, "ab\ncd", false,
             "Multiline content detected - likely structured data, not text editing"},
        Case{"CanvasTrailingNewlineIsALineBreak", Type::Canvas, "word\n", false,
             "Multiline content detected - likely structured data, not text editing"},
        Case{"CanvasLatinWithDigits", Type::Canvas, "abc123", true, "Content validation passed (6 chars)"},
        Case{"BrowserHundredChars", Type::Browser, hundred, true, "Content validation passed (100 chars)"},
        Case{"BrowserHundredAndOne", Type::Browser, hundred + "b", false,
             "Text too long (101 chars, max 100) - likely data object, not text editing"},
        Case{"BrowserSpacesAroundDoNotCount", Type::Browser, "  " + hundred + "  ", true,
             "Content validation passed (100 chars)"},
        Case{"BrowserLinesAndScriptsPass", Type::Browser, "hello\nмир", true,
             "Content validation passed (9 chars)"},
        Case{"BrowserCountsCharactersNotBytes", Type::Browser, std::string(60, 'x') + "привет", true,
             "Content validation passed (66 chars)"},
        Case{"DesktopAnyLength", Type::Desktop, thousands, true, "Content validation passed (50000 chars)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContextValidator, CarriesTheLimitsOfTheFrontmostApplication) {
    fakes::FakeWorkspace workspace;
    workspace.activate("firefox");
    auto browser = ContextValidator::validate("x", workspace);
    EXPECT_EQ(browser.appType, "Browser app");
    EXPECT_EQ(browser.maxLength, 100);
    workspace.activate("figma-linux");
    auto canvas = ContextValidator::validate("x", workspace);
    EXPECT_EQ(canvas.appType, "Canvas app");
    EXPECT_FALSE(canvas.allowsMultiline);
    // With no frontmost application the validator falls back to the desktop rules, under which
    // 50000 characters pass in the table above.
    workspace.clearFrontmost();
    EXPECT_EQ(ContextValidator::validate("x", workspace).appType, "Desktop app");
}

} // namespace
} // namespace vextil
