#pragma once
#include <vector>

#include "keyboard/PromptProcessing.h"

namespace vextil::fakes {

// Records the prompts run; the test ends each run through its callbacks.
class FakePromptProcessor final : public PromptProcessing {
public:
    struct Run {
        PromptModel prompt;
        HotkeyCallbacks callbacks;
    };
    void process(const PromptModel& prompt, HotkeyCallbacks callbacks) override {
        runs.push_back({prompt, std::move(callbacks)});
    }
    std::vector<Run> runs;
};

} // namespace vextil::fakes
