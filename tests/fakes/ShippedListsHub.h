/*
 * Wires a real HotkeyManager and DictionaryManager to fake input, time, workspace and
 * accessibility, so that a test can work the desktop and read the outcome from the text field. The
 * constructor prepares the setting and the focused editor, then builds the dictionaries, the hub
 * and the desktop, and starts the hub at the end.
 */
#pragma once
#include <filesystem>
#include <memory>
#include <string>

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

namespace vextil::fakes {

// The real keyboard hub with the shipped word lists on the fake platform, an
// editor of the given application focused: what the corrector itself decides
// for typed text, without a display. The lists load with loadDictionaries().
struct ShippedListsHub {
    // Fixed to granted, whatever the fake accessibility reports about trust.
    struct Granted final : AccessibilityPermissionsMonitorProtocol {
        bool hasPermissions() const override { return true; }
    };

    ManualScheduler scheduler;
    NotificationCenter center{&scheduler};
    InMemoryKeyValueStore defaults;
    FakeKeyboardTap tap;
    FakeEventPoster poster;
    FakeInputSources sources;
    FakeTextField field;
    FakeAccessibility accessibility{&scheduler};
    FakeWorkspace workspace{&scheduler};
    Granted permissions;
    // Declared after the fakes they are built from. Members are destroyed in reverse order, so the
    // desktop goes first, then the hub, then the dictionaries, while the fakes still exist.
    std::unique_ptr<DictionaryManager> dictionaries;
    std::unique_ptr<HotkeyManager> hub;
    std::unique_ptr<FakeDesktop> desktop;

    ShippedListsHub(const std::filesystem::path& resources, const std::string& applicationId,
                    const std::string& applicationName) {
        defaults.set(SettingsKeys::autoReplacementEnabled, SettingValue(true));
        workspace.activate(applicationId, applicationName);
        FocusedElement editor;
        editor.role = "AXTextArea";
        accessibility.focus(editor);
        auto userWords = std::make_shared<UserDictionary>(defaults, scheduler, std::filesystem::path());
        dictionaries = std::make_unique<DictionaryManager>(
            DictionaryManager::Dependencies{userWords, &scheduler, &center, {resources}});
        // The scheduler is passed twice because it is both the Scheduler and the Clock.
        hub = std::make_unique<HotkeyManager>(HotkeyManager::Dependencies{
            defaults, scheduler, scheduler, center, tap, poster, sources, *dictionaries, permissions,
            &accessibility, &workspace, {resources}, "vextil"});
        desktop = std::make_unique<FakeDesktop>(tap, poster, sources, field, scheduler);
        // Comes last, once the setting, the focused editor and the desktop are in place.
        hub->start();
    }
};

} // namespace vextil::fakes
