#pragma once
#include <QObject>
#include <functional>

namespace vextil {

// Learns of resume from suspend from logind's PrepareForSleep signal on the
// system bus; does nothing where there is no such bus.
class SleepWatcher final : public QObject {
    Q_OBJECT
public:
    explicit SleepWatcher(std::function<void()> onWake, QObject* parent = nullptr);
    bool isConnected() const { return connected_; }

private slots:
    void prepareForSleep(bool goingToSleep);

private:
    std::function<void()> onWake_;
    bool connected_ = false;
};

} // namespace vextil
