#pragma once
#include "keyboard/HotkeyDispatch.h"

namespace vextil::fakes {

// The hub as the hotkey dispatch sees it: counts what it was asked to do.
class FakeHotkeyHost final : public HotkeyHost {
public:
    void beginProcessing() override {
        ++begins;
        isProcessing = true;
    }
    void endProcessing() override {
        ++ends;
        isProcessing = false;
    }
    void suspendTap() override {
        ++suspends;
        isSuspended = true;
    }
    void resumeTap() override {
        ++resumes;
        isSuspended = false;
    }
    bool isRecordingHotkey() const override { return recording; }

    bool recording = false;
    bool isProcessing = false;
    bool isSuspended = false;
    int begins = 0;
    int ends = 0;
    int suspends = 0;
    int resumes = 0;
};

} // namespace vextil::fakes
