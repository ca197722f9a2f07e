#pragma once

namespace vextil {

// Asks the session's accessibility bus to turn accessibility on
// (org.a11y.Status IsEnabled), which makes Qt clients start speaking AT-SPI
// without QT_LINUX_ACCESSIBILITY_ALWAYS_ON. False when nobody answered.
bool enableAccessibilityBus(int timeoutMs);

} // namespace vextil
