#pragma once
#include <functional>

#include <QObject>
#include <QString>

class QLocalServer;

namespace vextil {

// One program per user and display. The first start listens on a local
// socket in the user's runtime folder; a later start finds it, asks the
// running program to show its settings window and ends. The socket is the
// user's own (mode 0700 folder, user-only socket), and the only message it
// takes is that one request. Main thread only.
class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    static constexpr const char* showSettingsRequest = "show-settings";

    // `name`: a full socket path, or a bare name Qt places in its temporary folder.
    explicit SingleInstanceGuard(QString name, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // "$XDG_RUNTIME_DIR/vextil-<display>.socket".
    static QString defaultName(const QString& displayName);

    // This process listens: it is the one that runs.
    bool isPrimary() const { return server_ != nullptr; }
    // Another process listens on the name. Neither (the socket could not be
    // made): nothing is guarded, and the program runs all the same.
    bool anotherRuns() const { return anotherRuns_; }
    // From a later start: asks the running program to show its settings.
    // False when it did not take the request in time.
    bool askRunningToShowSettings(int timeoutMs = 2000) const;
    // Told on the primary whenever a later start asked.
    void setShowSettingsHandler(std::function<void()> handler) { onShowSettings_ = std::move(handler); }

private:
    bool listen();
    void takeConnection();

    QString name_;
    QLocalServer* server_ = nullptr;
    bool anotherRuns_ = false;
    std::function<void()> onShowSettings_;
};

} // namespace vextil
