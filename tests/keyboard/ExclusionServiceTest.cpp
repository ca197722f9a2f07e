/*
 * Covers the list of programs in which the layout switch stays off, from storage to the hotkey.
 * The store edits the list and writes it to the key-value store; the service reads the same entry,
 * reloads when it changes or another application comes forward, and answers whether a program is
 * excluded. The two never call each other here and meet only through the stored bytes and the
 * notification center. The last fixture puts a real service behind the hotkey dispatcher to show
 * the effect on a key press.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/NotificationCenter.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeClipboard.h"
#include "fakes/FakeHotkeyHost.h"
#include "fakes/FakeSelectionField.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/ManualScheduler.h"
#include "keyboard/HotkeyDispatcher.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "keyboard/ExclusionService.h"
#include "keyboard/ExclusionStore.h"
#include "model/RecordListCodec.h"

namespace vextil {
namespace {

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// An empty name falls back to the identifier, so tests that don't care about names pass only the
// id.
ExcludedProgram program(const std::string& id, bool enabled = true, const std::string& name = {}) {
    return ExcludedProgram(id, name.empty() ? id : name, std::nullopt, enabled);
}

class ExclusionTest : public ::testing::Test {
protected:
    // Writes the encoded list straight to the key-value store, bypassing ExclusionStore, so a test
    // can set up or change the list behind the service's back.
    void store(const std::vector<ExcludedProgram>& programs) {
        defaults.set(ExclusionStore::storageKey, encodeRecordList(programs));
    }
    std::optional<Bytes> stored() const { return defaults.data(ExclusionStore::storageKey); }

    // Declared before the defaults, which take its address. It has no scheduler, and the tests of
    // this fixture rely on a change reaching the service by the time the write returns.
    NotificationCenter settingsCenter;
    fakes::InMemoryKeyValueStore defaults{&settingsCenter};
    fakes::FakeWorkspace workspace;
};

TEST_F(ExclusionTest, StoreAddsAnIdentifierOnceWhateverTheName) {
    ExclusionStore exclusions(defaults);
    exclusions.load();
    EXPECT_TRUE(exclusions.add(program("firefox-esr", true, "Firefox")));
    int writes = defaults.writeCount();
    EXPECT_FALSE(exclusions.add(program("firefox-esr", true, "Firefox ESR")));
    // A refused duplicate must not write either, since a write would announce a change that did
    // not happen.
    EXPECT_EQ(defaults.writeCount(), writes);
    EXPECT_TRUE(exclusions.add(program("Firefox-ESR")));  // identifiers compare exactly
    ASSERT_EQ(decodeRecordList<ExcludedProgram>(*stored()).records.size(), 2u);
}

TEST_F(ExclusionTest, RemovingEveryProgramStoresAnEmptyList) {
    store({program("a"), program("b"), program("c")});
    ExclusionStore exclusions(defaults);
    exclusions.load();
    // Both indices refer to the list as it was before the call: positions 0 and 2 are "a" and "c",
    // which leaves "b".
    exclusions.remove({0, 2});
    ASSERT_EQ(exclusions.programs().size(), 1u);
    EXPECT_EQ(exclusions.programs()[0].bundleIdentifier, "b");
    exclusions.remove({0});
    // Removing the last program stores an empty array; the entry itself stays.
    EXPECT_EQ(stored(), bytesOf("[]"));
}

TEST_F(ExclusionTest, BindingEditsAreSavedEvenWithoutAutoSave) {
    store({program("a")});
    ExclusionStore exclusions(defaults, false);
    exclusions.load();
    auto list = exclusions.programs();
    list[0].isEnabled = false;
    // Handing back an edited copy of the whole list is how a toggle is saved, and it writes
    // although the store was built with false as its second argument.
    exclusions.setPrograms(list);
    EXPECT_FALSE(decodeRecordList<ExcludedProgram>(*stored()).records[0].isEnabled);
}

TEST_F(ExclusionTest, UnreadableStoredListIsLeftUntouchedUntilTheUserChangesIt) {
    // Three kinds of damage: text that is not JSON, an object where an array is expected, and an
    // array whose second record lacks its name and enabled flag.
    const std::string cases[] = {"garbage", "{\"bundleIdentifier\":\"a\"}",
                                 "[{\"bundleIdentifier\":\"a\",\"name\":\"A\",\"isEnabled\":true},"
                                 "{\"bundleIdentifier\":\"b\"}]"};
    for (const auto& text : cases) {
        defaults.set(ExclusionStore::storageKey, bytesOf(text));
        // Counted after the test's own write, so loading the store or building the service would
        // show up as an extra one.
        int writes = defaults.writeCount();
        ExclusionStore exclusions(defaults);
        exclusions.load();
        ExclusionService service(defaults, settingsCenter, workspace);
        EXPECT_EQ(defaults.writeCount(), writes) << text;
        EXPECT_EQ(stored(), bytesOf(text));
        EXPECT_EQ(exclusions.programs().size(), service.excludedPrograms().size());
    }
    // The readable record of the last case is kept on both sides.
    ExclusionStore exclusions(defaults);
    exclusions.load();
    ASSERT_EQ(exclusions.programs().size(), 1u);
    EXPECT_TRUE(ExclusionService(defaults, settingsCenter, workspace).isExcluded("a"));
    // The first edit replaces the stored bytes with what could be read plus the new program. Here
    // "a" and "c" make two records, and the incomplete "b" is gone from then on.
    exclusions.add(program("c"));
    EXPECT_EQ(decodeRecordList<ExcludedProgram>(*stored()).records.size(), 2u);
}

TEST_F(ExclusionTest, OnlyTheFirstEnabledEntryWithTheExactIdentifierExcludes) {
    // The two "dup" entries show that the first entry with a matching identifier decides: it is
    // disabled, so the enabled one after it has no effect.
    store({program("org.gnome.gedit"), program("code", false), program("dup", false), program("dup", true)});
    ExclusionService service(defaults, settingsCenter, workspace);
    struct {
        const char* id;
        bool excluded;
    } cases[] = {{"org.gnome.gedit", true}, {"Org.Gnome.Gedit", false}, {"code", false},
                 {"dup", false}, {"firefox-esr", false}, {"", false}};
    for (auto& c : cases) EXPECT_EQ(service.isExcluded(c.id), c.excluded) << c.id;
}

TEST_F(ExclusionTest, ServiceRecordsTheFrontmostApplicationOrUnknown) {
    EXPECT_EQ(ExclusionService(defaults, settingsCenter, workspace).currentAppBundleID(), "unknown");
    store({program("org.gnome.gedit")});
    workspace.activate("org.gnome.gedit");
    ExclusionService service(defaults, settingsCenter, workspace);
    EXPECT_EQ(service.currentAppBundleID(), "org.gnome.gedit");
    EXPECT_TRUE(service.isCurrentAppExcluded());
}

TEST_F(ExclusionTest, OnlyAChangeOfTheStoredListReloadsAndReevaluatesTheFrontmostApplication) {
    workspace.activate("org.gnome.gedit");
    store({program("firefox-esr")});
    ExclusionService service(defaults, settingsCenter, workspace);
    // Because ids are new after each decode, an unchanged id proves that the list was not read
    // again, and a changed one proves that it was.
    auto loadedId = service.excludedPrograms()[0].id;  // fresh at every decode

    defaults.set("autoReplacementEnabled", false);
    EXPECT_EQ(service.excludedPrograms()[0].id, loadedId);
    EXPECT_FALSE(service.isCurrentAppExcluded());

    store({program("firefox-esr"), program("org.gnome.gedit")});
    // No application is activated between the write and these checks, so the service must
    // re-evaluate the frontmost one by itself when the list changes.
    EXPECT_EQ(service.excludedPrograms().size(), 2u);
    EXPECT_TRUE(service.isCurrentAppExcluded());

    ExclusionStore exclusions(defaults);
    exclusions.load();
    exclusions.remove({0, 1});
    EXPECT_TRUE(service.excludedPrograms().empty());
    EXPECT_FALSE(service.isExcluded("org.gnome.gedit"));
}

TEST_F(ExclusionTest, SwitchingApplicationsReloadsTheListBeforeRecordingTheNewOne) {
    workspace.activate("org.gnome.gedit");
    store({program("firefox-esr")});
    ExclusionService service(defaults, settingsCenter, workspace);
    auto loadedId = service.excludedPrograms()[0].id;

    // Activating the application that is already in front must not reload the list.
    workspace.activate("org.gnome.gedit");
    EXPECT_EQ(service.excludedPrograms()[0].id, loadedId);

    workspace.activate("firefox-esr");
    // The stored list did not change, yet the id differs: the switch itself caused the reload.
    EXPECT_NE(service.excludedPrograms()[0].id, loadedId);
    EXPECT_EQ(service.currentAppBundleID(), "firefox-esr");
    EXPECT_TRUE(service.isCurrentAppExcluded());
}

} // namespace
} // namespace vextil

// The layout-switch hotkey through the hotkey dispatch, with the exclusions
// the settings window stores.
namespace vextil {
namespace {

class LayoutSwitchInExcludedPrograms : public ::testing::Test {
protected:
    LayoutSwitchInExcludedPrograms() {
        // The factory builds a real ExclusionService over the dispatcher's own key-value store, so
        // programs added through ExclusionStore reach the hotkey. The null collaborators are not
        // needed by the layout switch on a selection.
        dispatcher = std::make_unique<HotkeyDispatcher>(HotkeyDispatcher::Collaborators{
            host, defaults, center, field, clipboard, accessibility, workspace, scheduler, scheduler, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            [this](KeyValueStoreProtocol& d) { return std::make_unique<ExclusionService>(d, center, workspace); }});
    }
    // A lone Option pressed and released, then the action runs to its end.
    void tapOption() {
        KeyEvent e;
        e.type = EventType::FlagsChanged;
        e.keyCode = 58;
        e.flags = EventFlags::Option;
        dispatcher->handleFlagsChanged(e);
        e.flags = 0;
        dispatcher->handleFlagsChanged(e);
        // Needed because the release only starts the action; its later steps wait on the
        // scheduler.
        scheduler.runAll();
    }

    fakes::ManualScheduler scheduler;
    NotificationCenter center{&scheduler};
    fakes::InMemoryKeyValueStore defaults{&center};
    fakes::FakeHotkeyHost host;
    fakes::FakeClipboard clipboard{&scheduler};
    fakes::FakeAccessibility accessibility;
    fakes::FakeSelectionField field{clipboard, accessibility};
    fakes::FakeWorkspace workspace;
    std::unique_ptr<HotkeyDispatcher> dispatcher;
};

TEST_F(LayoutSwitchInExcludedPrograms, HotkeyDoesNothingInAnExcludedApplicationOnly) {
    ExclusionStore exclusions(defaults);
    exclusions.load();
    exclusions.add(program("org.gnome.gedit"));
    // This center delivers through the scheduler, so the service hears of the new program only
    // once a turn has run.
    scheduler.runUntilIdle();

    workspace.activate("org.gnome.gedit");
    field.setText("ghbdtn", 0, 6);
    tapOption();
    EXPECT_EQ(field.text(), "ghbdtn");
    EXPECT_EQ(field.copies(), 0);
    // The action still begins and ends in an excluded program. Without that end the host would
    // stay in its processing state.
    EXPECT_EQ(host.ends, 1);

    workspace.activate("firefox-esr");
    field.setText("ghbdtn", 0, 6);
    tapOption();
    EXPECT_EQ(field.text(), "привет");
}

TEST_F(LayoutSwitchInExcludedPrograms, DisablingTheExclusionLetsTheHotkeyWorkAgain) {
    workspace.activate("org.gnome.gedit");
    ExclusionStore exclusions(defaults);
    exclusions.load();
    exclusions.add(program("org.gnome.gedit"));
    auto list = exclusions.programs();
    list[0].isEnabled = false;
    // The add and this edit both happen before the scheduler runs, so the service must end up with
    // the later, disabled entry.
    exclusions.setPrograms(list);
    scheduler.runUntilIdle();

    field.setText("ghbdtn", 0, 6);
    tapOption();
    EXPECT_EQ(field.text(), "привет");
}

} // namespace
} // namespace vextil
