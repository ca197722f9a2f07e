#pragma once
#include <functional>
#include <memory>

#include "core/Scheduler.h"
#include "platform/HttpClient.h"
#include "services/AuthenticatedURLSessionProtocol.h"
#include "services/DeviceAuthManagerProtocol.h"

namespace vextil {

// The one way to the API server for everything but the token requests: adds
// "Authorization: Bearer <token>" unless the caller set that header, and sends
// the request otherwise unchanged. A token that cannot be had never fails a
// request: it goes without the header and the server's answer decides. When
// the server answers 401 to the token added here (revoked, or expired before
// its time), the token is renewed once and the request sent once more; the
// second answer is the caller's, whatever it is.
// Requests to anything but https (or plain http to this machine) are refused
// unsent. Main thread only.
class AuthenticatedURLSession final : public AuthenticatedURLSessionProtocol {
public:
    static constexpr Seconds requestTimeout{300};
    static constexpr Seconds resourceTimeout{300};

    AuthenticatedURLSession(HttpClient& http, DeviceAuthManagerProtocol& tokens, Scheduler& scheduler);
    ~AuthenticatedURLSession() override;
    AuthenticatedURLSession(const AuthenticatedURLSession&) = delete;
    AuthenticatedURLSession& operator=(const AuthenticatedURLSession&) = delete;

    void data(HttpRequest request, Completion completion) override;

    // The request with its bearer header, when it may be sent at all; then
    // runs after the token question is settled (possibly at once).
    using Prepared = std::function<void(HttpRequest)>;
    void prepare(HttpRequest request, Prepared then);
    // False when the request may not go out: its completion has been handed
    // the refusal.
    bool admit(const HttpRequest& request, const Completion& completion);

    // How a caller follows a send: each call as it starts (none while the
    // token is renewed), and whether it still wants the answer.
    struct Attempts {
        std::function<void(std::shared_ptr<HttpCall>)> started;
        std::function<bool()> abandoned;
    };
    // Sends a prepared request with the session's limits; `original` is the
    // caller's request, which tells whether the bearer header is ours.
    void send(const HttpRequest& original, HttpRequest prepared, Attempts attempts, Completion completion);
    Scheduler& scheduler() const { return scheduler_; }

private:
    void sendOnce(HttpRequest prepared, bool mayRenew, std::shared_ptr<Attempts> attempts, Completion completion);
    void renew(HttpRequest refused, std::function<void(std::optional<HttpRequest>)> then);

    HttpClient& http_;
    DeviceAuthManagerProtocol& tokens_;
    Scheduler& scheduler_;
    std::shared_ptr<bool> alive_;
};

} // namespace vextil
