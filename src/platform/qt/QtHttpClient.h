#pragma once
#include <memory>

#include "core/Scheduler.h"
#include "platform/HttpClient.h"

class QNetworkAccessManager;

namespace vextil {

// HttpClient over Qt Network. Lives on the Qt main thread; completions go
// through the scheduler's main queue. No proxy is used, TLS is verified, and a
// request that carries Authorization follows redirects only within its origin.
class QtHttpClient final : public HttpClient {
public:
    explicit QtHttpClient(Scheduler& scheduler);
    ~QtHttpClient() override;
    QtHttpClient(const QtHttpClient&) = delete;
    QtHttpClient& operator=(const QtHttpClient&) = delete;

    std::shared_ptr<HttpCall> send(HttpRequest request, Completion completion) override;

    class Call;

private:
    Scheduler& scheduler_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    std::shared_ptr<bool> alive_;
};

} // namespace vextil
