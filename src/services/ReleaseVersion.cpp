/*
 * Parses version text from the outside in: build data is cut off at the first "+", the tag at the
 * first "-", and what remains must be the numbers. Any malformed piece rejects the whole text.
 * Comparison goes by the numbers, then by the presence of a tag, then by the tag parts. Build data
 * survives only in `text()`, so "1.0+a" and "1.0+b" are equal though their texts differ.
 */
#include "services/ReleaseVersion.h"

#include <algorithm>

namespace vextil {
namespace {

constexpr size_t maxNumbers = 4;
// The largest value is 999999999; ten digits could exceed 4294967295 and wrap in `parse`.
constexpr size_t maxDigits = 9;  // fits in 32 bits
constexpr size_t maxLength = 64;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isTagCharacter(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Empty parts are kept, so callers can reject them: "1..2" gives "1", "" and "2", and an empty
// text gives one empty part. The parts are views into `s` and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == separator) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

bool isNumber(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isDigit); }

std::strong_ordering compareTagPart(const std::string& a, const std::string& b) {
    bool numberA = isNumber(a), numberB = isNumber(b);
    if (numberA && numberB) {
        // Without leading zeros, a longer number is a larger one.
        std::string_view x = a, y = b;
        // For all zeros the search finds nothing and the minimum leaves one digit: "000" becomes
        // "0", "007" becomes "7".
        x.remove_prefix(std::min(x.find_first_not_of('0'), x.size() - 1));
        y.remove_prefix(std::min(y.find_first_not_of('0'), y.size() - 1));
        // Compared as text because tag numbers have no digit limit of their own: "10" beats "9" by
        // length, and equal lengths compare digit by digit.
        if (x.size() != y.size()) return x.size() <=> y.size();
        return x.compare(y) <=> 0;
    }
    if (numberA != numberB) return numberA ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

} // namespace

std::optional<ReleaseVersion> ReleaseVersion::parse(std::string_view text) {
    if (text.empty() || text.size() > maxLength) return std::nullopt;
    ReleaseVersion version;
    version.text_ = std::string(text);
    std::string_view rest = text.substr(0, text.find('+'));
    if (size_t plus = text.find('+'); plus != std::string_view::npos) {
        std::string_view build = text.substr(plus + 1);
        for (auto part : split(build, '.'))
            if (part.empty() || !std::all_of(part.begin(), part.end(), isTagCharacter)) return std::nullopt;
    }
    // Later dashes belong to the tag: "1.0-rc-1" has the numbers "1.0" and the tag "rc-1".
    std::string_view core = rest.substr(0, rest.find('-'));
    if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
        for (auto part : split(rest.substr(dash + 1), '.')) {
            if (part.empty() || !std::all_of(part.begin(), part.end(), isTagCharacter)) return std::nullopt;
            version.preRelease_.emplace_back(part);
        }
    }
    auto numbers = split(core, '.');
    if (numbers.size() > maxNumbers) return std::nullopt;
    for (auto part : numbers) {
        if (!isNumber(part) || part.size() > maxDigits) return std::nullopt;
        uint32_t value = 0;
        for (char c : part) value = value * 10 + static_cast<uint32_t>(c - '0');
        version.numbers_.push_back(value);
    }
    // Padding makes "1.0" equal to "1.0.0" and gives both sides of a comparison the same length.
    version.numbers_.resize(maxNumbers, 0);
    return version;
}

std::strong_ordering ReleaseVersion::operator<=>(const ReleaseVersion& other) const {
    if (auto order = numbers_ <=> other.numbers_; order != 0) return order;
    // A release comes after its pre-releases.
    if (preRelease_.empty() != other.preRelease_.empty())
        return preRelease_.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    for (size_t i = 0; i < std::min(preRelease_.size(), other.preRelease_.size()); ++i)
        if (auto order = compareTagPart(preRelease_[i], other.preRelease_[i]); order != 0) return order;
    // All shared parts are equal, so the longer tag is later: "beta" comes before "beta.1".
    return preRelease_.size() <=> other.preRelease_.size();
}

} // namespace vextil
