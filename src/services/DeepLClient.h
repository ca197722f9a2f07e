#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/HttpClient.h"
#include "services/DeepLClientProtocol.h"

namespace vextil {

class AuthenticatedURLSession;
class NetworkMonitorProtocol;
class RequestManagerProtocol;
class Scheduler;

// The translation client: detects Russian or English by counting letters,
// translates into the other language through the authenticated session, and
// registers the request under "deepl" so that the menu can cancel it. Main
// thread only; keeps nothing between requests.
class DeepLClient final : public DeepLClientProtocol {
public:
    using Translation = DeepLTranslation;
    static constexpr const char* serviceId = "deepl";
    static constexpr const char* path = "/deepl/v2/translate";
    static constexpr const char* userAgent = "Vextil/1.0";
    static constexpr Seconds requestTimeout{60};

    struct Dependencies {
        AuthenticatedURLSession& session;
        RequestManagerProtocol& requests;
        const NetworkMonitorProtocol& network;
        Scheduler& scheduler;
        std::string apiBaseURL;  // without a trailing slash
    };

    explicit DeepLClient(Dependencies deps);

    void translate(const std::string& text, Completion completion) override;

    // "RU" when Cyrillic letters outnumber Latin ones, "EN" when not (a tie
    // included), none without any letter of either.
    static std::optional<std::string> detectLanguage(std::string_view text);
    static DeepLResult handleResponse(const HttpResult& result, const std::string& targetLang);

private:
    void sendRequest(const std::string& text, const std::string& sourceLang, const std::string& targetLang,
                     Completion completion);

    Dependencies deps_;
};

} // namespace vextil
