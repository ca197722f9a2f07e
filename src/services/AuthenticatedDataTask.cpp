#include "services/AuthenticatedDataTask.h"

namespace vextil {

namespace {
HttpResult cancellation() { return HttpResult::failure({HttpErrorKind::Cancelled, "cancelled"}); }
} // namespace

std::shared_ptr<AuthenticatedDataTask> AuthenticatedDataTask::make(AuthenticatedURLSession& session,
                                                                   HttpRequest originalRequest,
                                                                   CompletionHandler completionHandler) {
    return std::shared_ptr<AuthenticatedDataTask>(
        new AuthenticatedDataTask(session, std::move(originalRequest), std::move(completionHandler)));
}

AuthenticatedDataTask::AuthenticatedDataTask(AuthenticatedURLSession& session, HttpRequest originalRequest,
                                             CompletionHandler completionHandler)
    : session_(session), originalRequest_(std::move(originalRequest)), completionHandler_(std::move(completionHandler)) {}

void AuthenticatedDataTask::resume() {
    if (resumed_) return;
    resumed_ = true;
    auto self = shared_from_this();
    auto report = [self](HttpResult result) { self->handleCompletion(std::move(result)); };
    if (cancelled_) return handleCompletion(cancellation());
    if (!session_.admit(originalRequest_, report)) return;
    // The task keeps itself alive until its request is settled.
    session_.prepare(originalRequest_, [self, report](HttpRequest prepared) {
        if (self->cancelled_) return self->handleCompletion(cancellation());
        AuthenticatedURLSession::Attempts attempts;
        // Weak: the call's completion holds these, and the call may be kept in actualTask_.
        std::weak_ptr<AuthenticatedDataTask> task = self;
        attempts.started = [task](std::shared_ptr<HttpCall> call) {
            if (auto t = task.lock()) t->actualTask_ = std::move(call);
        };
        attempts.abandoned = [task] {
            auto t = task.lock();
            return !t || t->cancelled_;
        };
        self->session_.send(self->originalRequest_, std::move(prepared), std::move(attempts), report);
    });
}

void AuthenticatedDataTask::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    if (actualTask_) return actualTask_->cancel();
    if (!resumed_) return; // resume() reports it
    // Still waiting for the token (the first, or a renewed one after a 401),
    // which can take as long as the token requests' time-out: the caller
    // hears of the cancel now, not then.
    auto self = shared_from_this();
    session_.scheduler().postMain([self] { self->handleCompletion(cancellation()); });
}

void AuthenticatedDataTask::handleCompletion(HttpResult result) {
    if (!completionHandler_) return;
    auto handler = std::move(completionHandler_);
    completionHandler_ = nullptr;
    handler(std::move(result));
}

} // namespace vextil
