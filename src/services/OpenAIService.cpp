/*
 * Turns a prompt template and a text into one chat request, and its answer into a ChatResult.
 * process hops to the main thread, checks the connection, fills the template and passes on to
 * sendChatRequest, which encodes the request and gives it to TrackedRequest; handleResponse then
 * classifies what comes back. The completion is handed along this path, so an early return has to
 * call it itself.
 */
#include "services/OpenAIService.h"

#include "core/Scheduler.h"
#include "core/Text.h"
#include "services/ApiURL.h"
#include "services/ChatRequest.h"
#include "services/ChatResponse.h"
#include "services/NetworkMonitorProtocol.h"
#include "services/OpenAIErrorResponse.h"
#include "services/TrackedRequest.h"

namespace vextil {

namespace {
using Sound = SoundPlayerProtocol::Sound;

HttpError gone() { return {HttpErrorKind::Cancelled, "cancelled"}; }
} // namespace

OpenAIService::OpenAIService(Dependencies deps) : deps_(std::move(deps)) {}

OpenAIService::~OpenAIService() = default;

std::string OpenAIService::filledPrompt(const std::string& promptTemplate, const std::string& copiedText) {
    const std::string_view marker = placeholder;
    std::string out;
    size_t from = 0;
    // The search resumes behind the marker in the template and never looks at the output, so a
    // marker inside the copied text stays as it is: "Fix: {{copied_text}}!" filled with
    // "a{{copied_text}}" gives "Fix: a{{copied_text}}!".
    for (size_t at; (at = promptTemplate.find(marker, from)) != std::string::npos; from = at + marker.size()) {
        out.append(promptTemplate, from, at - from);
        out += copiedText;
    }
    out.append(promptTemplate, from);
    return out;
}

void OpenAIService::process(const std::string& text, const std::string& model, const std::string& promptTemplate,
                            std::function<void()> beforeSend, Completion completion) {
    std::weak_ptr<bool> alive = alive_;
    deps_.scheduler.postMain([this, alive, text, model, promptTemplate, beforeSend = std::move(beforeSend),
                              completion = std::move(completion)]() mutable {
        // When the service was destroyed while this task waited, no member may be touched, but the
        // caller still gets its completion, as a cancellation.
        if (!alive.lock()) return completion(ChatResult::failure(OpenAIServiceError::cancelled(gone())));
        if (!deps_.network.isConnected())
            return completion(ChatResult::failure(OpenAIServiceError::noInternetConnection()));
        if (beforeSend) beforeSend();
        sendChatRequest(filledPrompt(promptTemplate, text), model, std::move(completion));
    });
}

void OpenAIService::sendChatRequest(const std::string& prompt, const std::string& model, Completion completion) {
    HttpRequest request;
    request.method = "POST";
    request.url = deps_.apiBaseURL + path;
    request.timeout = requestTimeout;
    request.addHeader("Content-Type", "application/json");
    auto body = ChatRequest{model, {{"user", prompt}}}.encode();
    // An unparsable URL or a body that cannot be encoded ends here as invalidResponse, before
    // anything reaches the session and without a sound.
    if (!ApiURL::parse(request.url) || !body)
        return completion(ChatResult::failure(OpenAIServiceError::invalidResponse()));
    request.body = std::move(*body);

    // The callbacks capture the sound player instead of this, so an answer can be handled after
    // the service is gone; the player itself must outlive the request.
    SoundPlayerProtocol* sounds = &deps_.sounds;
    TrackedRequest::send(
        deps_.session, deps_.requests, deps_.scheduler, serviceId, std::move(request),
        [sounds, completion = std::move(completion)](HttpResult result) {
            completion(handleResponse(result, *sounds));
        },
        [sounds] { sounds->play(Sound::send); });
}

// The status is not judged: a body that reads as a chat answer is one.
ChatResult OpenAIService::handleResponse(const HttpResult& result, SoundPlayerProtocol& sounds) {
    if (!result.ok()) {
        if (result.error().kind == HttpErrorKind::Cancelled)
            return ChatResult::failure(OpenAIServiceError::cancelled(result.error()));
        sounds.play(Sound::error);
        return ChatResult::failure(OpenAIServiceError::networking(result.error()));
    }
    const std::string& body = result.value().body;
    // An empty choices list falls through to the error branches, since front() needs an element.
    if (auto chat = ChatResponse::decode(body); chat && !chat->choices.empty())
        return ChatResult::success(text::nfc(chat->choices.front().message.content));
    sounds.play(Sound::error);
    if (auto error = OpenAIErrorResponse::decode(body))
        return ChatResult::failure(OpenAIServiceError::apiError(std::move(error->error)));
    return ChatResult::failure(OpenAIServiceError::invalidResponse());
}

} // namespace vextil
