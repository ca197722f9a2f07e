/*
 * Passes logind's resume notice to a callback. The signal carries true before suspend and false
 * afterwards, and only false goes on. Without a bus the constructor leaves early and connected_
 * stays false.
 */
#include "platform/x11/SleepWatcher.h"

#include <QDBusConnection>

namespace vextil {

SleepWatcher::SleepWatcher(std::function<void()> onWake, QObject* parent)
    : QObject(parent), onWake_(std::move(onWake)) {
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    connected_ = bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                             "PrepareForSleep", this, SLOT(prepareForSleep(bool)));
}

void SleepWatcher::prepareForSleep(bool goingToSleep) {
    if (!goingToSleep && onWake_) onWake_();
}

} // namespace vextil
