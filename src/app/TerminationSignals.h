#pragma once
#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace vextil {

// SIGTERM and SIGINT as a call on the Qt event loop: the handler only writes
// to a pipe, so that the program can end through its ordinary clean-up. One
// instance at a time; the previous dispositions come back when it goes.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe or the handlers could not be set up.
    bool isActive() const { return active_; }

private:
    void readSignals();

    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool active_ = false;
};

} // namespace vextil
