/*
 * Checks which texts ReleaseVersion accepts and how it orders them, with v() turning each literal
 * into a version for the comparisons.
 */
#include "services/ReleaseVersion.h"

#include <gtest/gtest.h>

namespace vextil {
namespace {

// A text that does not parse is reported, then replaced by version 0 so that the test can go on
// without reading an empty optional.
ReleaseVersion v(const char* text) {
    auto parsed = ReleaseVersion::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(*ReleaseVersion::parse("0"));
}

TEST(ReleaseVersion, OrdersReleasesAndPreReleasesAsFeedsMeanThem) {
    struct Case {
        const char* older;
        const char* newer;
    };
    for (auto [older, newer] : std::vector<Case>{
             {"1.0.0", "1.0.1"},
             {"1.0.9", "1.0.10"},          // numbers, not text
             {"1.9", "1.10.0"},            // missing parts are 0
             {"1.0.0-beta.1", "1.0.0"},    // a pre-release comes before its release
             {"1.0.0-beta.2", "1.0.0-beta.10"},
             {"1.0.0-alpha", "1.0.0-beta"},
             {"1.0.0-1", "1.0.0-alpha"},   // numeric tags before words
             {"1.0.0-beta", "1.0.0-beta.1"},
             {"1.0.0", "1.1.0-beta.1"},
             {"0.9.9.9", "1"},
         }) {
        // Each pair is compared in both directions, so < and > cannot disagree.
        EXPECT_LT(v(older), v(newer)) << older << " < " << newer;
        EXPECT_GT(v(newer), v(older)) << newer << " > " << older;
    }
    EXPECT_EQ(v("1.0"), v("1.0.0"));
    EXPECT_EQ(v("1.0.0+build.7"), v("1.0.0"));  // build data does not count
    // The text comes back as it was written, pre-release tag included.
    EXPECT_EQ(v("1.1.0-beta.1").text(), "1.1.0-beta.1");
}

TEST(ReleaseVersion, RefusesWhatIsNoVersion) {
    for (const char* text : {"", "v1.0", "1..0", "1.0.", ".1", "1.0.0.0.0", "1.0-", "1.0-beta..1", "1.0-бета",
                             "1.0 ", " 1.0", "1,0", "1.0+", "1234567890.0", "1.0-<b>", "latest"})
        EXPECT_FALSE(ReleaseVersion::parse(text)) << '"' << text << '"';
    // Digits alone, so it is the length that is refused and not a character.
    EXPECT_FALSE(ReleaseVersion::parse(std::string(65, '1')));
}

} // namespace
} // namespace vextil
