#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/Scheduler.h"
#include "keyboard/PromptStoreProtocol.h"

namespace vextil::fakes {

// A prompt store whose reload takes `reloadDuration` of virtual time and then
// swaps in the prompts the test staged.
class FakePromptStore final : public PromptStoreProtocol {
public:
    explicit FakePromptStore(Scheduler& scheduler) : scheduler_(scheduler) {}

    std::vector<PromptModel> loadedPrompts() const override { return prompts_; }
    std::optional<PromptModel> prompt(const std::string& hotkeyText) const override {
        // A later prompt with the same text wins, as in the store.
        std::optional<PromptModel> found;
        for (const auto& p : prompts_)
            if (p.hotkey == hotkeyText) found = p;
        return found;
    }
    void reloadPrompts(std::function<void()> done) override {
        ++reloads;
        scheduler_.postMainAfter(reloadDuration, [this, done = std::move(done)] {
            if (staged_) prompts_ = *staged_;
            staged_.reset();
            if (done) done();
        });
    }

    void setPrompts(std::vector<PromptModel> prompts) { prompts_ = std::move(prompts); }
    // What the next reload finds in the settings.
    void stage(std::vector<PromptModel> prompts) { staged_ = std::move(prompts); }

    Seconds reloadDuration{0.3};
    int reloads = 0;

private:
    Scheduler& scheduler_;
    std::vector<PromptModel> prompts_;
    std::optional<std::vector<PromptModel>> staged_;
};

} // namespace vextil::fakes
