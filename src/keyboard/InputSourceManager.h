#pragma once
#include <functional>
#include <optional>
#include <string>

#include "core/Scheduler.h"
#include "engine/InputLayoutControl.h"
#include "keyboard/InputSourceCandidate.h"
#include "platform/InputSources.h"

namespace vextil {

// The program's only access to the desktop's keyboard input sources: selects
// the known sources, answers whether a Russian layout is active from a cache
// kept fresh by the change notice, and restores Caps Lock after a switch.
// Main thread only.
class InputSourceManager final : public InputLayoutControl {
public:
    InputSourceManager(InputSources& sources, Scheduler& scheduler);
    ~InputSourceManager() override;
    InputSourceManager(const InputSourceManager&) = delete;
    InputSourceManager& operator=(const InputSourceManager&) = delete;

    // Selects the candidate when it is enabled; does not invalidate the cache.
    bool selectInputSource(InputSourceCandidate candidate);
    // Walks the candidates of one language; the first selection invalidates
    // the cache.
    bool selectFirst(bool toRussian);
    // The place in the enabled list of the source selectFirst would select.
    std::optional<size_t> firstEnabledIndex(bool toRussian) const;
    // The source at that place was selected in line with posted keys (the
    // notice comes later): the cache follows now, Caps Lock as after select.
    void noteSelectedInLine(size_t enabledIndex);
    // A key came typed in the source at that place: the desktop switched to it
    // before the key, whatever notice is still on its way.
    void noteSourceOfTypedKey(size_t enabledIndex);
    // The place in the enabled list of the source the desktop types in now.
    std::optional<size_t> placeInEffect() const;
    // Selects a source by its identifier (the one the user had); the cache
    // follows.
    bool restoreSource(const std::string& sourceID);
    bool isRussianLayoutActive() override;
    // The layout the desktop types in this moment, past the cache (a
    // selection in line is cached before the desktop makes it).
    KeyboardLayout layoutInEffect() const;
    bool selectLayout(KeyboardLayout layout) override { return selectFirst(layout == KeyboardLayout::RuRU); }
    std::optional<std::string> currentInputSourceID() const;
    void inputSourceDidChange();
    bool setCapsLock(bool on);
    void invalidateCache();

    static bool isRussianIdentifier(std::string_view identifier);
    static std::optional<InputSourceCandidate> preferredInputSource(std::string_view text);

    // The verified switch of the layout-shortcut watch.
    using SwitchCompletion = std::function<void(bool switched)>;
    void checkSwitch(std::optional<std::string> previousID, SwitchCompletion completion);
    void switchLayout(bool skip, bool toRussian, std::optional<std::string> previousID,
                      SwitchCompletion completion);

    InputSources& sources() { return sources_; }

private:
    InputSources& sources_;
    Scheduler& scheduler_;
    std::optional<bool> cachedIsRussian_;
    std::optional<std::string> cachedInputSourceID_;
    bool isObservingInputSourceChanges_ = false;
    // Delayed blocks hold this weakly so they never outlive the manager.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vextil
