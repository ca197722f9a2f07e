/*
 * Settles at construction which process holds a local socket name, and carries one short line of
 * text between a later process and that holder. The constructor probes the name and, if nobody
 * answers, clears it and listens; from then on connections are read from the event loop, answered
 * with one line and closed. A later process uses the blocking client call instead, which waits for
 * that answer.
 */
#include "app/SingleInstanceGuard.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

namespace vextil {
namespace {

constexpr int maxRequestBytes = 64;

} // namespace

SingleInstanceGuard::SingleInstanceGuard(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
    // After an answered probe server_ is still null and the delete does nothing. After a failed
    // listen the object exists and has to go, because isPrimary() looks only at the pointer.
    if (!listen()) {
        delete server_;
        server_ = nullptr;
    }
}

SingleInstanceGuard::~SingleInstanceGuard() {
    if (server_) server_->close();
}

QString SingleInstanceGuard::defaultName(const QString& displayName) {
    // ":1" and ":1.0" are one display: the screen number goes.
    QString display = displayName;
    const int colon = display.lastIndexOf(':');
    const int dot = display.lastIndexOf('.');
    // ":1.0" has its colon at 0 and its dot at 2, so it is cut to ":1" and ends up as "_1". In
    // "my.host:1" the dot comes before the colon, so nothing is cut.
    if (colon >= 0 && dot > colon) display.truncate(dot);
    for (QChar& c : display)
        if (!c.isLetterOrNumber() && c != '.') c = '_';
    const QString file = QStringLiteral("vextil-%1.socket").arg(display);
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? file : runtime + '/' + file;
}

bool SingleInstanceGuard::listen() {
    // Asked first: listening with user-only access replaces whatever lies at
    // the name. Somebody answers: another program runs; nobody: a crashed run
    // left its socket behind.
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(500)) {
        anotherRuns_ = true;
        return false;
    }
    QLocalServer::removeServer(name_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) return false;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstanceGuard::takeConnection);
    return true;
}

void SingleInstanceGuard::takeConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<SingleInstanceGuard> self(this);
        connect(socket, &QLocalSocket::readyRead, this, [self, socket] {
            if (!self) return;
            // A request can arrive in pieces, so without a newline the socket waits for its next
            // readyRead. More than 64 bytes with no newline drops the connection.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > maxRequestBytes) socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(maxRequestBytes).trimmed();
            const bool known = line == showSettingsRequest;
            socket->write(known ? "ok\n" : "?\n");
            socket->flush();
            // The answer goes out before the handler runs, so the asking process does not wait
            // while the handler works.
            socket->disconnectFromServer();
            if (known && self->onShowSettings_) self->onShowSettings_();
        });
    }
}

// Blocks the caller. The timeout applies to each of the three waits separately, so 2000 ms can add
// up to about 6 seconds.
bool SingleInstanceGuard::askRunningToShowSettings(int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(QByteArray(showSettingsRequest) + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    if (!socket.waitForReadyRead(timeoutMs)) return false;
    return socket.readLine(maxRequestBytes).trimmed() == "ok";
}

} // namespace vextil
