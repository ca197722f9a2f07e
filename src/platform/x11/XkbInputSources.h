#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/InputSources.h"
#include "platform/x11/X11Display.h"

class QSocketNotifier;

namespace vextil {

// Input sources as XKB groups: each group's layout, named by the known source
// identifiers where one fits (us -> "com.apple.keylayout.US", ru(winkeys) ->
// "com.apple.keylayout.RussianWin", ...), else "org.x11.xkb.<layout>(<variant>)".
// State changes arrive on the Qt event loop of the main thread.
class XkbInputSources final : public InputSources {
public:
    static std::unique_ptr<XkbInputSources> create(const std::string& displayName = {});
    ~XkbInputSources() override;

    std::vector<std::string> enabledSourceIDs() const override;
    std::optional<std::string> currentSourceID() const override;
    bool select(const std::string& sourceID) override;
    void setChangeHandler(std::function<void()> handler) override;
    bool capsLockOn() const override;
    bool setCapsLock(bool on) override;

    // The identifier of an XKB layout and variant.
    static std::string sourceID(const std::string& layout, const std::string& variant);
    // Reads what the server sent; the Qt notifier calls it, so may tests.
    void processEvents();
    int currentGroup() const { return group_; }

private:
    explicit XkbInputSources(X11Display display);
    void readLayouts();
    void readState();

    X11Display display_;
    int xkbEventBase_ = 0;
    std::vector<std::string> groupIDs_;
    int group_ = 0;
    int notifiedGroup_ = 0;
    bool capsLock_ = false;
    std::function<void()> changeHandler_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace vextil
