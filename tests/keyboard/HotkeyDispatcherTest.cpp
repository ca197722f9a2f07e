/*
 * Drives the hotkey dispatcher directly, with fakes in place of the hub and the services, and
 * checks which action a key event starts and how that action ends. A matching event is taken at
 * once and marks the host as processing, while the action itself runs on a later scheduler turn.
 * Tests therefore dispatch, run the scheduler, then compare the host's begin and end counts. Key
 * chords go through one entry point and lone modifiers through another, which has to see the press
 * as well as the release.
 */
#include "keyboard/HotkeyDispatcher.h"

#include <gtest/gtest.h>

#include "core/KeyCodeMapper.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeClipboard.h"
#include "fakes/FakeExclusionService.h"
#include "fakes/FakeHotkeyHost.h"
#include "fakes/FakePromptProcessor.h"
#include "fakes/FakePromptStore.h"
#include "fakes/FakeSelectionField.h"
#include "fakes/FakeTranslationFlow.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"

namespace vextil {
namespace {

constexpr uint64_t ShiftControl = EventFlags::Shift | EventFlags::Control;

KeyEvent keyDown(uint16_t code, uint64_t flags) {
    KeyEvent e;
    e.type = EventType::KeyDown;
    e.keyCode = code;
    e.flags = flags;
    return e;
}

// The key code stays 58 whatever the mask, even for Shift or Command, so these tests exercise the
// lone-modifier logic through the flags alone.
KeyEvent flags(uint64_t value) {
    KeyEvent e;
    e.type = EventType::FlagsChanged;
    e.keyCode = 58;
    e.flags = value;
    return e;
}

class HotkeyDispatcherTest : public testing::Test {
protected:
    HotkeyDispatcherTest() {
        defaults.registerDefaults({{"translationEnabled", true}});
        build();
    }
    // Tests that change a setting or the exclusions before construction call this again. The reset
    // comes first because a plain assignment would create the new dispatcher while the old one was
    // still alive on the same center and store.
    void build() {
        dispatcher.reset();
        dispatcher = std::make_unique<HotkeyDispatcher>(HotkeyDispatcher::Collaborators{
            host, defaults, center, field, clipboard, accessibility, workspace, scheduler, scheduler, nullptr,
            nullptr, nullptr, nullptr, &prompts, &processor, &translation,
            [this](KeyValueStoreProtocol&) { return std::make_unique<fakes::FakeExclusionService>(excluded); }});
    }
    PromptModel prompt(std::string title, std::string hotkey) {
        return PromptModel(std::move(title), "{{copied_text}}", std::move(hotkey), "gpt-5-mini");
    }
    // A lone modifier pressed and released.
    bool tap(uint64_t mask) {
        EXPECT_FALSE(dispatcher->handleFlagsChanged(flags(mask)));
        return dispatcher->handleFlagsChanged(flags(0));
    }

    fakes::ManualScheduler scheduler;
    // Delivers through the scheduler, so a changed hotkey takes effect only after a turn has run.
    NotificationCenter center{&scheduler};
    fakes::InMemoryKeyValueStore defaults{&center};
    fakes::FakeHotkeyHost host;
    fakes::FakeClipboard clipboard{&scheduler};
    fakes::FakeAccessibility accessibility;
    fakes::FakeSelectionField field{clipboard, accessibility};
    fakes::FakeWorkspace workspace;
    fakes::FakePromptStore prompts{scheduler};
    fakes::FakePromptProcessor processor;
    fakes::FakeTranslationFlow translation;
    // Read by the factory in build(), so a test fills it and then builds the dispatcher again.
    std::set<std::string> excluded;
    std::unique_ptr<HotkeyDispatcher> dispatcher;
};

TEST_F(HotkeyDispatcherTest, KeyHotkeyIsTakenAndItsActionRunsOnALaterTurn) {
    EXPECT_TRUE(dispatcher->dispatchHotkey(keyDown(17, ShiftControl)));
    EXPECT_EQ(host.begins, 1);
    EXPECT_TRUE(translation.runs.empty()) << "the action waits for the tap callback to return";
    scheduler.runUntilIdle();
    ASSERT_EQ(translation.runs.size(), 1u);
    // The tap is suspended for the translation's duration, and the resume comes with its end.
    EXPECT_EQ(host.suspends, 1);
    translation.finish();
    EXPECT_EQ(host.ends, 1);
    EXPECT_EQ(host.resumes, 1);
}

TEST_F(HotkeyDispatcherTest, PromptHotkeysComeFirst) {
    prompts.setPrompts({prompt("Summary", "Control+Shift+T")});
    dispatcher->promptHandler().reloadHotkeys();
    EXPECT_TRUE(dispatcher->dispatchHotkey(keyDown(17, ShiftControl)));
    scheduler.runUntilIdle();
    ASSERT_EQ(processor.runs.size(), 1u);
    EXPECT_EQ(processor.runs[0].prompt.title, "Summary");
    EXPECT_TRUE(translation.runs.empty());
}

TEST_F(HotkeyDispatcherTest, TranslationBeforeCaseSwitchBeforeLayoutSwitch) {
    // Puts the case switch and the layout switch on the translation's chord, so all three match
    // the same press.
    defaults.set("caseSwitchHotkey", std::string("shift+control+t"));
    defaults.set("layoutSwitchHotkey", std::string("shift+control+t"));
    scheduler.runUntilIdle();
    EXPECT_TRUE(dispatcher->dispatchHotkey(keyDown(17, ShiftControl)));
    scheduler.runUntilIdle();
    EXPECT_EQ(translation.runs.size(), 1u);
    // The other two actions would begin by copying the selection, so zero copies show that neither
    // one started.
    EXPECT_EQ(field.copies(), 0);
}

TEST_F(HotkeyDispatcherTest, ModifiersAreComparedWithoutCapsLockAndExactly) {
    // Caps Lock is masked out before the comparison. An added Option or a missing Shift still
    // makes the chord a different one.
    EXPECT_TRUE(dispatcher->translationHandler().matches(keyDown(17, ShiftControl | EventFlags::CapsLock)));
    EXPECT_FALSE(dispatcher->translationHandler().matches(keyDown(17, ShiftControl | EventFlags::Option)));
    EXPECT_FALSE(dispatcher->translationHandler().matches(keyDown(17, EventFlags::Control)));
}

TEST_F(HotkeyDispatcherTest, TranslationHotkeyDoesNothingWhileSwitchedOff) {
    // No scheduler turn follows this write, so the switch has to be read when the key is pressed
    // and cannot wait for a notification.
    defaults.set("translationEnabled", false);
    EXPECT_FALSE(dispatcher->dispatchHotkey(keyDown(17, ShiftControl)));
    EXPECT_EQ(host.begins, 0);
    for (const auto& chord : dispatcher->interceptedChords()) EXPECT_NE(chord, (KeyChord{17, ShiftControl}));
}

TEST_F(HotkeyDispatcherTest, SecondTranslationWhileOneRunsCompletesAtOnce) {
    dispatcher->dispatchHotkey(keyDown(17, ShiftControl));
    scheduler.runUntilIdle();
    translation.finish();  // the hub's own end; keep the flow busy for the next press
    // The second press finds the flow busy. It is still taken and begun, but starts no new run and
    // ends at once, giving two ends for one run.
    translation.processing = true;
    dispatcher->dispatchHotkey(keyDown(17, ShiftControl));
    scheduler.runUntilIdle();
    EXPECT_EQ(translation.runs.size(), 1u);
    EXPECT_EQ(host.ends, 2);
}

TEST_F(HotkeyDispatcherTest, HotkeysFollowTheSettingsOneTurnLater) {
    int changes = 0;
    dispatcher->setHotkeysChangedHandler([&] { ++changes; });
    auto k = *KeyCodeMapper::keyCode("k");
    defaults.set("caseSwitchHotkey", std::string("Control+K"));
    // The notification is still queued here, so the old chord, Shift+Control with key 6, has to
    // keep matching.
    EXPECT_TRUE(dispatcher->caseSwitchHandler().matches(keyDown(6, ShiftControl))) << "not before the next turn";
    scheduler.runUntilIdle();
    EXPECT_FALSE(dispatcher->caseSwitchHandler().matches(keyDown(6, ShiftControl)));
    EXPECT_TRUE(dispatcher->caseSwitchHandler().matches(keyDown(k, EventFlags::Control)));
    // One changed setting reports one change, which is the signal for the hub to refresh its
    // intercepted keys.
    EXPECT_EQ(changes, 1);
    auto chords = dispatcher->interceptedChords();
    EXPECT_NE(std::find(chords.begin(), chords.end(), KeyChord{k, EventFlags::Control}), chords.end());
}

TEST_F(HotkeyDispatcherTest, InvalidStoredHotkeyFallsBackToTheDefault) {
    defaults.set("layoutSwitchHotkey", std::string("banana"));
    // The modifier is followed by no key, so the text is as unusable as "banana". Building again
    // makes the handlers read both values at construction.
    defaults.set("caseSwitchHotkey", std::string("shift+"));
    build();
    EXPECT_TRUE(dispatcher->layoutSwitchHandler().matchesModifier(ModifierKey::Option));
    EXPECT_TRUE(dispatcher->caseSwitchHandler().matches(keyDown(6, ShiftControl)));
}

TEST_F(HotkeyDispatcherTest, RecordingAHotkeyDispatchesNothing) {
    host.recording = true;
    EXPECT_FALSE(dispatcher->dispatchHotkey(keyDown(17, ShiftControl)));
    EXPECT_FALSE(tap(EventFlags::Option));
    EXPECT_EQ(host.begins, 0);
}

TEST_F(HotkeyDispatcherTest, LoneOptionReleaseIsTakenAndRunsTheLayoutSwitch) {
    EXPECT_TRUE(tap(EventFlags::Option));
    EXPECT_EQ(host.begins, 1);
    scheduler.runAll();
    EXPECT_EQ(host.ends, 1) << "nothing selected: the action ends at once";
    // The candidate must be cleared once used, or a later release could fire the action again.
    EXPECT_FALSE(dispatcher->isolatedModifierCandidate());
}

struct ModifierSequence {
    const char* name;
    std::vector<uint64_t> flags;  // successive flags-changed states
    bool releaseTaken;
};

// Inherits the dispatcher fixture and adds only the parameter, so each sequence starts with a
// fresh dispatcher and host.
class LoneModifierSequences : public HotkeyDispatcherTest, public testing::WithParamInterface<ModifierSequence> {};

TEST_P(LoneModifierSequences, OnlyAModifierAloneFires) {
    bool taken = false;
    // Keeps just the answer to the last event. An action fired by an earlier event is caught by
    // the begin count below.
    for (uint64_t f : GetParam().flags) taken = dispatcher->handleFlagsChanged(flags(f));
    EXPECT_EQ(taken, GetParam().releaseTaken);
    EXPECT_EQ(host.begins, GetParam().releaseTaken ? 1 : 0);
}

constexpr uint64_t Opt = EventFlags::Option;
// In "OptionWithCapsLock" the last state is Caps Lock rather than zero and still counts as a
// release, because Caps Lock is ignored. In "SecondModifier" Shift is released before Option, yet
// its short presence has already spoiled the candidate. Fn and Help spoil it too. Shift and
// Command are alone but have no action by default, so their release passes through.
INSTANTIATE_TEST_SUITE_P(
    Sequences, LoneModifierSequences,
    testing::Values(ModifierSequence{"OptionAlone", {Opt, 0}, true},
                    ModifierSequence{"OptionWithCapsLock", {Opt | EventFlags::CapsLock, EventFlags::CapsLock}, true},
                    ModifierSequence{"SecondModifier", {Opt, Opt | EventFlags::Shift, Opt, 0}, false},
                    ModifierSequence{"OptionReleasedNotAlone", {Opt, Opt | EventFlags::Command, EventFlags::Command}, false},
                    ModifierSequence{"WithFn", {Opt, Opt | EventFlags::SecondaryFn, 0}, false},
                    ModifierSequence{"WithHelp", {Opt, Opt | EventFlags::Help, 0}, false},
                    ModifierSequence{"ShiftHasNoAction", {EventFlags::Shift, 0}, false},
                    ModifierSequence{"CommandHasNoAction", {EventFlags::Command, 0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HotkeyDispatcherTest, AKeyBetweenPressAndReleaseCancelsTheLoneModifier) {
    EXPECT_FALSE(dispatcher->handleFlagsChanged(flags(Opt)));
    // Ordinary key presses don't reach handleFlagsChanged, so the candidate has to be dropped from
    // outside when one arrives.
    dispatcher->clearLoneModifierCandidate();  // the hub, on the A key down
    EXPECT_FALSE(dispatcher->handleFlagsChanged(flags(0)));
    EXPECT_EQ(host.begins, 0);
}

TEST_F(HotkeyDispatcherTest, LoneShiftFiresWhenAHandlerTakesIt) {
    // Shift alone does nothing by default. Giving it to the case switch makes the same press and
    // release fire.
    defaults.set("caseSwitchHotkey", std::string("shift"));
    scheduler.runUntilIdle();
    field.setText("abc", 0, 3);
    EXPECT_TRUE(tap(EventFlags::Shift));
    scheduler.runAll();
    EXPECT_EQ(field.text(), "ABC");
    EXPECT_EQ(host.ends, 1);
}

TEST_F(HotkeyDispatcherTest, PromptOnALoneModifierComesFirst) {
    // Option alone is also the default layout switch, so the prompt competes with it and has to
    // win.
    prompts.setPrompts({prompt("Polish", "option")});
    dispatcher->promptHandler().reloadHotkeys();
    EXPECT_TRUE(tap(EventFlags::Option));
    scheduler.runUntilIdle();
    ASSERT_EQ(processor.runs.size(), 1u);
    processor.runs[0].callbacks.finish();
    EXPECT_EQ(host.ends, 1);
}

TEST_F(HotkeyDispatcherTest, PromptRemovedBeforeItRunsStillEndsTheAction) {
    prompts.setPrompts({prompt("Summary", "Control+Shift+S")});
    dispatcher->promptHandler().reloadHotkeys();
    EXPECT_TRUE(dispatcher->dispatchHotkey(keyDown(1, ShiftControl)));
    // The prompt disappears after its key was taken but before its turn. The action finds nothing
    // to run and must still end, because processing has already begun.
    prompts.setPrompts({});
    scheduler.runUntilIdle();
    EXPECT_TRUE(processor.runs.empty());
    EXPECT_EQ(host.ends, 1);
}

TEST_F(HotkeyDispatcherTest, PromptTableIsRebuiltWhenTheStoreReloadCompletes) {
    prompts.reloadDuration = Seconds(0.5);  // slower than the fixed delay
    // Staged prompts become visible only when the store's reload completes, which takes 0.5 s
    // here.
    prompts.stage({prompt("New", "Control+Shift+N")});
    center.post(promptsDidChangeNotification);
    auto n = *KeyCodeMapper::keyCode("n");
    // At 0.2 s the reload is still running, so the new hotkey must not match yet. The next step
    // reaches 0.6 s, past the 0.5 s, and the table must have been rebuilt by then from a single
    // reload.
    scheduler.advance(Seconds(0.2));
    EXPECT_FALSE(dispatcher->promptHandler().matches(keyDown(n, ShiftControl)));
    scheduler.advance(Seconds(0.4));
    EXPECT_TRUE(dispatcher->promptHandler().matches(keyDown(n, ShiftControl)));
    EXPECT_EQ(prompts.reloads, 1);
}

TEST_F(HotkeyDispatcherTest, TwoPromptsOnOneHotkeyRunTheOneTheStoreMapsTo) {
    prompts.setPrompts({prompt("First", "Control+Shift+S"), prompt("Second", "Control+Shift+S")});
    dispatcher->promptHandler().reloadHotkeys();
    dispatcher->dispatchHotkey(keyDown(1, ShiftControl));
    scheduler.runUntilIdle();
    ASSERT_EQ(processor.runs.size(), 1u);
    // The later prompt wins when two share a hotkey, and only one of them runs.
    EXPECT_EQ(processor.runs[0].prompt.title, "Second");
}

TEST_F(HotkeyDispatcherTest, LateCompletionCannotEndANewerAction) {
    dispatcher->dispatchHotkey(keyDown(17, ShiftControl));
    scheduler.runUntilIdle();
    host.endProcessing();  // the hub's time limit ended the first action
    // The fake flow would still report itself busy, and the second press would then end at once
    // without a run.
    translation.processing = false;
    dispatcher->dispatchHotkey(keyDown(17, ShiftControl));
    scheduler.runUntilIdle();
    ASSERT_EQ(translation.runs.size(), 2u);
    const int endsBefore = host.ends;
    // The first run's completion arrives after its action was ended from outside. It must not
    // touch the second action, which is still processing.
    translation.runs[0].callbacks.callCompletion();
    EXPECT_EQ(host.ends, endsBefore);
    EXPECT_TRUE(host.isProcessing);
    translation.runs[1].callbacks.callCompletion();
    // Calling the current completion twice must add a single end, since a second one could close
    // an action begun later.
    translation.runs[1].callbacks.callCompletion();
    EXPECT_EQ(host.ends, endsBefore + 1) << "a completion counts once";
}

TEST_F(HotkeyDispatcherTest, LayoutSwitchDoesNothingInAnExcludedApplication) {
    excluded = {"org.gnome.gedit"};
    build();
    workspace.activate("org.gnome.gedit");
    field.setText("ghbdtn", 0, 6);
    // The release is taken before the exclusion is considered, so the action begins, changes
    // nothing, copies nothing and ends once.
    EXPECT_TRUE(tap(EventFlags::Option));
    scheduler.runAll();
    EXPECT_EQ(field.text(), "ghbdtn");
    EXPECT_EQ(field.copies(), 0);
    EXPECT_EQ(host.ends, 1);
}

// A lone modifier's release must be deletable too: the left and right keys of
// Option (the layout switch) and Command (a prompt) alone; Control and Shift
// have no action and reach the application.
TEST_F(HotkeyDispatcherTest, InterceptsTheCurrentKeyChordsAndTheLoneModifiersWithAnAction) {
    prompts.setPrompts({prompt("Summary", "Control+Shift+S"), prompt("Alone", "command")});
    dispatcher->promptHandler().reloadHotkeys();
    auto chords = dispatcher->interceptedChords();
    // The order is part of the check: chords with a key come first, in dispatch order of prompt,
    // translation and case switch, followed by the lone modifiers, layout switch before prompt.
    // The lone ones carry no modifier flags, matching the empty state that their release leaves.
    EXPECT_EQ(chords, (std::vector<KeyChord>{{1, ShiftControl}, {17, ShiftControl}, {6, ShiftControl},
                                             {58, 0}, {61, 0}, {55, 0}, {54, 0}}));
}

} // namespace
} // namespace vextil
