#include "services/AuthenticatedURLSession.h"

#include <algorithm>

#include "services/ApiURL.h"

namespace vextil {

AuthenticatedURLSession::AuthenticatedURLSession(HttpClient& http, DeviceAuthManagerProtocol& tokens, Scheduler& scheduler)
    : http_(http), tokens_(tokens), scheduler_(scheduler), alive_(std::make_shared<bool>(true)) {}

AuthenticatedURLSession::~AuthenticatedURLSession() { *alive_ = false; }

bool AuthenticatedURLSession::admit(const HttpRequest& request, const Completion& completion) {
    if (ApiURL::isAllowedForApi(request.url)) return true;
    scheduler_.postMain([completion] {
        completion(HttpResult::failure({HttpErrorKind::InvalidRequest, "unsupported URL"}));
    });
    return false;
}

void AuthenticatedURLSession::prepare(HttpRequest request, Prepared then) {
    if (request.hasHeader("Authorization")) return then(std::move(request));
    tokens_.getAccessToken([request = std::move(request), then = std::move(then)](TokenResult token) mutable {
        if (token.ok()) request.setHeader("Authorization", "Bearer " + token.value());
        then(std::move(request));
    });
}

std::shared_ptr<HttpCall> AuthenticatedURLSession::start(HttpRequest prepared, Completion completion) {
    prepared.timeout = std::min(prepared.timeout, requestTimeout);
    prepared.resourceTimeout = std::min(prepared.resourceTimeout.value_or(resourceTimeout), resourceTimeout);
    return http_.send(std::move(prepared), std::move(completion));
}

void AuthenticatedURLSession::data(HttpRequest request, Completion completion) {
    if (!admit(request, completion)) return;
    std::weak_ptr<bool> alive = alive_;
    prepare(std::move(request), [this, alive, completion = std::move(completion)](HttpRequest prepared) mutable {
        if (alive.expired()) return completion(HttpResult::failure({HttpErrorKind::Cancelled, "cancelled"}));
        start(std::move(prepared), std::move(completion));
    });
}

} // namespace vextil
