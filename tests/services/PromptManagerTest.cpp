/*
 * Checks how PromptManager loads the stored prompt list, builds its hotkey map, falls back to two
 * presets and writes back. A test puts JSON or raw bytes into an in-memory store, starts a load
 * and runs the ManualScheduler, then looks at the loaded list, the map and the stored bytes.
 * Nothing queued runs until the scheduler is told to, so tests can also look at the state between
 * a call and its effect. The last test follows a changed list through to the hotkey handler.
 */
#include "model/RecordListCodec.h"
#include "services/PromptManager.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/KeyCodeMapper.h"
#include "core/NotificationCenter.h"
#include "fakes/FakePromptProcessor.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"
#include "keyboard/PromptHotkeyHandler.h"
#include "model/SettingsKeys.h"

namespace vextil {
namespace {

using Json = nlohmann::json;

// Written out instead of read from defaultPrompts(), so that a changed preset id fails the tests.
const char* const summaryId = "6810839C-BD9C-4C64-9151-C3DCE30DEF29";
const char* const tuningId = "A4BF9230-6ED9-4966-846D-61CDAEC9CBEF";
const char* const userId = "11111111-2222-4333-8444-555555555555";

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Passing nullopt leaves the "model" key out altogether; it doesn't store a null.
Json promptJson(const std::string& id, const std::string& title, const std::string& hotkey,
                std::optional<std::string> model = "gpt-4o") {
    Json j = {{"id", id}, {"title", title}, {"content", "Do {{copied_text}}"}, {"hotkey", hotkey}};
    if (model) j["model"] = *model;
    return j;
}

class PromptManagerTest : public testing::Test {
protected:
    void store(const Json& list) { defaults.set(SettingsKeys::customPrompts, bytesOf(list.dump())); }
    void storeRaw(const std::string& text) { defaults.set(SettingsKeys::customPrompts, bytesOf(text)); }
    // Returns nullopt when the key is absent. Parsing runs without exceptions, so bytes that
    // aren't JSON give a discarded value, for which is_array() is false; callers check that before
    // they index.
    std::optional<Json> stored() const {
        auto bytes = defaults.data(SettingsKeys::customPrompts);
        if (!bytes) return std::nullopt;
        return Json::parse(bytes->begin(), bytes->end(), nullptr, false);
    }
    // The load completes only when the queue runs. A failed ASSERT here leaves just this helper,
    // and the calling test goes on.
    void load() {
        bool done = false;
        manager.loadPrompts([&] { done = true; });
        scheduler.runUntilIdle();
        ASSERT_TRUE(done);
    }
    std::vector<std::string> loadedTitles() const {
        std::vector<std::string> titles;
        for (const auto& p : manager.loadedPrompts()) titles.push_back(p.title);
        return titles;
    }

    // The manager is built from the store and the scheduler, so both have to be declared above it.
    fakes::ManualScheduler scheduler;
    fakes::InMemoryKeyValueStore defaults;
    PromptManager manager{defaults, scheduler};
};

TEST_F(PromptManagerTest, PresetsAreTheTwoFixedPromptsWithTheirExactTexts) {
    auto presets = PromptManager::defaultPrompts();
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0].id.string(), summaryId);
    EXPECT_EQ(presets[0].title, "Краткое изложение");
    // The texts are compared to the byte, including the space before the first line break. When a
    // prompt is sent only {{copied_text}} is filled, so {{текста}} and {{prompt}} go out as they
    // stand.
    EXPECT_EQ(presets[0].content,
              "Предоставь краткое изложение {{текста}} по пунктам. \n<текст>{{copied_text}}</текст>\n"
              "На выходе предоставь только краткое изложение текста и ничего лишнего.");
    EXPECT_EQ(presets[0].hotkey, "Control+Shift+S");
    EXPECT_EQ(presets[0].model, "gpt-5-mini");
    EXPECT_EQ(presets[1].id.string(), tuningId);
    EXPECT_EQ(presets[1].title, "Оптимизация промптов");
    EXPECT_EQ(presets[1].content,
              "Оптимизируй {{prompt}} в соответствии с лучшими практиками без примеров с кодом. На выходе "
              "предоставь только оптимизированный промпт, без лишнего текста.\n\nИзбегай:\n- Обозначения "
              "роли\n- Примеров с кодом\n- Отхода от сути изначального {{prompt}}\n- Воды и отсутствия "
              "конкретики\n\n<prompt>\n{{copied_text}}\n</prompt>");
    EXPECT_EQ(presets[1].hotkey, "Control+Shift+P");
    EXPECT_EQ(presets[1].model, "gpt-5.1");
}

TEST_F(PromptManagerTest, FirstStartInstallsAndStoresBothPresets) {
    load();
    EXPECT_EQ(loadedTitles(), (std::vector<std::string>{"Краткое изложение", "Оптимизация промптов"}));
    ASSERT_TRUE(manager.prompt("Control+Shift+S"));
    EXPECT_EQ(manager.prompt("Control+Shift+S")->id.string(), summaryId);
    EXPECT_EQ(manager.prompt("Control+Shift+P")->id.string(), tuningId);
    // The presets must also reach the store, in the same order as in the loaded list.
    auto list = stored();
    ASSERT_TRUE(list && list->is_array());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0]["id"], summaryId);
    EXPECT_EQ((*list)[1]["hotkey"], "Control+Shift+P");
}

// One stored value and what a load makes of it. What is loaded and what is written are separate
// outcomes: the presets can be in use while the stored bytes stay as they were.
struct StoredCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> titles;  // loaded afterwards
    bool rewritten;                   // "customPrompts" now holds the presets
};

class PromptManagerStoredLists : public PromptManagerTest, public testing::WithParamInterface<StoredCase> {};

TEST_P(PromptManagerStoredLists, LoadsWhatIsReadableAndOverwritesOnlyWhatHoldsNothing) {
    storeRaw(GetParam().bytes);
    load();
    EXPECT_EQ(loadedTitles(), GetParam().titles);
    auto after = defaults.data(SettingsKeys::customPrompts);
    ASSERT_TRUE(after);
    if (GetParam().rewritten) {
        auto list = stored();
        ASSERT_TRUE(list && list->is_array());
        EXPECT_EQ(list->size(), 2u);
        // Bytes that were no list at all are kept aside, not written away.
        auto kept = defaults.data(unreadableListKey(SettingsKeys::customPrompts));
        // True for the bytes that hold something other than a list, here the broken JSON and the
        // single object. Empty bytes and "[]" hold nothing worth keeping, so no copy is expected
        // for them.
        bool noList = !GetParam().bytes.empty() && GetParam().bytes != "[]";
        if (noList) EXPECT_EQ(kept, bytesOf(GetParam().bytes));
        else EXPECT_FALSE(kept);
    } else {
        // Compares bytes, not parsed JSON, so writing back the same list in another format would
        // fail too.
        EXPECT_EQ(*after, bytesOf(GetParam().bytes)) << "nothing may be written back";
    }
}

const std::vector<std::string> presetTitles{"Краткое изложение", "Оптимизация промптов"};

// In the first four cases no record is stored, so the presets are loaded and written. A list with
// a readable prompt is used without adding presets. In the last case the only record has a number
// as its id: the presets are loaded, but writing them would destroy that record, so the store
// isn't touched.
INSTANTIATE_TEST_SUITE_P(
    Lists, PromptManagerStoredLists,
    testing::Values(
        StoredCase{"EmptyArray", "[]", presetTitles, true},
        StoredCase{"InvalidJson", "{not json", presetTitles, true},
        StoredCase{"NotAnArray", R"({"id":"x"})", presetTitles, true},
        StoredCase{"EmptyBytes", "", presetTitles, true},
        StoredCase{"OneUserPromptWithoutPresets", Json::array({promptJson(userId, "Mine", "Control+Shift+M")}).dump(),
                   {"Mine"}, false},
        // One damaged record costs only itself, and the stored list keeps it.
        StoredCase{"OneDamagedRecordBesideAGoodOne",
                   Json::array({Json{{"title", "no id"}}, promptJson(userId, "Mine", "")}).dump(), {"Mine"}, false},
        // Records this version cannot read are kept for the version that wrote them.
        StoredCase{"OnlyUnreadableRecords", Json::array({Json{{"id", 7}}}).dump(), presetTitles, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Two prompts share a hotkey and one has none, so three loaded prompts give one map entry. The
// prompt that loses the hotkey stays in the list.
TEST_F(PromptManagerTest, HotkeyMapHoldsOnlyPromptsWithAHotkeyAndTheLaterOfTwoWins) {
    store(Json::array({promptJson(userId, "First", "Control+Shift+S"),
                       promptJson("22222222-2222-4333-8444-555555555555", "Silent", ""),
                       promptJson("33333333-2222-4333-8444-555555555555", "Second", "Control+Shift+S")}));
    load();
    EXPECT_EQ(manager.loadedPrompts().size(), 3u);
    EXPECT_EQ(manager.hotkeyToPrompt().size(), 1u);
    EXPECT_EQ(manager.prompt("Control+Shift+S")->title, "Second");
    EXPECT_FALSE(manager.prompt("")) << "an empty hotkey text finds nothing";
    EXPECT_FALSE(manager.prompt("control+shift+s")) << "hotkey texts are matched exactly as stored";
}

// Unlike a shared hotkey, a shared id leaves one prompt: the earlier record goes, and its hotkey
// finds nothing any more.
TEST_F(PromptManagerTest, ALaterPromptWithTheSameIdReplacesTheEarlierAndItsHotkey) {
    store(Json::array({promptJson(userId, "Old", "Control+Shift+O"), promptJson(userId, "New", "Control+Shift+N")}));
    load();
    EXPECT_EQ(loadedTitles(), std::vector<std::string>{"New"});
    EXPECT_FALSE(manager.prompt("Control+Shift+O"));
    EXPECT_EQ(manager.prompt("Control+Shift+N")->title, "New");
}

TEST_F(PromptManagerTest, APromptStoredWithoutModelUsesTheDefaultModel) {
    store(Json::array({promptJson(userId, "Mine", "", std::nullopt)}));
    load();
    ASSERT_EQ(manager.loadedPrompts().size(), 1u);
    // The helper would have stored "gpt-4o", so this value can only come from the manager's own
    // default.
    EXPECT_EQ(manager.loadedPrompts()[0].model, "gpt-5-mini");
}

TEST_F(PromptManagerTest, ReloadReadsOffTheMainThreadAndSwapsTheListInWhole) {
    load();
    store(Json::array({promptJson(userId, "Mine", "Control+Shift+M")}));
    bool done = false;
    manager.reloadPrompts([&] { done = true; });
    EXPECT_EQ(loadedTitles(), presetTitles) << "readers keep the old list until the new one is complete";
    scheduler.runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_EQ(loadedTitles(), std::vector<std::string>{"Mine"});
    // The map changes together with the list: the preset's hotkey is gone once the new list is in.
    EXPECT_FALSE(manager.prompt("Control+Shift+S"));
}

TEST_F(PromptManagerTest, RestoringThePresetsKeepsTheUserPromptsAndStoresAll) {
    store(Json::array({promptJson(userId, "Mine", "Control+Shift+M")}));
    load();
    // Takes effect before it returns: the list, the store and the map are checked without running
    // the scheduler.
    manager.installDefaultPrompts();
    EXPECT_EQ(loadedTitles(), (std::vector<std::string>{"Mine", "Краткое изложение", "Оптимизация промптов"}));
    auto list = stored();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 3u);
    EXPECT_EQ(manager.prompt("Control+Shift+P")->id.string(), tuningId);
}

TEST_F(PromptManagerTest, RestoringThePresetsKeepsStoredRecordsItCannotRead) {
    const Json unreadable = {{"id", 7}};
    store(Json::array({promptJson(userId, "Mine", ""), unreadable}));
    load();
    manager.installDefaultPrompts();
    auto list = stored();
    ASSERT_TRUE(list);
    // One user prompt, two presets and the unreadable record, which is written after the readable
    // ones.
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ(list->back(), unreadable);
}

TEST_F(PromptManagerTest, ALoadThatEndsAfterTheStoreIsGoneDoesNothing) {
    auto transient = std::make_unique<PromptManager>(defaults, scheduler);
    bool done = false;
    transient->loadPrompts([&] { done = true; });
    // The load is still queued when its manager goes. When it runs it must neither call the
    // completion nor install presets, although the empty store would otherwise lead to that.
    transient.reset();
    scheduler.runUntilIdle();
    EXPECT_FALSE(done);
    EXPECT_FALSE(defaults.data(SettingsKeys::customPrompts));
}

// The pane writes the list and announces it; the hotkey table follows.
TEST_F(PromptManagerTest, PromptsDidChangeRebuildsThePromptHotkeysFromTheNewList) {
    NotificationCenter center(&scheduler);
    fakes::FakePromptProcessor processor;
    // Loads the presets first, so the handler starts with Control+Shift+S and Control+Shift+P and
    // doesn't match the chord with M.
    load();
    PromptHotkeyHandler handler(&manager, &processor, center, scheduler);
    KeyEvent chord;
    chord.keyCode = *KeyCodeMapper::keyCode("m");
    chord.flags = EventFlags::Control | EventFlags::Shift;
    EXPECT_FALSE(handler.matches(chord));

    store(Json::array({promptJson(userId, "Mine", "Control+Shift+M")}));
    center.post(promptsDidChangeNotification);
    // The reload and the rebuilding of the hotkey table are queued by the notification, so the new
    // chord matches only after this.
    scheduler.runUntilIdle();
    EXPECT_TRUE(handler.matches(chord));
    handler.runPrompt(chord, {});
    ASSERT_EQ(processor.runs.size(), 1u);
    EXPECT_EQ(processor.runs[0].prompt.title, "Mine");
    // Runs what the prompt run left queued while the handler, the processor and the center still
    // exist; these locals are destroyed before the fixture's scheduler.
    scheduler.runAll();
}

} // namespace
} // namespace vextil
