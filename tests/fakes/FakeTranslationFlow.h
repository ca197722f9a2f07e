#pragma once
#include <vector>

#include "keyboard/TranslationFlow.h"

namespace vextil::fakes {

// Records the runs started; the test ends them with finish().
class FakeTranslationFlow final : public TranslationFlow {
public:
    struct Run {
        PasteboardBackup backup;
        HotkeyCallbacks callbacks;
    };
    bool isProcessing() const override { return processing; }
    void setProcessing(bool value) override { processing = value; }
    void translateSelection(PasteboardBackup backup, HotkeyCallbacks callbacks) override {
        runs.push_back({std::move(backup), std::move(callbacks)});
    }
    // The common end of a run: resume, not busy, completion.
    void finish(size_t run = 0) {
        runs.at(run).callbacks.callResume();
        processing = false;
        runs.at(run).callbacks.callCompletion();
    }

    bool processing = false;
    std::vector<Run> runs;
};

} // namespace vextil::fakes
