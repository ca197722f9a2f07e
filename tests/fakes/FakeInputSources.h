#pragma once
#include <string>
#include <vector>

#include "platform/InputSources.h"

namespace vextil::fakes {

// Input sources the test enables; selecting one announces the change.
class FakeInputSources final : public InputSources {
public:
    static constexpr const char* us = "com.apple.keylayout.US";
    static constexpr const char* russian = "com.apple.keylayout.Russian";

    explicit FakeInputSources(std::vector<std::string> enabled = {us, russian});

    std::vector<std::string> enabledSourceIDs() const override { return enabled_; }
    std::optional<std::string> currentSourceID() const override { return current_; }
    bool select(const std::string& sourceID) override;
    void setChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
    bool capsLockOn() const override { return capsLock_; }
    bool setCapsLock(bool on) override;
    std::vector<KeyChord> sourceSwitchShortcuts() const override { return switchShortcuts_; }

    // The user (or the desktop) switched without the program.
    void switchByUser(const std::string& sourceID);
    // Another program switched (a desktop's layout switcher): the desktop
    // types in the new source at once, its change notice comes at
    // deliverPendingNotice(), as a notice read from a connection of its own.
    void switchByAnotherProgram(const std::string& sourceID) { current_ = sourceID; }
    void deliverPendingNotice() {
        if (handler_) handler_();
    }
    void setCurrentUnknown() { current_.reset(); }
    void setEnabled(std::vector<std::string> enabled) { enabled_ = std::move(enabled); }
    void setSwitchShortcuts(std::vector<KeyChord> chords) { switchShortcuts_ = std::move(chords); }
    void setSelectionFails(bool fails) { selectionFails_ = fails; }
    void setCapsLockQuietly(bool on) { capsLock_ = on; }

    bool isRussianActive() const;
    const std::vector<std::string>& selections() const { return selections_; }
    int capsLockSets() const { return capsLockSets_; }

private:
    std::vector<std::string> enabled_;
    std::optional<std::string> current_;
    std::function<void()> handler_;
    std::vector<std::string> selections_;
    std::vector<KeyChord> switchShortcuts_;
    bool capsLock_ = false;
    bool selectionFails_ = false;
    int capsLockSets_ = 0;
};

} // namespace vextil::fakes
