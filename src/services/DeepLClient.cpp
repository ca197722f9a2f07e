/*
 * Translates a text between Russian and English with one POST per call. translate checks the
 * connection and the text and picks the direction through detectLanguage; sendRequest builds the
 * JSON body and hands it to TrackedRequest, and handleResponse turns the answer into a translation
 * or an error. Failures found before sending reach the completion before translate returns. The
 * client changes no state of its own along the way.
 */
#include "services/DeepLClient.h"

#include <nlohmann/json.hpp>

#include "core/Scheduler.h"
#include "core/Text.h"
#include "services/ApiURL.h"
#include "services/NetworkMonitorProtocol.h"
#include "services/TrackedRequest.h"

namespace vextil {

namespace {

using Json = nlohmann::json;

// The parser's own message quotes the body; this one does not.
const char* const unreadableBody = "The data couldn't be read because it isn't in the correct format.";

bool isCyrillic(char32_t cp) {
    return (cp >= 0x0400 && cp <= 0x052F) || (cp >= 0x2DE0 && cp <= 0x2DFF) || (cp >= 0xA640 && cp <= 0xA69F);
}

// The last range takes in accented letters, such as é at 0xE9.
bool isLatin(char32_t cp) { return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= 0xC0 && cp <= 0x24F); }

template <class Test>
bool anyScalar(const std::u32string& scalars, Test test) {
    for (char32_t cp : scalars)
        if (test(cp)) return true;
    return false;
}

std::optional<std::string> stringMember(const Json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

} // namespace

DeepLClient::DeepLClient(Dependencies deps) : deps_(std::move(deps)) {}

std::optional<std::string> DeepLClient::detectLanguage(std::string_view text) {
    const std::string trimmed = text::trim(text);
    if (trimmed.empty()) return std::nullopt;
    size_t cyrillic = 0, latin = 0;
    for (const auto& character : text::characters(trimmed)) {
        // One character may hold several scalars. It counts once, and as Cyrillic if any of them
        // is, so a letter with a combining mark is not counted twice.
        const std::u32string scalars = text::toUtf32(character);
        if (anyScalar(scalars, isCyrillic)) ++cyrillic;
        else if (anyScalar(scalars, isLatin)) ++latin;
    }
    // Text such as "123!" has no letter of either script and so no language.
    if (cyrillic + latin < 1) return std::nullopt;
    // "Привет ok" counts 6 to 2 and gives RU; "да ok" counts 2 to 2 and gives EN.
    return latin < cyrillic ? "RU" : "EN";
}

void DeepLClient::translate(const std::string& text, Completion completion) {
    if (!deps_.network.isConnected()) return completion(DeepLResult::failure(DeepLError::noInternetConnection()));
    const std::string trimmed = text::trim(text);
    if (trimmed.empty()) return completion(DeepLResult::failure(DeepLError::emptyText()));
    auto source = detectLanguage(trimmed);
    if (!source) return completion(DeepLResult::failure(DeepLError::unsupportedLanguage()));
    const std::string target = *source == "RU" ? "EN" : "RU";
    sendRequest(trimmed, *source, target, std::move(completion));
}

void DeepLClient::sendRequest(const std::string& text, const std::string& sourceLang, const std::string& targetLang,
                              Completion completion) {
    HttpRequest request;
    request.method = "POST";
    request.url = deps_.apiBaseURL + path;
    // This tests only that the address is well formed, not whether its scheme and host are allowed
    // for the API.
    if (!ApiURL::parse(request.url)) return completion(DeepLResult::failure(DeepLError::invalidResponse()));
    request.timeout = requestTimeout;
    request.setHeader("Content-Type", "application/json");
    request.setHeader("User-Agent", userAgent);
    // The text travels as an array of one, which is why handleResponse reads only the first
    // translation.
    Json body = {{"text", Json::array({text})}, {"source_lang", sourceLang}, {"target_lang", targetLang}};
    try {
        // Strict handling throws on invalid UTF-8, so such a text fails here and is not sent.
        request.body = body.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        return completion(DeepLResult::failure(DeepLError::networkError("The text is not valid UTF-8.")));
    }

    // The callback captures the target code and the completion but not this client, since
    // handleResponse is static. An answer can therefore be handled without the client.
    TrackedRequest::send(deps_.session, deps_.requests, deps_.scheduler, serviceId, std::move(request),
                         [targetLang, completion = std::move(completion)](HttpResult result) {
                             completion(handleResponse(result, targetLang));
                         });
}

DeepLResult DeepLClient::handleResponse(const HttpResult& result, const std::string& targetLang) {
    if (!result.ok()) return DeepLResult::failure(DeepLError::networkError(result.error().description));
    const HttpResponse& response = result.value();
    if (response.status < 200 || response.status > 299) {
        // The server's body becomes the error message as it stands, unless it is not valid UTF-8.
        std::string message = text::isValidUtf8(response.body) ? response.body : "Unknown error";
        return DeepLResult::failure(DeepLError::apiError(response.status, std::move(message)));
    }
    // Checked before parsing, because an empty body would otherwise be reported as unreadable
    // JSON, a networkError, instead of invalidResponse.
    if (response.body.empty()) return DeepLResult::failure(DeepLError::invalidResponse());
    auto root = Json::parse(response.body, nullptr, false);
    if (root.is_discarded()) return DeepLResult::failure(DeepLError::networkError(unreadableBody));

    auto invalid = [] { return DeepLResult::failure(DeepLError::invalidResponse()); };
    if (!root.is_object()) return invalid();
    auto translations = root.find("translations");
    if (translations == root.end() || !translations->is_array() || translations->empty()) return invalid();
    // Each element must be an object even though only the first is used: one stray string in the
    // array rejects the answer.
    for (const auto& element : *translations)
        if (!element.is_object()) return invalid();
    const Json& first = translations->front();
    auto translated = stringMember(first, "text");
    auto detected = stringMember(first, "detected_source_language");
    if (!translated || !detected) return invalid();
    // NFC joins a base letter and its combining mark where a composed form exists, so и plus a
    // breve becomes the single й.
    return DeepLResult::success({text::nfc(*translated), *detected, targetLang});
}

} // namespace vextil
