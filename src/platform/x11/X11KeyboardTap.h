#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/Scheduler.h"
#include "platform/KeyboardTap.h"
#include "platform/x11/X11PostedKeys.h"

namespace vextil {

class X11EventPoster;
class X11TapReader;

// The keyboard tap of an X server. XInput 2 raw events on the root window show
// every key and button; only chords under a synchronous passive grab can be
// withheld, and the user's keys can be held back by grabbing the physical
// keyboards (the core keyboard stays free, and our own typing, posted on it,
// still reaches the application). A thread with its own connection reads the
// server and hands each event to the handler on the main thread; for a
// grabbed chord it waits for the verdict and passes the key when none comes
// in time.
class X11KeyboardTap final : public KeyboardTap {
public:
    struct Options {
        std::string displayName;
        std::chrono::milliseconds verdictTimeout{300};
    };

    // poster: sends on the held keys that the handler lets pass; may be null.
    X11KeyboardTap(Scheduler& scheduler, std::shared_ptr<X11PostedKeys> posted, X11EventPoster* poster,
                   Options options);
    X11KeyboardTap(Scheduler& scheduler, std::shared_ptr<X11PostedKeys> posted, X11EventPoster* poster);
    ~X11KeyboardTap() override;

    bool create(Handler handler) override;
    void destroy() override;
    bool exists() const override;
    void setEnabled(bool enabled) override;
    bool isEnabled() const override;
    TapCapabilities capabilities() const override;
    void setInterceptedKeys(const std::vector<KeyChord>& chords) override;
    void holdUserKeys(bool hold) override;
    void setHoldHandler(HoldHandler handler) override { holdHandler_ = std::move(handler); }
    uint64_t currentModifierFlags() const override;

    // Chords another client had grabbed already: they stay observe-only.
    std::vector<KeyChord> refusedChords() const;
    // The keymap changed (the poster re-reads its own); main thread.
    void setKeymapChangeHandler(std::function<void()> handler);

private:
    Scheduler& scheduler_;
    std::shared_ptr<X11PostedKeys> posted_;
    X11EventPoster* poster_;
    Options options_;
    std::shared_ptr<X11TapReader> reader_;
    std::vector<KeyChord> chords_;
    std::thread thread_;
    std::function<void()> keymapChanged_;
    HoldHandler holdHandler_;
    // The reader posts these callbacks to the main loop; one may still be
    // queued when the tap goes, so they only hold this weakly.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace vextil
