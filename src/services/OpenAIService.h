#pragma once
#include <memory>
#include <string>

#include "model/SoundPlayerProtocol.h"
#include "services/OpenAIServiceProtocol.h"

namespace vextil {

class AuthenticatedURLSession;
class NetworkMonitorProtocol;
class RequestManagerProtocol;
class Scheduler;

// The chat-completion client: one user message per request, sent through the
// authenticated session and registered under "openai" so that the menu can
// cancel it. Main thread only; keeps nothing between requests.
class OpenAIService final : public OpenAIServiceProtocol {
public:
    static constexpr const char* serviceId = "openai";
    static constexpr const char* path = "/openai/v1/chat/completions";
    static constexpr const char* placeholder = "{{copied_text}}";
    static constexpr Seconds requestTimeout{60};

    struct Dependencies {
        AuthenticatedURLSession& session;
        RequestManagerProtocol& requests;
        const NetworkMonitorProtocol& network;
        SoundPlayerProtocol& sounds;
        Scheduler& scheduler;
        std::string apiBaseURL;  // without a trailing slash
    };

    explicit OpenAIService(Dependencies deps);
    ~OpenAIService() override;
    OpenAIService(const OpenAIService&) = delete;
    OpenAIService& operator=(const OpenAIService&) = delete;

    void process(const std::string& text, const std::string& model, const std::string& promptTemplate,
                 std::function<void()> beforeSend, Completion completion) override;

    // Every "{{copied_text}}" replaced by the text, literally.
    static std::string filledPrompt(const std::string& promptTemplate, const std::string& copiedText);
    // Maps the transport's answer to the result, playing the error sound on
    // every failure but a cancellation.
    static ChatResult handleResponse(const HttpResult& result, SoundPlayerProtocol& sounds);

private:
    void sendChatRequest(const std::string& prompt, const std::string& model, Completion completion);

    Dependencies deps_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vextil
