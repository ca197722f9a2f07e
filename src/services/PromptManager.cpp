/*
 * Keeps the prompts in a list, with a map from hotkey text to prompt derived from it. A load reads
 * and decodes on a background thread, then `apply` fills both on the main thread and stores the
 * presets if `read` asked for that. Saving merges the list with the stored records that did not
 * decode. The map holds copies, so a change to the list must be followed by `rebuildHotkeys`.
 */
#include "services/PromptManager.h"

#include <algorithm>

#include "core/HotkeyParser.h"
#include "core/Scheduler.h"
#include "model/RecordListCodec.h"
#include "model/SettingsKeys.h"

namespace vextil {

namespace {

// Fixed ids let `put` recognise a preset that is already in the list and replace it instead of
// adding a second one. 0 gives the summary, any other number the second preset.
const Uuid& presetId(int which) {
    static const Uuid summary = *Uuid::parse("6810839C-BD9C-4C64-9151-C3DCE30DEF29");
    static const Uuid promptTuning = *Uuid::parse("A4BF9230-6ED9-4966-846D-61CDAEC9CBEF");
    return which == 0 ? summary : promptTuning;
}

} // namespace

PromptManager::PromptManager(KeyValueStoreProtocol& defaults, Scheduler& scheduler)
    : defaults_(defaults), scheduler_(scheduler) {}

// `alive_` is the last member and so is destroyed first: the weak pointers held by posted work
// expire before the other members go.
PromptManager::~PromptManager() = default;

std::vector<PromptModel> PromptManager::defaultPrompts() {
    return {
        PromptModel(presetId(0), "Краткое изложение",
                    "Предоставь краткое изложение {{текста}} по пунктам. \n<текст>{{copied_text}}</текст>\n"
                    "На выходе предоставь только краткое изложение текста и ничего лишнего.",
                    "Control+Shift+S", "gpt-5-mini"),
        PromptModel(presetId(1), "Оптимизация промптов",
                    "Оптимизируй {{prompt}} в соответствии с лучшими практиками без примеров с кодом. "
                    "На выходе предоставь только оптимизированный промпт, без лишнего текста.\n\n"
                    "Избегай:\n- Обозначения роли\n- Примеров с кодом\n- Отхода от сути изначального {{prompt}}\n"
                    "- Воды и отсутствия конкретики\n\n<prompt>\n{{copied_text}}\n</prompt>",
                    "Control+Shift+P", "gpt-5.1"),
    };
}

std::optional<ParsedHotkey> PromptManager::parseHotkey(std::string_view text) { return HotkeyParser::parse(text); }

// Nothing stored, bytes that are no list at all (kept aside), or an empty list:
// the presets, stored. A list whose elements all fail to decode keeps its bytes (a newer
// version may read them); a list with some good prompts loads those alone.
PromptManager::Loaded PromptManager::read(const std::optional<Bytes>& stored) {
    if (!stored) return {{}, true, true};
    auto decoded = decodeRecordList<PromptModel>(*stored);
    // The fourth field carries the raw bytes to `apply`, which stores them under a separate key.
    if (!decoded.isList && !stored->empty()) return {{}, true, true, *stored};
    if (!decoded.isList || (decoded.records.empty() && decoded.rejected.empty())) return {{}, true, true};
    // Presets in memory only: with `storePresets` false, `apply` leaves the key as it is.
    if (decoded.records.empty()) return {{}, true, false};
    return {std::move(decoded.records), false, false};
}

void PromptManager::loadPrompts(std::function<void()> done) {
    // With loads 1 and 2 under way the member is 2, so the result of load 1 is dropped whichever
    // finishes first.
    const uint64_t generation = ++loadGeneration_;
    std::weak_ptr<bool> alive = alive_;
    // Copied out because the manager may be destroyed while the background part runs; the store
    // and the scheduler must outlive that work.
    KeyValueStoreProtocol* defaults = &defaults_;
    Scheduler* scheduler = &scheduler_;
    scheduler_.postBackground(Priority::UserInitiated, [this, alive, defaults, scheduler, generation,
                                                         done = std::move(done)]() mutable {
        // Only saves needless work. The manager can still go right after this check, so the lines
        // below use the captured pointers and the static `read`, not members.
        if (alive.expired()) return;
        Loaded loaded = read(defaults->data(SettingsKeys::customPrompts));
        scheduler->postMain([this, alive, generation, loaded = std::move(loaded), done = std::move(done)]() mutable {
            if (!alive.lock()) return;
            // A later load has started: its answer is the one that counts.
            if (generation == loadGeneration_) apply(std::move(loaded));
            // Also runs for a load that was overtaken, but not once the manager is gone.
            if (done) done();
        });
    });
}

void PromptManager::apply(Loaded loaded) {
    loadedPrompts_.clear();
    hotkeyToPrompt_.clear();
    for (const auto& p : loaded.prompts) put(p);
    if (loaded.installPresets)
        for (const auto& p : defaultPrompts()) put(p);
    rebuildHotkeys();
    // Must come before `savePrompts`, which overwrites the key these bytes came from.
    if (loaded.unreadableList) defaults_.set(unreadableListKey(SettingsKeys::customPrompts), *loaded.unreadableList);
    if (loaded.storePresets) savePrompts();
}

// A replaced prompt keeps its position, which matters because order decides who wins a shared
// hotkey. The hotkey map is not touched here.
void PromptManager::put(const PromptModel& prompt) {
    auto same = std::find_if(loadedPrompts_.begin(), loadedPrompts_.end(),
                             [&](const PromptModel& p) { return p.id == prompt.id; });
    if (same != loadedPrompts_.end()) *same = prompt;
    else loadedPrompts_.push_back(prompt);
}

// By hotkey text exactly as stored, the later prompt winning; built from the
// final list, so a replaced prompt leaves no stale hotkey behind.
void PromptManager::rebuildHotkeys() {
    hotkeyToPrompt_.clear();
    for (const auto& p : loadedPrompts_)
        if (!p.hotkey.empty()) hotkeyToPrompt_.insert_or_assign(p.hotkey, p);
}

// Prompts with other ids stay. A preset that is missing goes to the end of the list, so it wins
// its hotkey over an earlier prompt with the same one.
void PromptManager::installDefaultPrompts() {
    for (const auto& p : defaultPrompts()) put(p);
    rebuildHotkeys();
    savePrompts();
}

Bytes PromptManager::storedForm(const std::vector<PromptModel>& prompts, const std::optional<Bytes>& stored) {
    std::vector<nlohmann::json> unreadable;
    // Only the rejected records are taken. The readable ones in `stored` are ignored, so a prompt
    // no longer in `prompts` does not come back.
    if (stored) unreadable = decodeRecordList<PromptModel>(*stored).rejected;
    return encodeRecordList(prompts, unreadable);
}

void PromptManager::savePrompts() {
    defaults_.set(SettingsKeys::customPrompts,
                  storedForm(loadedPrompts_, defaults_.data(SettingsKeys::customPrompts)));
}

// An exact text match: "Shift+Control+S" does not find a prompt stored as "Control+Shift+S".
std::optional<PromptModel> PromptManager::prompt(const std::string& hotkeyText) const {
    auto it = hotkeyToPrompt_.find(hotkeyText);
    if (it == hotkeyToPrompt_.end()) return std::nullopt;
    return it->second;
}

// Searches the list, not the map, so it also finds prompts with no hotkey or whose hotkey a later
// prompt took.
std::optional<PromptModel> PromptManager::prompt(const Uuid& id) const {
    for (const auto& p : loadedPrompts_)
        if (p.id == id) return p;
    return std::nullopt;
}

} // namespace vextil
