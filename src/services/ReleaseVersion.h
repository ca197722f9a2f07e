#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vextil {

// A program version as release feeds and builds write it: one to four
// numbers joined by dots ("1.0", "1.2.3"), then optionally a pre-release tag
// after "-" ("1.1.0-beta.2") and build data after "+", which does not count.
// Missing numbers count as 0; a pre-release comes before its release; tags
// compare part by part, numbers numerically and below words.
class ReleaseVersion {
public:
    static std::optional<ReleaseVersion> parse(std::string_view text);

    const std::string& text() const { return text_; }
    std::strong_ordering operator<=>(const ReleaseVersion& other) const;
    bool operator==(const ReleaseVersion& other) const { return (*this <=> other) == 0; }

private:
    std::string text_;
    std::vector<uint32_t> numbers_;     // always four
    std::vector<std::string> preRelease_;  // empty for a release
};

} // namespace vextil
