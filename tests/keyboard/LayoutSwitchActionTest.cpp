/*
 * Runs the layout switch action from hotkey to completion on fakes: it copies the selection,
 * converts it, pastes it back, selects the matching input source and then restores the user's
 * clipboard. The fixture wires one scheduler, clipboard and field into the action, and its
 * callbacks check the order of resume and completion in each test that uses them. Steps after the
 * hotkey are driven by advancing the scheduler, so a test can stop between the paste, the source
 * change and the restore. The refusal tests check that a run which does nothing still completes
 * once.
 */
#include "keyboard/LayoutSwitchAction.h"

#include <gtest/gtest.h>

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeClipboard.h"
#include "fakes/FakeInputSources.h"
#include "fakes/FakeSelectionField.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/ManualScheduler.h"
#include "engine/AccessibilityPermissionsMonitorProtocol.h"
#include "keyboard/InputSourceManager.h"

namespace vextil {
namespace {

using fakes::FakeClipboard;
using fakes::FakeInputSources;

// Granted from the start, so a test has to withdraw the permission to see the refusal.
struct Permissions final : AccessibilityPermissionsMonitorProtocol {
    bool granted = true;
    bool hasPermissions() const override { return granted; }
};

class LayoutSwitchActionTest : public testing::Test {
protected:
    // The enabled sources are a parameter so that a derived fixture can offer others. The
    // clipboard is filled here, before an action runs, because the tests compare it with these
    // contents afterwards.
    explicit LayoutSwitchActionTest(std::vector<std::string> enabled = {FakeInputSources::us, FakeInputSources::russian})
        : sources(std::move(enabled)) {
        workspace.activate("org.gnome.gedit");
        clipboard.copyFromOtherClient({userContents});
        action.setSuccessSound([this] { ++sounds; });
    }
    HotkeyCallbacks callbacks() {
        return {[] { FAIL() << "the selection actions never suspend"; }, [this] { ++resumes; },
                [this] {
                    ++completions;
                    // Equal counts at each completion prove both the order and the pairing: a
                    // missing or doubled resume would make them differ.
                    EXPECT_EQ(resumes, completions) << "resume comes before completion";
                }};
    }
    void run(const std::string& text) {
        field.setText(text);
        field.selectAll();
        action.perform(callbacks());
        // One second outlasts the whole sequence, about 0.3 s, and also the half second in which a
        // further press is ignored, so the next perform() counts.
        scheduler.advance(Seconds(1));
    }
    bool clipboardIsTheUsers() const { return clipboard.contents() == std::vector<PasteboardItem>{userContents}; }

    // Two representations of one item: a restore that brought back just the plain text would lose
    // the HTML and fail the comparison.
    const PasteboardItem userContents{{FakeClipboard::htmlType, FakeClipboard::plainTextType},
                                      {{FakeClipboard::plainTextType, "mine"}, {FakeClipboard::htmlType, "<b>mine</b>"}}};
    // Members are built in this order and passed to the ones below, so the action has to stay
    // after everything it is given.
    fakes::ManualScheduler scheduler;
    FakeClipboard clipboard{&scheduler};
    fakes::FakeAccessibility accessibility;
    fakes::FakeSelectionField field{clipboard, accessibility};
    fakes::FakeWorkspace workspace;
    FakeInputSources sources;
    InputSourceManager inputSources{sources, scheduler};
    Permissions permissions;
    LayoutSwitchAction action{{field, clipboard, accessibility, workspace, scheduler, scheduler, &inputSources, &permissions}};
    int resumes = 0;
    int completions = 0;
    int sounds = 0;
};

TEST_F(LayoutSwitchActionTest, ConvertsTheSelectionInPlaceAndSelectsItsLayout) {
    run("ghbdtn");
    EXPECT_EQ(field.text(), "привет");
    EXPECT_TRUE(sources.isRussianActive());
    EXPECT_TRUE(clipboardIsTheUsers());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(sounds, 1);

    // The same text converted again goes the other way: Cyrillic letters give back the Latin keys
    // and the Latin source.
    field.selectAll();
    scheduler.advance(Seconds(1));
    action.perform(callbacks());
    scheduler.advance(Seconds(1));
    EXPECT_EQ(field.text(), "ghbdtn");
    EXPECT_FALSE(sources.isRussianActive());
}

TEST_F(LayoutSwitchActionTest, TimingFromTheHotkey) {
    field.setText("ghbdtn");
    field.selectAll();
    action.perform(callbacks());
    scheduler.advance(Seconds(0.01));
    EXPECT_EQ(field.text(), "привет") << "pasted once the copy arrived";
    EXPECT_FALSE(sources.isRussianActive());
    // The steps come apart here: text replaced by 0.01 s, source selected by 0.21 s, clipboard
    // restored and completion reported by 0.31 s.
    scheduler.advance(Seconds(0.2));
    EXPECT_TRUE(sources.isRussianActive());
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(clipboardIsTheUsers());
    scheduler.advance(Seconds(0.1));
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(clipboardIsTheUsers());
}

class LayoutSwitchFallbackSources : public LayoutSwitchActionTest {
protected:
    // Neither of the fixture's default sources is enabled, so the action has to go on to other
    // sources of each language.
    LayoutSwitchFallbackSources()
        : LayoutSwitchActionTest({"com.apple.keylayout.USInternational-PC", "com.apple.keylayout.RussianWin"}) {}
};

TEST_F(LayoutSwitchFallbackSources, WalksTheLanguagesSourcesInFallbackOrder) {
    run("ghbdtn");
    EXPECT_EQ(sources.currentSourceID(), "com.apple.keylayout.RussianWin");
    field.selectAll();
    action.perform(callbacks());
    scheduler.advance(Seconds(1));
    EXPECT_EQ(field.text(), "ghbdtn");
    EXPECT_EQ(sources.currentSourceID(), "com.apple.keylayout.USInternational-PC");
}

TEST_F(LayoutSwitchActionTest, PressesWithinHalfASecondOfTheLastOneThatRanAreIgnored) {
    field.setText("ghbdtn");
    field.selectAll();
    action.perform(callbacks());
    scheduler.advance(Seconds(0.3));
    action.perform(callbacks());
    // The first run is still waiting for its restore at 0.3 s, so the one completion counted is
    // that of the ignored press.
    EXPECT_EQ(completions, 1) << "the second press ends at once";
    scheduler.advance(Seconds(0.3));
    EXPECT_EQ(field.copies(), 1);
    field.selectAll();
    // This press comes 0.6 s after the first but 0.3 s after the ignored one. It runs, so an
    // ignored press does not start the half second anew.
    action.perform(callbacks());
    scheduler.advance(Seconds(1));
    EXPECT_EQ(field.copies(), 2);
    EXPECT_EQ(completions, 3);
}

struct RefusalCase {
    const char* name;
    std::string app;
    std::string role;
    std::optional<std::string> url;
    bool converts;
};

class LayoutSwitchRoles : public LayoutSwitchActionTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(LayoutSwitchRoles, ActsOnlyInTextInputs) {
    const auto& c = GetParam();
    workspace.activate(c.app);
    field.setRole(c.role);
    if (c.url) {
        // The dereference needs an element already in the cache. It is copied after the role is
        // set, given the address and stored again, so that role and address hold together.
        auto element = *accessibility.cachedFocusedElement();
        element.url = c.url;
        accessibility.update(element);
    }
    run("ghbdtn");
    EXPECT_EQ(field.text(), c.converts ? "привет" : "ghbdtn");
    EXPECT_EQ(field.copies(), c.converts ? 1 : 0);
    EXPECT_TRUE(clipboardIsTheUsers());
    EXPECT_EQ(completions, 1);
}

// The verdict depends on application, role and address together. A group is refused in the editor
// but accepted on a browser page; the canva address is refused in the browser yet accepted in
// figma-linux; and one application is refused even with a text field in focus.
INSTANTIATE_TEST_SUITE_P(
    Focus, LayoutSwitchRoles,
    testing::Values(RefusalCase{"TextField", "org.gnome.gedit", "AXTextField", {}, true},
                    RefusalCase{"StaticText", "org.gnome.gedit", "AXStaticText", {}, true},
                    RefusalCase{"Button", "org.gnome.gedit", "AXButton", {}, false},
                    RefusalCase{"GroupInEditor", "org.gnome.gedit", "AXGroup", {}, false},
                    RefusalCase{"GroupInBrowser", "firefox", "AXGroup", std::string("https://example.org"), true},
                    RefusalCase{"GroupInCanva", "firefox", "AXGroup", std::string("https://www.canva.com/d"), false},
                    RefusalCase{"GroupInDesignApp", "figma-linux", "AXGroup", std::string("https://www.canva.com"), true},
                    RefusalCase{"Illustrator", "com.adobe.illustrator", "AXTextField", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayoutSwitchActionTest, SelectionReportedOnlyAsARangeStillProceeds) {
    field.setText("ghbdtn");
    field.selectAll();
    auto element = *accessibility.cachedFocusedElement();
    // The selected text is blanked while the range stays as it was: a range that is not empty has
    // to be enough to go on.
    element.selectedText = "";
    accessibility.update(element);
    action.perform(callbacks());
    scheduler.advance(Seconds(1));
    EXPECT_EQ(field.text(), "привет");
}

TEST_F(LayoutSwitchActionTest, NothingSelectedLeavesEverythingAlone) {
    field.setText("ghbdtn");
    const int writes = clipboard.ownWrites();
    action.perform(callbacks());
    scheduler.advance(Seconds(1));
    EXPECT_EQ(field.copies(), 0);
    EXPECT_EQ(clipboard.ownWrites(), writes);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(sounds, 0);
}

TEST_F(LayoutSwitchActionTest, WithoutPermissionNothingHappens) {
    permissions.granted = false;
    run("ghbdtn");
    EXPECT_EQ(field.copies(), 0);
    EXPECT_EQ(completions, 1);
}

TEST_F(LayoutSwitchActionTest, CopyThatChangedNothingLeavesTheClipboardExactlyAsItWas) {
    field.ignoreCopy(true);
    // Equal contents would not tell an untouched clipboard from one written back, so the writes
    // are counted too.
    const int writes = clipboard.ownWrites();
    run("ghbdtn");
    EXPECT_EQ(clipboard.ownWrites(), writes);
    EXPECT_TRUE(clipboardIsTheUsers());
    EXPECT_EQ(sounds, 0);
    EXPECT_EQ(completions, 1);
}

TEST_F(LayoutSwitchActionTest, CopyWithoutPlainTextIsRestored) {
    // The copy did replace the clipboard, but with two items that have no plain text to convert.
    // The restore is due although nothing is pasted.
    field.copyAsItems(std::vector<PasteboardItem>{{{"text/uri-list"}, {{"text/uri-list", "file:///a"}}},
                                                  {{"text/uri-list"}, {{"text/uri-list", "file:///b"}}}});
    run("ghbdtn");
    EXPECT_TRUE(clipboardIsTheUsers());
    EXPECT_EQ(field.pastes(), 0);
    EXPECT_EQ(completions, 1);
}

TEST_F(LayoutSwitchActionTest, TextTheValidatorRejectsIsRestored) {
    workspace.activate("figma-linux");
    // The line break is what gets the text refused: the same letters without it are converted in
    // this application.
    run("ghb\ndtn");
    EXPECT_EQ(field.text(), "ghb\ndtn");
    EXPECT_TRUE(clipboardIsTheUsers());
    EXPECT_EQ(completions, 1);
}

TEST_F(LayoutSwitchActionTest, FailedPasteRestores) {
    // The copy has already overwritten the clipboard when the paste fails, so the restore is still
    // owed, while the success sound is not.
    field.failKeyCode(ClipboardProcessor::pasteKeyCode);
    run("ghbdtn");
    EXPECT_EQ(field.text(), "ghbdtn");
    EXPECT_TRUE(clipboardIsTheUsers());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(sounds, 0);
}

TEST_F(LayoutSwitchActionTest, WhatTheUserCopiesBeforeTheRestoreIsKept) {
    field.setText("ghbdtn");
    field.selectAll();
    action.perform(callbacks());
    // At 0.1 s the paste is done and the restore still pending. A copy made now is newer than the
    // saved contents and must not be overwritten by them.
    scheduler.advance(Seconds(0.1));
    clipboard.copyTextFromOtherClient("new copy");
    scheduler.advance(Seconds(1));
    EXPECT_EQ(clipboard.peekString(), "new copy");
    EXPECT_EQ(completions, 1);
}

// Wall time that jumps back (a clock change) must neither block nor double an activation.
struct JumpingClock final : Clock {
    // Keeps a reference, so the base clock has to outlive it. Wall time runs backwards a
    // thousandfold: 0.6 s of monotonic time takes 600 s off it.
    explicit JumpingClock(const Clock& base) : base(base) {}
    Seconds monotonic() const override { return base.monotonic(); }
    Seconds wallTime() const override { return Seconds(1e9) - base.monotonic() * 1000.0; }
    const Clock& base;
};

TEST_F(LayoutSwitchActionTest, DebounceFollowsTheMonotonicClock) {
    JumpingClock clock(scheduler);
    // Differs from the fixture's action in its clock alone. The second press comes 0.6 s later on
    // the monotonic clock, so both run and the second conversion undoes the first.
    LayoutSwitchAction jumpy{{field, clipboard, accessibility, workspace, scheduler, clock, &inputSources, &permissions}};
    field.setText("ghbdtn");
    field.selectAll();
    jumpy.perform(callbacks());
    scheduler.advance(Seconds(0.6));
    field.selectAll();
    jumpy.perform(callbacks());
    scheduler.advance(Seconds(1));
    EXPECT_EQ(field.copies(), 2);
    EXPECT_EQ(field.text(), "ghbdtn");
}

} // namespace
} // namespace vextil
