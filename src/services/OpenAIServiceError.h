#pragma once
#include <optional>
#include <string>

#include "platform/HttpClient.h"
#include "services/OpenAIError.h"

namespace vextil {

// Why a chat request gave no answer. The description is what the prompt run
// reports as its reason. A cancelled request keeps the transport's own error.
class OpenAIServiceError {
public:
    enum class Kind {
        networking,
        apiError,
        invalidAPIKey,          // not produced by the client
        invalidPromptTemplate,  // not produced by the client
        invalidResponse,
        noInternetConnection,
        cancelled,              // the transport's cancellation, unchanged
    };

    static OpenAIServiceError networking(HttpError error) { return {Kind::networking, std::move(error), {}}; }
    static OpenAIServiceError apiError(OpenAIError error) { return {Kind::apiError, {}, std::move(error)}; }
    static OpenAIServiceError invalidAPIKey() { return {Kind::invalidAPIKey, {}, {}}; }
    static OpenAIServiceError invalidPromptTemplate() { return {Kind::invalidPromptTemplate, {}, {}}; }
    static OpenAIServiceError invalidResponse() { return {Kind::invalidResponse, {}, {}}; }
    static OpenAIServiceError noInternetConnection() { return {Kind::noInternetConnection, {}, {}}; }
    static OpenAIServiceError cancelled(HttpError error) { return {Kind::cancelled, std::move(error), {}}; }

    Kind kind() const { return kind_; }
    const std::optional<HttpError>& underlying() const { return underlying_; }
    const std::optional<OpenAIError>& openAIError() const { return openAIError_; }
    std::string description() const;

private:
    OpenAIServiceError(Kind kind, std::optional<HttpError> underlying, std::optional<OpenAIError> openAIError)
        : kind_(kind), underlying_(std::move(underlying)), openAIError_(std::move(openAIError)) {}

    Kind kind_;
    std::optional<HttpError> underlying_;
    std::optional<OpenAIError> openAIError_;
};

} // namespace vextil
