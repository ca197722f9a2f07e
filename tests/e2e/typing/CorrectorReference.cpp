#include "CorrectorReference.h"

#include "core/KeyEvent.h"
#include "core/NotificationCenter.h"
#include "engine/DictionaryManager.h"
#include "engine/UserDictionary.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeDesktop.h"
#include "fakes/FakeEventPoster.h"
#include "fakes/FakeInputSources.h"
#include "fakes/FakeKeyboardTap.h"
#include "fakes/FakeTextField.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"
#include "keyboard/HotkeyManager.h"
#include "model/SettingsKeys.h"

namespace vextil::e2e {

namespace {
constexpr int64_t spaceKey = 49;
constexpr Seconds betweenKeys{0.08}, afterWord{0.3};

struct Granted final : AccessibilityPermissionsMonitorProtocol {
    bool hasPermissions() const override { return true; }
};
} // namespace

struct CorrectorReference::Rig {
    fakes::ManualScheduler scheduler;
    NotificationCenter center{&scheduler};
    fakes::InMemoryKeyValueStore defaults;
    fakes::FakeKeyboardTap tap;
    fakes::FakeEventPoster poster;
    fakes::FakeInputSources sources;
    fakes::FakeTextField field;
    fakes::FakeAccessibility accessibility{&scheduler};
    fakes::FakeWorkspace workspace{&scheduler};
    Granted permissions;
    std::unique_ptr<DictionaryManager> dictionaries;
    std::unique_ptr<HotkeyManager> hub;
    std::unique_ptr<fakes::FakeDesktop> desktop;

    explicit Rig(const std::filesystem::path& resources) {
        defaults.set(SettingsKeys::autoReplacementEnabled, SettingValue(true));
        // The end-to-end text window, as the real program names it.
        workspace.activate("vextil_e2e_textwindow", "Vextil test window");
        FocusedElement editor;
        editor.role = "AXTextArea";
        accessibility.focus(editor);
        auto userWords = std::make_shared<UserDictionary>(defaults, scheduler, std::filesystem::path());
        dictionaries = std::make_unique<DictionaryManager>(
            DictionaryManager::Dependencies{userWords, &scheduler, &center, {resources}});
        hub = std::make_unique<HotkeyManager>(HotkeyManager::Dependencies{
            defaults, scheduler, scheduler, center, tap, poster, sources, *dictionaries, permissions,
            &accessibility, &workspace, {resources}, "vextil"});
        desktop = std::make_unique<fakes::FakeDesktop>(tap, poster, sources, field, scheduler);
        hub->start();
    }
};

CorrectorReference::CorrectorReference(const std::filesystem::path& resourceDir)
    : resourceDir_(resourceDir), keys_(std::make_unique<Rig>(resourceDir)) {}

CorrectorReference::~CorrectorReference() = default;

std::optional<KeyStroke> CorrectorReference::keyFor(const std::string& character, bool russian) const {
    auto key = keys_->desktop->keyFor(character, russian);
    if (!key) return std::nullopt;
    return KeyStroke{key->first, key->second};
}

namespace {

void pressKey(fakes::FakeDesktop& desktop, KeyStroke key) {
    if (key.shift) desktop.flagsChanged(EventFlags::Shift);
    desktop.press(key.keyCode, key.shift ? EventFlags::Shift : 0);
    if (key.shift) desktop.flagsChanged(0);
}

} // namespace

std::string CorrectorReference::type(const std::vector<TypedWord>& words) {
    Rig rig(resourceDir_);
    rig.dictionaries->loadDictionaries();
    rig.scheduler.advance(Seconds(1));
    for (const auto& word : words) {
        for (const auto& key : word.keys) {
            pressKey(*rig.desktop, key);
            rig.scheduler.advance(betweenKeys);
        }
        rig.desktop->press(spaceKey);
        rig.scheduler.advance(afterWord);
    }
    return rig.field.text();
}

std::vector<std::string> CorrectorReference::textsAfterEachKey(const TypedWord& word, bool startRussian) {
    Rig rig(resourceDir_);
    rig.dictionaries->loadDictionaries();
    if (startRussian) rig.sources.switchByUser(fakes::FakeInputSources::russian);
    rig.scheduler.advance(Seconds(1));
    std::vector<std::string> texts;
    auto keys = word.keys;
    keys.push_back({spaceKey, false});
    for (const auto& key : keys) {
        pressKey(*rig.desktop, key);
        rig.scheduler.advance(afterWord);
        texts.push_back(rig.field.text());
    }
    return texts;
}

} // namespace vextil::e2e
