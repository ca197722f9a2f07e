/*
 * Builds a keyboard hub on fakes alone, so a test can type keys and read the resulting text
 * without a real desktop. Keys go from the fake desktop through the tap to the hub, and the
 * outcome shows in the shared text field, poster and sources. Time moves only when the test drives
 * the manual scheduler, so a test types, lets it run, then checks.
 */
#pragma once
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "core/NotificationCenter.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeDesktop.h"
#include "fakes/FakeDictionary.h"
#include "fakes/FakeEventPoster.h"
#include "fakes/FakeInputSources.h"
#include "fakes/FakeKeyboardTap.h"
#include "fakes/FakeTextField.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"
#include "keyboard/HotkeyManager.h"
#include "model/SettingsKeys.h"

namespace vextil::testing {

struct GrantedPermissions final : AccessibilityPermissionsMonitorProtocol {
    bool granted = true;
    bool hasPermissions() const override { return granted; }
};

// Every sound asked for.
struct RecordedSounds final : SoundPlayerProtocol {
    void play(Sound sound) override {
        std::lock_guard lock(mutex);
        played.push_back(sound);
    }
    void preloadSounds() override {}
    size_t count(Sound sound) const {
        std::lock_guard lock(mutex);
        return static_cast<size_t>(std::count(played.begin(), played.end(), sound));
    }
    // Mutable so that the const count can lock it too.
    mutable std::mutex mutex;
    std::vector<Sound> played;
};

// The whole fake platform around one keyboard hub, with a text field that
// has the focus in an ordinary editor.
struct FakePlatform {
    explicit FakePlatform(TapCapabilities caps = fakes::FakeKeyboardTap::filtering())
        : tap(caps),
          dictionary({"hello", "help", "world", "the", "test", "word", "words"},
                     {"привет", "приветствие", "мир", "на", "нет", "слово", "тест"}) {
        defaults.set(SettingsKeys::autoReplacementEnabled, SettingValue(true));
        // Holds are confirmed as the scheduler runs; a test that passes nullptr instead has to
        // call confirmHold itself.
        tap.confirmHoldsThrough(&scheduler);
        workspace.activate("org.gnome.gedit", "Text Editor");
        accessibility.focus(FocusedElement{.role = "AXTextArea"});
        hub = std::make_unique<HotkeyManager>(HotkeyManager::Dependencies{
            defaults, scheduler, scheduler, center, tap, poster, sources, dictionary, permissions,
            &accessibility, &workspace, {}, "vextil", &sounds});
        desktop = std::make_unique<fakes::FakeDesktop>(tap, poster, sources, field, scheduler);
        hub->start();
        // Runs what the start has queued, so that a test's first key meets a hub already at rest.
        scheduler.runUntilIdle();
    }

    // One second of fake time lets a replacement finish but stays below the five-second processing
    // limit, so an action begun and never ended is still processing afterwards.
    void settle() { scheduler.advance(Seconds(1)); }
    bool russianActive() const { return sources.isRussianActive(); }

    // Declared first because center, accessibility and workspace take its address, and so
    // destroyed last.
    fakes::ManualScheduler scheduler;
    NotificationCenter center{&scheduler};
    fakes::InMemoryKeyValueStore defaults;
    fakes::FakeKeyboardTap tap;
    fakes::FakeEventPoster poster;
    fakes::FakeInputSources sources;
    fakes::FakeTextField field;
    fakes::FakeAccessibility accessibility{&scheduler};
    fakes::FakeWorkspace workspace{&scheduler};
    fakes::FakeDictionary dictionary;
    GrantedPermissions permissions;
    RecordedSounds sounds;
    // Declared after the fakes it is given, so it is destroyed before them.
    std::unique_ptr<HotkeyManager> hub;
    std::unique_ptr<fakes::FakeDesktop> desktop;
};

} // namespace vextil::testing
