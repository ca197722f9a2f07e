#include "platform/qt/QtHttpClient.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace vextil {

class QtHttpClient::Call final : public HttpCall {
public:
    void cancel() override {
        if (finished || !reply) return;
        cancelledByUser = true;
        reply->abort();
    }
    QPointer<QNetworkReply> reply;
    bool cancelledByUser = false;
    bool timedOut = false;
    bool finished = false;
};

namespace {

HttpError errorFor(QNetworkReply::NetworkError code, bool cancelledByUser, bool timedOut) {
    using E = QNetworkReply::NetworkError;
    if (cancelledByUser) return {HttpErrorKind::Cancelled, "cancelled"};
    // Qt reports its own transfer time-out as a cancellation.
    if (timedOut || code == E::OperationCanceledError || code == E::TimeoutError)
        return {HttpErrorKind::TimedOut, "The request timed out."};
    switch (code) {
    case E::SslHandshakeFailedError:
        return {HttpErrorKind::Tls, "A secure connection to the server could not be made."};
    case E::ConnectionRefusedError:
    case E::HostNotFoundError:
        return {HttpErrorKind::Network, "Could not connect to the server."};
    case E::RemoteHostClosedError:
        return {HttpErrorKind::Network, "The network connection was lost."};
    case E::InsecureRedirectError:
    case E::TooManyRedirectsError:
        return {HttpErrorKind::Network, "The server redirected the request to a place it may not go."};
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
        return {HttpErrorKind::Network, "The Internet connection appears to be offline."};
    default:
        return {HttpErrorKind::Network, "A network error occurred."};
    }
}

// Qt turns HTTP error statuses into these codes (400 is ProtocolInvalidOperationError);
// for them the answer itself is delivered.
bool isHttpStatusError(QNetworkReply::NetworkError code) {
    int c = static_cast<int>(code);
    return c == 0 || (c >= 201 && c <= 299) || c == QNetworkReply::ProtocolInvalidOperationError ||
           (c >= 401 && c <= 499);
}

HttpResult resultOf(QNetworkReply& reply, const QtHttpClient::Call& call) {
    auto code = reply.error();
    QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (call.cancelledByUser || call.timedOut || !isHttpStatusError(code) || !status.isValid())
        return HttpResult::failure(errorFor(code, call.cancelledByUser, call.timedOut));
    HttpResponse response;
    response.status = status.toInt();
    for (const auto& [name, value] : reply.rawHeaderPairs())
        response.headers.emplace_back(name.toStdString(), value.toStdString());
    QByteArray body = reply.readAll();
    response.body.assign(body.constData(), static_cast<size_t>(body.size()));
    return HttpResult::success(std::move(response));
}

QNetworkRequest qtRequest(const HttpRequest& request) {
    QNetworkRequest q(QUrl(QString::fromStdString(request.url), QUrl::StrictMode));
    for (const auto& [name, value] : request.headers)
        q.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    q.setTransferTimeout(static_cast<int>(request.timeout.count() * 1000));
    // The bearer token must not travel to another origin.
    q.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   request.hasHeader("Authorization") ? QNetworkRequest::SameOriginRedirectPolicy
                                                      : QNetworkRequest::NoLessSafeRedirectPolicy);
    return q;
}

} // namespace

QtHttpClient::QtHttpClient(Scheduler& scheduler)
    : scheduler_(scheduler), manager_(std::make_unique<QNetworkAccessManager>()), alive_(std::make_shared<bool>(true)) {
    manager_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

QtHttpClient::~QtHttpClient() {
    *alive_ = false;
    manager_.reset();
}

std::shared_ptr<HttpCall> QtHttpClient::send(HttpRequest request, Completion completion) {
    auto call = std::make_shared<Call>();
    QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    auto scheme = url.scheme();
    if (!url.isValid() || (scheme != "http" && scheme != "https")) {
        call->finished = true;
        scheduler_.postMain([completion = std::move(completion)] {
            completion(HttpResult::failure({HttpErrorKind::InvalidRequest, "unsupported URL"}));
        });
        return call;
    }
    QNetworkRequest q = qtRequest(request);
    QByteArray method = QByteArray::fromStdString(request.method);
    QNetworkReply* reply =
        request.body.empty() && method == "GET"
            ? manager_->get(q)
            : manager_->sendCustomRequest(q, method, QByteArray::fromStdString(request.body));
    call->reply = reply;
    if (request.resourceTimeout) {
        auto* timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, [call] {
            if (call->finished || !call->reply) return;
            call->timedOut = true;
            call->reply->abort();
        });
        timer->start(static_cast<int>(request.resourceTimeout->count() * 1000));
    }
    // The lambda, not the handle, keeps the call's state: a dropped handle still reports.
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [this, call, reply, alive = alive_, completion = std::move(completion)]() mutable {
                         if (call->finished) return;
                         call->finished = true;
                         HttpResult result = resultOf(*reply, *call);
                         reply->deleteLater();
                         if (!*alive) return;
                         scheduler_.postMain([completion = std::move(completion), result = std::move(result)]() mutable {
                             completion(std::move(result));
                         });
                     });
    return call;
}

} // namespace vextil
