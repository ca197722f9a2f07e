/*
 * Sends API requests with a bearer token and repeats one once, with a renewed token, when the
 * server answers 401 to a token added here. data() runs admit, prepare and send in that order;
 * AuthenticatedDataTask calls the same three itself so that it can follow and cancel each attempt.
 * send decides whether a renewal is permitted, and sendOnce carries that as a flag which is false
 * on the second pass, so a request goes out twice at most. Callbacks that need the session hold a
 * weak pointer to alive_ and check it before they use a member.
 */
#include "services/AuthenticatedURLSession.h"

#include <algorithm>

#include "services/ApiURL.h"

namespace vextil {

namespace {

constexpr const char* bearerPrefix = "Bearer ";
constexpr int unauthorized = 401;

HttpResult cancellation() { return HttpResult::failure({HttpErrorKind::Cancelled, "cancelled"}); }

} // namespace

AuthenticatedURLSession::AuthenticatedURLSession(HttpClient& http, DeviceAuthManagerProtocol& tokens, Scheduler& scheduler)
    : http_(http), tokens_(tokens), scheduler_(scheduler), alive_(std::make_shared<bool>(true)) {}

// Callbacks test expired(), which turns true when alive_ is destroyed with this object.
AuthenticatedURLSession::~AuthenticatedURLSession() { *alive_ = false; }

bool AuthenticatedURLSession::admit(const HttpRequest& request, const Completion& completion) {
    if (ApiURL::isAllowedForApi(request.url)) return true;
    // Posted rather than called, so the completion does not run inside admit.
    scheduler_.postMain([completion] {
        completion(HttpResult::failure({HttpErrorKind::InvalidRequest, "unsupported URL"}));
    });
    return false;
}

void AuthenticatedURLSession::prepare(HttpRequest request, Prepared then) {
    // A caller's own header skips the token question, and then() runs before prepare returns.
    if (request.hasHeader("Authorization")) return then(std::move(request));
    tokens_.getAccessToken([request = std::move(request), then = std::move(then)](TokenResult token) mutable {
        if (token.ok()) request.setHeader("Authorization", bearerPrefix + token.value());
        then(std::move(request));
    });
}

void AuthenticatedURLSession::send(const HttpRequest& original, HttpRequest prepared, Attempts attempts,
                                   Completion completion) {
    // Only a token we added is ours to renew; a caller's own header is sent as given.
    bool ownToken = !original.hasHeader("Authorization") && prepared.hasHeader("Authorization");
    sendOnce(std::move(prepared), ownToken, std::make_shared<Attempts>(std::move(attempts)), std::move(completion));
}

void AuthenticatedURLSession::sendOnce(HttpRequest prepared, bool mayRenew, std::shared_ptr<Attempts> attempts,
                                       Completion completion) {
    prepared.timeout = std::min(prepared.timeout, requestTimeout);
    // An absent limit becomes 300 seconds, 60 stays 60, and 900 is cut to 300.
    prepared.resourceTimeout = std::min(prepared.resourceTimeout.value_or(resourceTimeout), resourceTimeout);
    std::weak_ptr<bool> alive = alive_;
    // The request is moved into the client, so a repeat needs its own copy, made only when one may
    // follow.
    HttpRequest copy = mayRenew ? prepared : HttpRequest{};
    auto call = http_.send(std::move(prepared), [this, alive, copy = std::move(copy), mayRenew, attempts,
                                                 completion](HttpResult result) mutable {
        bool refused = mayRenew && result.ok() && result.value().status == unauthorized;
        if (!refused || alive.expired()) return completion(std::move(result));
        // Clears the caller's finished call, so that a cancel during the renewal is reported at
        // once by AuthenticatedDataTask::cancel.
        if (attempts->started) attempts->started(nullptr);
        renew(std::move(copy), [this, alive, attempts, completion, result = std::move(result)](
                                   std::optional<HttpRequest> again) mutable {
            if (attempts->abandoned && attempts->abandoned()) return completion(cancellation());
            // Without a new token the refusal is the answer.
            if (!again || alive.expired()) return completion(std::move(result));
            // False ends the cycle: a second 401 goes straight to the completion.
            sendOnce(std::move(*again), false, attempts, std::move(completion));
        });
    });
    if (attempts->started) attempts->started(std::move(call));
}

void AuthenticatedURLSession::renew(HttpRequest refused, std::function<void(std::optional<HttpRequest>)> then) {
    std::string sent = refused.header("Authorization").value_or("");
    const size_t prefix = std::char_traits<char>::length(bearerPrefix);
    // "Bearer abc" gives "abc", the bare form that the token manager compares with the token it
    // holds.
    std::string token = sent.rfind(bearerPrefix, 0) == 0 ? sent.substr(prefix) : "";
    tokens_.renewAccessToken(token, [refused = std::move(refused), then = std::move(then)](TokenResult renewed) mutable {
        if (!renewed.ok()) return then(std::nullopt);
        refused.setHeader("Authorization", bearerPrefix + renewed.value());
        then(std::move(refused));
    });
}

void AuthenticatedURLSession::data(HttpRequest request, Completion completion) {
    if (!admit(request, completion)) return;
    std::weak_ptr<bool> alive = alive_;
    // Kept as the caller wrote it, because send compares it with the prepared request to see who
    // added the header.
    HttpRequest original = request;
    prepare(std::move(request), [this, alive, original = std::move(original),
                                 completion = std::move(completion)](HttpRequest prepared) mutable {
        if (alive.expired()) return completion(cancellation());
        send(original, std::move(prepared), {}, std::move(completion));
    });
}

} // namespace vextil
