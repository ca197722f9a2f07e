#pragma once
#include <string>

namespace vextil {

// Why a translation gave no text; the description is the run's failure reason.
class DeepLError {
public:
    enum class Kind { networkError, apiError, invalidResponse, emptyText, unsupportedLanguage, noInternetConnection };

    // `underlying` is the transport's or the parser's description; it never
    // holds the URL, a header or the body.
    static DeepLError networkError(std::string underlying) { return {Kind::networkError, 0, std::move(underlying)}; }
    static DeepLError apiError(int statusCode, std::string message) {
        return {Kind::apiError, statusCode, std::move(message)};
    }
    static DeepLError invalidResponse() { return {Kind::invalidResponse, 0, {}}; }
    static DeepLError emptyText() { return {Kind::emptyText, 0, {}}; }
    static DeepLError unsupportedLanguage() { return {Kind::unsupportedLanguage, 0, {}}; }
    static DeepLError noInternetConnection() { return {Kind::noInternetConnection, 0, {}}; }

    Kind kind() const { return kind_; }
    int statusCode() const { return statusCode_; }
    // The API error's message, or the network error's underlying description.
    const std::string& detail() const { return detail_; }
    std::string description() const;

private:
    DeepLError(Kind kind, int statusCode, std::string detail)
        : kind_(kind), statusCode_(statusCode), detail_(std::move(detail)) {}

    Kind kind_;
    int statusCode_;
    std::string detail_;
};

} // namespace vextil
