/*
 * Each request becomes a Pending record that stays in sent_ until the test answers, fails or
 * cancels it, and afterwards too. All three outcomes meet in finish, which settles the record and
 * hands the completion to the scheduler instead of calling it directly.
 */
#include "fakes/FakeHttpClient.h"

namespace vextil::fakes {

namespace {
class FakeCall final : public HttpCall {
public:
    FakeCall(std::weak_ptr<FakeHttpClient::Pending> pending, std::function<void()> onCancel)
        : pending_(std::move(pending)), onCancel_(std::move(onCancel)) {}
    void cancel() override {
        auto pending = pending_.lock();
        if (!pending || pending->answered) return;
        onCancel_();
    }

private:
    std::weak_ptr<FakeHttpClient::Pending> pending_;
    std::function<void()> onCancel_;
};
} // namespace

std::shared_ptr<HttpCall> FakeHttpClient::send(HttpRequest request, Completion completion) {
    auto pending = std::make_shared<Pending>();
    pending->request = std::move(request);
    pending->completion = std::move(completion);
    sent_.push_back(pending);
    // sent_ owns the record; the call handle holds it weakly, so keeping a handle does not keep
    // the record alive.
    std::weak_ptr<Pending> weak = pending;
    return std::make_shared<FakeCall>(weak, [this, weak] {
        if (auto p = weak.lock()) {
            p->cancelled = true;
            finish(*p, HttpResult::failure({HttpErrorKind::Cancelled, "cancelled"}));
        }
    });
}

void FakeHttpClient::finish(Pending& pending, HttpResult result) {
    // The first outcome wins: a cancel after a response changes nothing, even if the completion is
    // still queued.
    if (pending.answered) return;
    pending.answered = true;
    // The task carries its own copy of the completion, so it needs neither the record nor the
    // client when it runs.
    scheduler_.postMain([completion = pending.completion, result = std::move(result)]() mutable {
        completion(std::move(result));
    });
}

std::shared_ptr<FakeHttpClient::Pending> FakeHttpClient::oldestUnanswered() const {
    for (const auto& p : sent_)
        if (!p->answered) return p;
    return nullptr;
}

size_t FakeHttpClient::unansweredCount() const {
    size_t n = 0;
    for (const auto& p : sent_) n += !p->answered;
    return n;
}

void FakeHttpClient::respond(int status, std::string body, HttpHeaders headers) {
    if (auto p = oldestUnanswered()) finish(*p, HttpResult::success({status, std::move(headers), std::move(body)}));
}

void FakeHttpClient::respond(size_t index, int status, std::string body, HttpHeaders headers) {
    // The index counts answered requests as well, in sending order; one past the end is ignored.
    if (index < sent_.size()) finish(*sent_[index], HttpResult::success({status, std::move(headers), std::move(body)}));
}

void FakeHttpClient::fail(HttpErrorKind kind, std::string description) {
    if (auto p = oldestUnanswered()) finish(*p, HttpResult::failure({kind, std::move(description)}));
}

} // namespace vextil::fakes
