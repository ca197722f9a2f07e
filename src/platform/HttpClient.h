#pragma once
#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Clock.h"
#include "core/Result.h"

namespace vextil {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

namespace detail {
inline bool headerNameEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
inline std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [n, v] : headers)
        if (headerNameEquals(n, name)) return v;
    return std::nullopt;
}
} // namespace detail

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    // Longest wait for the next bytes of the answer before the request times out.
    Seconds timeout{60};
    // Longest the whole transfer may take; none means no limit beyond `timeout`.
    std::optional<Seconds> resourceTimeout;

    // Header names compare case-insensitively, as in HTTP.
    std::optional<std::string> header(std::string_view name) const { return detail::findHeader(headers, name); }
    bool hasHeader(std::string_view name) const { return header(name).has_value(); }
    // Replaces every value of the header with this one.
    void setHeader(const std::string& name, const std::string& value) {
        std::erase_if(headers, [&](const auto& h) { return detail::headerNameEquals(h.first, name); });
        headers.emplace_back(name, value);
    }
    void addHeader(const std::string& name, const std::string& value) { headers.emplace_back(name, value); }
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;
    std::optional<std::string> header(std::string_view name) const { return detail::findHeader(headers, name); }
};

enum class HttpErrorKind {
    Cancelled,      // cancel() on the call
    TimedOut,       // no answer within the request's limits
    Network,        // no connection, connection lost, redirect refused, protocol failure
    Tls,            // the secure channel could not be set up or verified
    InvalidRequest, // the request was refused before anything was sent
};

// The description never holds the URL, a header or a body: it may be shown.
struct HttpError {
    HttpErrorKind kind = HttpErrorKind::Network;
    std::string description;
};

using HttpResult = Result<HttpResponse, HttpError>;

// A request in flight. Dropping the handle does not cancel the request.
class HttpCall {
public:
    virtual ~HttpCall() = default;
    // Ends the request; its completion then reports HttpErrorKind::Cancelled,
    // unless it had already finished. Main thread only.
    virtual void cancel() = 0;
};

// Plain HTTP(S) transfers. Completions run on the main thread, never inside
// send() itself, exactly once per request.
class HttpClient {
public:
    using Completion = std::function<void(HttpResult)>;
    virtual ~HttpClient() = default;
    virtual std::shared_ptr<HttpCall> send(HttpRequest request, Completion completion) = 0;
};

} // namespace vextil
