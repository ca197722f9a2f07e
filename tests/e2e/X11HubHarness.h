#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "PumpScheduler.h"
#include "core/Clock.h"
#include "core/NotificationCenter.h"
#include "engine/AccessibilityPermissionsMonitorProtocol.h"
#include "fakes/FakeDictionary.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "keyboard/HotkeyDispatch.h"
#include "keyboard/HotkeyManager.h"
#include "platform/x11/X11EventPoster.h"
#include "platform/x11/X11KeyboardTap.h"
#include "platform/x11/XkbInputSources.h"

namespace vextil::e2e {

class TextWindowProcess;
class UserKeyboard;

// The real keyboard hub on the real X11 tap, poster and XKB groups of the
// test's Xvfb, with a text window to type into. The test's thread is the main
// thread: pump() runs what the hub has to do.
class X11HubHarness {
public:
    // Every event the tap hands to the hub, as it came.
    struct RecordingTap;

    explicit X11HubHarness(const std::string& windowName);
    ~X11HubHarness();
    bool ok() const;

    void pump();
    bool pumpUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    std::string text() const;
    bool shows(const std::string& text, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Keys by their place on a QWERTY keyboard ("ghbdtn "), whatever the group;
    // a Space stays down for `between` as a finger holds it.
    void typeKeys(const std::string& qwertyKeys, std::chrono::milliseconds between);
    bool russianActive() const;
    const std::vector<KeyEvent>& routed() const;

    PumpScheduler scheduler;
    SystemClock clock;
    NotificationCenter center{&scheduler};
    fakes::InMemoryKeyValueStore defaults;
    // "ghb" begins only Russian words once converted, "ше" is "it" typed in
    // the Russian group, "руд" begins "hello".
    fakes::FakeDictionary dictionary{{"hello", "help", "world", "it", "is"}, {"привет", "как", "дела", "мир"}};
    std::shared_ptr<X11PostedKeys> posted;
    std::unique_ptr<X11EventPoster> poster;
    std::unique_ptr<XkbInputSources> sources;
    std::unique_ptr<X11KeyboardTap> x11Tap;
    std::unique_ptr<RecordingTap> tap;
    std::unique_ptr<HotkeyManager> hub;
    std::unique_ptr<TextWindowProcess> window;
    std::unique_ptr<UserKeyboard> keyboard;

private:
    struct Granted final : AccessibilityPermissionsMonitorProtocol {
        bool hasPermissions() const override { return true; }
    } permissions_;
};

} // namespace vextil::e2e
