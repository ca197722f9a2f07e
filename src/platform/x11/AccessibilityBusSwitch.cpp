#include "platform/x11/AccessibilityBusSwitch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace vextil {

bool enableAccessibilityBus(int timeoutMs) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    auto message = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                                  "Set");
    message << QString("org.a11y.Status") << QString("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    return bus.call(message, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

} // namespace vextil
