#include "keyboard/UniversalCanvaDetector.h"

#include <gtest/gtest.h>

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeWorkspace.h"

namespace vextil {
namespace {

TEST(UniversalCanvaDetectorScore, PosterWithSizeScoresFiftyFive) {
    auto s = UniversalCanvaDetector::score("Poster 1080 x 1350 - Chrome");
    EXPECT_EQ(s.score, 55);
    EXPECT_EQ(s.indicators, (std::vector<std::string>{"template:poster", "size:1080 x 1350"}));
}

TEST(UniversalCanvaDetectorScore, WordsMatchOnlyAsWholeWords) {
    EXPECT_EQ(UniversalCanvaDetector::score("Browsing History").score, 0);
    EXPECT_EQ(UniversalCanvaDetector::score("Senior designer wanted").score, 0);
    EXPECT_EQ(UniversalCanvaDetector::score("Layouts and visuals").score, 0);
    EXPECT_EQ(UniversalCanvaDetector::score("My story").score, 30);
    EXPECT_EQ(UniversalCanvaDetector::score("Banner-1080px").score, 40);
}

TEST(UniversalCanvaDetectorScore, DomainScoresBothDirectEntries) {
    auto s = UniversalCanvaDetector::score("www.canva.com/design");
    EXPECT_EQ(s.indicators.front(), "direct:canva");
    EXPECT_EQ(s.score, 100 + 100 + 30);
}

class CanvaDetection : public testing::Test {
protected:
    void focusTitle(std::string title, std::optional<std::string> url = std::nullopt) {
        FocusedElement element;
        element.role = "AXGroup";
        element.focusedWindowTitle = std::move(title);
        element.windowTitles = {"Canva poster 1080 x 1350"};  // another window: not consulted
        element.url = std::move(url);
        accessibility.focus(element);
    }
    fakes::FakeWorkspace workspace;
    fakes::FakeAccessibility accessibility;
};

TEST_F(CanvaDetection, FocusedWindowTitleBelowThresholdIsNotDetected) {
    workspace.activate("firefox");
    focusTitle("Page layout");
    auto r = UniversalCanvaDetector::detect(workspace, accessibility);
    EXPECT_FALSE(r.detected);
    EXPECT_EQ(r.method, "Pattern");
    EXPECT_EQ(r.detail, "Insufficient confidence: 10/15");
}

TEST_F(CanvaDetection, TwoDesignWordsReachTheThreshold) {
    workspace.activate("firefox");
    focusTitle("Layout visual");
    auto r = UniversalCanvaDetector::detect(workspace, accessibility);
    EXPECT_TRUE(r.detected);
    EXPECT_EQ(r.confidence, 20);
    EXPECT_EQ(r.detail, "Score: 20, Indicators: design:visual, design:layout");
}

TEST_F(CanvaDetection, AddressDecidesAlone) {
    workspace.activate("firefox");
    focusTitle("Poster 1080 x 1350", "https://example.org/?q=1");
    auto r = UniversalCanvaDetector::detect(workspace, accessibility);
    EXPECT_FALSE(r.detected);
    EXPECT_EQ(r.method, "URL");
    EXPECT_EQ(r.detail.find("example"), std::string::npos) << "the address stays out of the result";

    focusTitle("Untitled", "https://WWW.CANVA.COM/design/x");
    r = UniversalCanvaDetector::detect(workspace, accessibility);
    EXPECT_TRUE(r.detected);
    EXPECT_EQ(r.confidence, 100);
    EXPECT_EQ(r.detail, "canva.com domain found");
}

TEST_F(CanvaDetection, NothingFrontmostOrNoWindow) {
    EXPECT_EQ(UniversalCanvaDetector::detect(workspace, accessibility).detail, "No frontmost app");
    workspace.activate("firefox");
    EXPECT_EQ(UniversalCanvaDetector::detect(workspace, accessibility).detail, "Failed to get windows");
}

} // namespace
} // namespace vextil
