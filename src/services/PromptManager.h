#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ParsedHotkey.h"
#include "keyboard/PromptStoreProtocol.h"
#include "model/KeyValueStoreProtocol.h"
#include "model/PromptModel.h"

namespace vextil {

class Scheduler;

// The user's AI prompts from "customPrompts", by id and by hotkey text. The
// lists are read in the background and swapped in on the main thread, so the
// main thread never sees a half-built list. The two presets are installed when
// nothing usable is stored.
class PromptManager final : public PromptStoreProtocol {
public:
    PromptManager(KeyValueStoreProtocol& defaults, Scheduler& scheduler);
    ~PromptManager() override;
    PromptManager(const PromptManager&) = delete;
    PromptManager& operator=(const PromptManager&) = delete;

    // Reads the stored prompts off the main thread; `done` runs on the main
    // thread once they are in place. Of overlapping loads the last one wins.
    void loadPrompts(std::function<void()> done = {});
    void reloadPrompts(std::function<void()> done) override { loadPrompts(std::move(done)); }

    // Adds the presets (replacing prompts with their ids) and saves. Main thread.
    void installDefaultPrompts();
    // Writes the loaded prompts to "customPrompts", in their order. Main thread.
    void savePrompts();

    // PromptStoreProtocol: main thread.
    std::vector<PromptModel> loadedPrompts() const override { return loadedPrompts_; }
    std::optional<PromptModel> prompt(const std::string& hotkeyText) const override;
    std::optional<PromptModel> prompt(const Uuid& id) const;
    const std::map<std::string, PromptModel>& hotkeyToPrompt() const { return hotkeyToPrompt_; }

    // What to store under "customPrompts" for `prompts`: the records of
    // `stored` (what the key holds now) that this version cannot read follow
    // them as they were, so that no writer throws them away.
    static Bytes storedForm(const std::vector<PromptModel>& prompts, const std::optional<Bytes>& stored);

    // The two presets, built fresh on every call.
    static std::vector<PromptModel> defaultPrompts();
    static std::optional<ParsedHotkey> parseHotkey(std::string_view text);

private:
    struct Loaded {
        std::vector<PromptModel> prompts;
        bool installPresets = false;  // the presets replace what is stored
        bool storePresets = false;    // and are written back
        std::optional<Bytes> unreadableList;  // stored bytes that were no list at all
    };
    static Loaded read(const std::optional<Bytes>& stored);
    void apply(Loaded loaded);
    void put(const PromptModel& prompt);
    void rebuildHotkeys();

    KeyValueStoreProtocol& defaults_;
    Scheduler& scheduler_;
    // In stored order; a later prompt with the same id replaces the earlier in place.
    std::vector<PromptModel> loadedPrompts_;
    std::map<std::string, PromptModel> hotkeyToPrompt_;
    uint64_t loadGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vextil
