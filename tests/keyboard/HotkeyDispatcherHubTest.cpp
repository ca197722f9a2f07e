// The hotkey dispatch plugged into the keyboard hub, keys coming from the
// fake desktop as a user would press them.
#include "keyboard/HotkeyDispatcher.h"

#include "HubFixture.h"
#include "fakes/FakeClipboard.h"
#include "fakes/FakePromptProcessor.h"
#include "fakes/FakePromptStore.h"
#include "fakes/FakeSelectionField.h"
#include "fakes/FakeTranslationFlow.h"

namespace vextil::testing {
namespace {

using fakes::FakeClipboard;
constexpr int64_t keyT = 17, keyZ = 6, keyX = 7;
constexpr uint64_t ShiftControl = EventFlags::Shift | EventFlags::Control;

// The focused application's clipboard side answers the copy and paste chords;
// its typing side is the platform's text field.
class HotkeysOnHub : public ::testing::Test {
protected:
    // Takes the tap's capabilities so that a derived fixture can rerun the same setup on a
    // different kind of tap. The settings are written before the dispatcher is built.
    explicit HotkeysOnHub(TapCapabilities caps = fakes::FakeKeyboardTap::filtering()) : p(caps) {
        p.defaults.registerDefaults({{SettingsKeys::translationEnabled, true}});
        // Only the hotkeys convert here.
        p.defaults.set(SettingsKeys::autoReplacementEnabled, SettingValue(false));
        // Gives the clipboard contents belonging to the user, against which the tests check that
        // an action put everything back.
        clipboard.copyFromOtherClient({userContents});
        dispatcher = std::make_unique<HotkeyDispatcher>(HotkeyDispatcher::Collaborators{
            *p.hub, p.defaults, p.center, selection, clipboard, p.accessibility, p.workspace, p.scheduler,
            p.scheduler, &p.hub->tokenTracker(), &p.hub->inputSourceManager(), &p.permissions, nullptr, &prompts,
            &processor, &translation});
        // Without this link a changed hotkey would be known to the dispatcher while the tap went
        // on intercepting the old chords.
        dispatcher->setHotkeysChangedHandler([this] { p.hub->refreshInterceptedKeys(); });
        p.hub->setHotkeyDispatch(dispatcher.get());
    }
    // The hub is given a raw pointer, and the dispatcher, declared after the platform, is
    // destroyed before it. Detaching first keeps the hub from holding a dangling pointer in
    // between.
    ~HotkeysOnHub() override { p.hub->setHotkeyDispatch(nullptr); }

    void loneOption() {
        p.desktop->flagsChanged(EventFlags::Option);
        p.desktop->flagsChanged(0);
    }
    // Compares whole items, with both types and their order, so restoring just the plain text
    // would fail.
    bool clipboardIsTheUsers() const { return clipboard.contents() == std::vector<PasteboardItem>{userContents}; }

    const PasteboardItem userContents{{FakeClipboard::htmlType, FakeClipboard::plainTextType},
                                      {{FakeClipboard::plainTextType, "mine"}, {FakeClipboard::htmlType, "<b>mine</b>"}}};
    // Has to come first: the clipboard, the selection field, the prompt store and the dispatcher
    // are built from its scheduler, hub and services.
    FakePlatform p;
    FakeClipboard clipboard{&p.scheduler};
    fakes::FakeSelectionField selection{clipboard, p.accessibility};
    fakes::FakePromptStore prompts{p.scheduler};
    fakes::FakePromptProcessor processor;
    fakes::FakeTranslationFlow translation;
    std::unique_ptr<HotkeyDispatcher> dispatcher;
};

TEST_F(HotkeysOnHub, LoneOptionConvertsTheTypedWord) {
    // Typed keys go to p.field, where the hub's tracker sees the word. The selection fake stays
    // empty, which is how the tests tell the typed-word path from the selection path.
    p.desktop->typeKeys("ghbdtn");
    p.settle();
    ASSERT_EQ(p.field.text(), "ghbdtn");
    loneOption();
    p.settle();
    EXPECT_EQ(p.field.text(), "привет");
    EXPECT_TRUE(p.russianActive());
    EXPECT_EQ(selection.copies(), 0) << "the typed word needs no copy";
    EXPECT_TRUE(clipboardIsTheUsers());
    EXPECT_FALSE(p.hub->isProcessing());
}

TEST_F(HotkeysOnHub, WithoutATypedWordTheSelectionIsConvertedInPlace) {
    // Nothing was typed, so there is no tracked word and the action has to copy the selection,
    // convert it and paste it back.
    selection.setText("ghbdtn");
    selection.selectAll();
    loneOption();
    p.settle();
    EXPECT_EQ(selection.text(), "привет");
    EXPECT_TRUE(p.russianActive());
    EXPECT_TRUE(clipboardIsTheUsers());
    EXPECT_FALSE(p.hub->isProcessing());
    EXPECT_EQ(p.field.text(), "") << "the Option release never reached the application";
}

TEST_F(HotkeysOnHub, KeysTypedDuringTheSelectionActionComeOutAfterItInOrder) {
    selection.setText("ghbdtn");
    selection.selectAll();
    loneOption();
    // The scheduler is not run to the end after the Option release, so the action is still open
    // when these keys arrive and the hub has to hold them.
    p.desktop->typeKeys("abc", Seconds(0.01));
    EXPECT_TRUE(p.hub->isProcessing());
    EXPECT_EQ(p.field.text(), "") << "held while the action runs";
    EXPECT_GT(p.hub->heldEventCount(), 0u);
    p.settle();
    EXPECT_EQ(selection.text(), "привет");
    EXPECT_EQ(p.field.text(), "abc");
    EXPECT_EQ(p.hub->heldEventCount(), 0u);
}

TEST_F(HotkeysOnHub, KeysTypedDuringTheWordConversionComeOutAfterIt) {
    p.desktop->typeKeys("ghbdtn");
    p.settle();
    loneOption();
    p.desktop->press(keyX);
    p.settle();
    // The key was held until the word was finished and then came out as the Latin "x" it was
    // pressed as, although the Russian layout is active by now.
    EXPECT_EQ(p.field.text(), "приветx");
}

TEST_F(HotkeysOnHub, CaseSwitchCyclesTheSelectionsCase) {
    selection.setText("Hello");
    selection.selectAll();
    p.desktop->press(keyZ, ShiftControl);
    p.settle();
    EXPECT_EQ(selection.text(), "HELLO");
    // Selects the text again so that the second press works on "HELLO". The cycle seen here is
    // "Hello", "HELLO", "hello".
    selection.selectAll();
    p.desktop->press(keyZ, ShiftControl);
    p.settle();
    EXPECT_EQ(selection.text(), "hello");
    EXPECT_EQ(p.field.text(), "") << "the hotkey's key never typed";
    EXPECT_TRUE(clipboardIsTheUsers());
}

TEST_F(HotkeysOnHub, PromptWinsOverTranslationOnTheSameKey) {
    prompts.setPrompts({PromptModel("Summary", "{{copied_text}}", "Control+Shift+T", "gpt-5-mini")});
    // The dispatcher was built before the prompt existed, so its hotkey table has to be reloaded
    // by hand. Control+Shift+T is also the translation hotkey, which gives the two something to
    // compete for.
    dispatcher->promptHandler().reloadHotkeys();
    p.desktop->press(keyT, ShiftControl);
    p.scheduler.runUntilIdle();
    ASSERT_EQ(processor.runs.size(), 1u);
    EXPECT_TRUE(translation.runs.empty());
    EXPECT_TRUE(p.hub->isProcessing());
    // The fake processor does not finish by itself, so the hub stays in processing until its
    // callback is called.
    processor.runs[0].callbacks.finish();
    EXPECT_FALSE(p.hub->isProcessing());
}

TEST_F(HotkeysOnHub, TranslationSuspendsTheTapUntilItEnds) {
    p.desktop->press(keyT, ShiftControl);
    p.scheduler.runUntilIdle();
    ASSERT_EQ(translation.runs.size(), 1u);
    // Translation goes further than the other actions tested here: the tap itself is suspended,
    // and finishing must undo both the suspension and the processing state.
    EXPECT_TRUE(p.hub->isSuspendedByUs());
    translation.finish();
    EXPECT_FALSE(p.hub->isSuspendedByUs());
    EXPECT_FALSE(p.hub->isProcessing());
}

TEST_F(HotkeysOnHub, ChangedHotkeyIsTakenWithoutRestart) {
    p.defaults.set(SettingsKeys::caseSwitchHotkey, std::string("control+x"));
    // Posts the settings notification by hand, then lets a turn run so that the handlers take the
    // new hotkey.
    p.center.post(settingsDidChangeNotification);
    p.scheduler.runUntilIdle();
    selection.setText("abc");
    selection.selectAll();
    p.desktop->press(keyX, EventFlags::Control);
    p.settle();
    EXPECT_EQ(selection.text(), "ABC");
    // Matching alone is not enough: the tap must also have been told to intercept the new chord,
    // which goes through the handler set in the fixture.
    auto chords = p.tap.interceptedKeys();
    EXPECT_NE(std::find(chords.begin(), chords.end(), KeyChord{keyX, EventFlags::Control}), chords.end());
}

// A tap that can withhold only its grabbed chords and holds the rest with a
// keyboard grab, as on X11.
class HotkeysOnGrabbingHub : public HotkeysOnHub {
protected:
    HotkeysOnGrabbingHub() : HotkeysOnHub(fakes::FakeKeyboardTap::grabbing()) {
        // Makes the field miss keys for as long as the tap holds a chord grab, so an action that
        // sends its copy chord too early gets nothing and the test fails.
        selection.loseKeysWhile([this] { return p.tap.isGrabbingChord(); });
    }
};

TEST_F(HotkeysOnGrabbingHub, AnActionPostsItsKeysOnlyOnceTheGrabThatTookItsChordHasEnded) {
    selection.setText("Hello");
    selection.selectAll();
    p.desktop->press(keyZ, ShiftControl);
    p.settle();
    EXPECT_EQ(selection.text(), "HELLO") << "the copy chord went to the tap's grab";
    EXPECT_EQ(selection.copies(), 1);
    EXPECT_FALSE(p.hub->isProcessing());
    EXPECT_TRUE(clipboardIsTheUsers());
}

TEST_F(HotkeysOnGrabbingHub, AChordPressedAgainDuringItsActionRunsOnceMoreAndNeverReachesTheApplication) {
    selection.setText("Hello");
    selection.selectAll();
    p.desktop->press(keyZ, ShiftControl);
    // Five milliseconds are enough for the action to start but not to end, which the assertion
    // below confirms before the second press.
    p.scheduler.advance(Seconds(0.005));
    ASSERT_TRUE(p.hub->isProcessing());
    p.desktop->press(keyZ, ShiftControl);  // held while the first one runs
    p.settle();
    EXPECT_FALSE(p.hub->isProcessing());
    // The text is not selected again between the presses, and the second run leaves "HELLO" as it
    // is. That is why the copy count, not the text, proves the second run.
    EXPECT_EQ(selection.text(), "HELLO");
    EXPECT_EQ(selection.copies(), 2) << "the second press runs the action once more";
    // Shift+Control+Z means redo to the editor, so a leaked chord would show up in this count even
    // when no text changes.
    EXPECT_EQ(p.field.redos(), 0) << "the chord reached the editor";
    EXPECT_EQ(p.field.text(), "");
}

TEST_F(HotkeysOnGrabbingHub, TheWordConversionWaitsForTheHoldAndTypesTheKeysThatWentOnBeforeItAfterTheWord) {
    p.desktop->typeKeys("ghbdtn");
    p.settle();
    loneOption();
    p.desktop->press(keyX);  // before the hold is in effect: it reached the editor
    EXPECT_EQ(p.field.text(), "ghbdtnx");
    p.settle();
    // The "x" had already reached the editor, so the field read "ghbdtnx". It is typed again after
    // the converted word, now as "ч", the letter on that key in the Russian layout. With the
    // filtering tap the same key was held and stayed "x".
    EXPECT_EQ(p.field.text(), "приветч");
    EXPECT_TRUE(p.russianActive());
    // The tracker must agree with the field, or the next conversion would start from the wrong
    // word.
    EXPECT_EQ(p.hub->tokenTracker().tokenText(), "приветч");
    EXPECT_FALSE(p.hub->isProcessing());
}

} // namespace
} // namespace vextil::testing
