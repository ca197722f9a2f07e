/*
 * Passes a feed body through a row of checks, where the first failure gives no release, and
 * normalizes and trims the notes at the end.
 */
#include "services/UpdateRelease.h"

#include <nlohmann/json.hpp>

#include "core/Text.h"
#include "services/ApiURL.h"

namespace vextil {

std::optional<UpdateRelease> UpdateRelease::fromFeed(std::string_view body) {
    if (body.size() > maxFeedSize) return std::nullopt;
    // With exceptions turned off, malformed JSON comes back as a discarded value instead of a
    // throw.
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto version = json.find("version");
    auto url = json.find("url");
    auto notes = json.find("notes");
    if (version == json.end() || !version->is_string() || url == json.end() || !url->is_string()) return std::nullopt;
    // Missing notes become an empty text, but a null or a number here rejects the feed.
    if (notes != json.end() && !notes->is_string()) return std::nullopt;
    auto parsed = ReleaseVersion::parse(version->get<std::string>());
    if (!parsed) return std::nullopt;
    std::string address = url->get<std::string>();
    if (!ApiURL::isAllowedForApi(address)) return std::nullopt;
    std::string text = notes != json.end() ? notes->get<std::string>() : std::string();
    return UpdateRelease{*parsed, std::move(address), text::trim(text::nfc(text))};
}

} // namespace vextil
