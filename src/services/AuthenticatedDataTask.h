#pragma once
#include <functional>
#include <memory>

#include "platform/HttpClient.h"
#include "services/AuthenticatedURLSession.h"
#include "services/DataTaskProtocol.h"

namespace vextil {

// One request through the authenticated session as a cancellable task. The
// completion runs exactly once per resume(), even when the task was cancelled
// and released: with the answer, the transport error, or the cancellation.
// A task cancelled before its request went out (while waiting for the token)
// never sends it and reports its cancellation at once.
class AuthenticatedDataTask final : public DataTaskProtocol,
                                    public std::enable_shared_from_this<AuthenticatedDataTask> {
public:
    using CompletionHandler = std::function<void(HttpResult)>;

    static std::shared_ptr<AuthenticatedDataTask> make(AuthenticatedURLSession& session, HttpRequest originalRequest,
                                                       CompletionHandler completionHandler);

    // Prepares the request and starts it; a second call does nothing.
    void resume() override;
    void cancel() override;

    const HttpRequest& originalRequest() const { return originalRequest_; }

private:
    AuthenticatedDataTask(AuthenticatedURLSession& session, HttpRequest originalRequest,
                          CompletionHandler completionHandler);
    void handleCompletion(HttpResult result);

    AuthenticatedURLSession& session_;
    const HttpRequest originalRequest_;
    CompletionHandler completionHandler_;
    std::shared_ptr<HttpCall> actualTask_;
    bool resumed_ = false;
    bool cancelled_ = false;
};

} // namespace vextil
