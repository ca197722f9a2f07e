#pragma once
#include <memory>
#include <vector>

#include "core/Scheduler.h"
#include "platform/HttpClient.h"

namespace vextil::fakes {

// Records every request; the test answers them. Completions go through the
// scheduler, as the real client's do.
class FakeHttpClient final : public HttpClient {
public:
    struct Pending {
        HttpRequest request;
        Completion completion;
        bool cancelled = false;
        bool answered = false;
    };

    explicit FakeHttpClient(Scheduler& scheduler) : scheduler_(scheduler) {}

    std::shared_ptr<HttpCall> send(HttpRequest request, Completion completion) override;

    const std::vector<std::shared_ptr<Pending>>& sent() const { return sent_; }
    size_t sentCount() const { return sent_.size(); }
    // Answers the oldest unanswered request (or the one at index).
    void respond(int status, std::string body = {}, HttpHeaders headers = {});
    void respond(size_t index, int status, std::string body = {}, HttpHeaders headers = {});
    void fail(HttpErrorKind kind, std::string description = "failed");
    size_t unansweredCount() const;

private:
    void finish(Pending& pending, HttpResult result);
    std::shared_ptr<Pending> oldestUnanswered() const;

    Scheduler& scheduler_;
    std::vector<std::shared_ptr<Pending>> sent_;
};

} // namespace vextil::fakes
