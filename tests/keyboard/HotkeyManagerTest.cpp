#include "keyboard/HotkeyManager.h"

#include <functional>

#include "HubFixture.h"

namespace vextil::testing {
namespace {

using fakes::FakeKeyboardTap;
using fakes::FakeInputSources;

constexpr int64_t keyB = 11, keyG = 5, keySpace = 49, keyLeft = 123, keyForwardDelete = 117;

struct TapKind {
    const char* name;
    TapCapabilities caps;
};

class HubRoad : public ::testing::TestWithParam<TapKind> {
protected:
    FakePlatform p{GetParam().caps};
    bool observer() const { return GetParam().caps.triggerKeyReachesApplication; }
    // Keys typed before the hold takes effect reach the application.
    bool holdsLater() const { return GetParam().caps.holdTakesEffectLater; }
    int erasedCount() const {
        int n = 0;
        for (auto& e : p.poster.posted()) n += e.type == EventType::KeyDown && e.keyCode == 51;
        return n;
    }
};

// A lone letter inside English text stays; after a click the text before it
// is another text, and a lone C is again the Russian С typed on the English layout.
TEST_P(HubRoad, AClickEndsTheLanguageOfTheWordsBeforeIt) {
    p.dictionary.addUserWord("с");
    p.desktop->type("the world C ");
    p.settle();
    ASSERT_EQ(p.field.text(), "the world C ");
    p.desktop->click();
    p.desktop->type("C ");
    p.settle();
    EXPECT_EQ(p.field.text(), "the world C С ");
}

// A lone C starting a text is taken for the Russian С, but the word after it
// tells: an English one in small letters (typed so, or corrected into
// English) puts the C back with it; a Russian one, a name or an abbreviation
// leaves the С. Only right after the letter, and only where the screen is
// known to show it so.
TEST_P(HubRoad, ALoneCapitalStartingATextGoesBackWhenTheWordAfterItIsEnglish) {
    using Typing = std::function<void(FakePlatform&)>;
    auto keys = [](const char* qwerty) -> Typing { return [qwerty](FakePlatform& f) { f.desktop->typeKeys(qwerty); }; };
    // "C " on the English keys, then, after the user switched back to
    // English (or clicked first), the word.
    auto thenInEnglish = [](const char* word, bool click = false) -> Typing {
        return [word, click](FakePlatform& f) {
            f.desktop->typeKeys("C ");
            f.settle();
            if (click) f.desktop->click();
            f.sources.switchByUser(FakeInputSources::us);
            f.desktop->type(word);
        };
    };
    struct Case {
        const char* name;
        Typing typing;
        const char* expected;
    } cases[] = {
        {"English word on the layout the correction chose", keys("C the "), "C the "},
        {"English word after switching back", thenInEnglish("the "), "C the "},
        {"Russian word", keys("C nt[ "), "С тех "},
        {"a name or an abbreviation, as after a Russian preposition", thenInEnglish("World "), "С World "},
        {"two spaces between", keys("C  the "), "С  the "},
        {"a click between", thenInEnglish("the ", true), "С the "},
        {"not at the start of the text", keys("ghbdtn C the "), "привет С the "},
    };
    for (const auto& c : cases) {
        FakePlatform f{GetParam().caps};
        for (const char* w : {"с", "тех"}) f.dictionary.addUserWord(w);
        c.typing(f);
        f.settle();
        EXPECT_EQ(f.field.text(), c.expected) << c.name;
        EXPECT_FALSE(f.hub->isProcessing()) << c.name;
    }
}

TEST_P(HubRoad, WordTypedInEnglishLayoutBecomesRussianAndSelectsRussianSource) {
    p.desktop->typeKeys("ghbdtn ");
    p.settle();
    EXPECT_EQ(p.field.text(), "привет ");
    EXPECT_TRUE(p.russianActive());
    EXPECT_FALSE(p.hub->isProcessing());
    EXPECT_EQ(p.desktop->deletedMarkedEvents(), 0);
    EXPECT_EQ(p.sounds.count(SoundPlayerProtocol::Sound::wordChanged), 1u);
}

// Forward Delete erases after the caret: the word before it stays whole on
// the screen, and its correction erases all of it.
TEST_P(HubRoad, ForwardDeleteKeepsTheTypedWordWhole) {
    p.field.setText("x");
    p.desktop->press(keyLeft);
    p.desktop->typeKeys("yf");
    p.desktop->press(keyForwardDelete);
    p.desktop->typeKeys(" ");
    p.settle();
    EXPECT_EQ(p.field.text(), "на ");
}

TEST_P(HubRoad, WordTypedInRussianLayoutBecomesEnglish) {
    p.sources.switchByUser(FakeInputSources::russian);
    p.desktop->typeKeys("hello ");  // the keys of руддщ
    p.settle();
    EXPECT_EQ(p.field.text(), "hello ");
    EXPECT_FALSE(p.russianActive());
}

// A desktop's layout switcher changed the layout and the user typed at once,
// before the change notice came: the keys are taken in the layout they were
// typed in, and the word, right as it stands, is not retyped.
TEST_P(HubRoad, WordTypedBeforeTheNoticeOfAnotherProgramsSwitchIsTakenInItsLayout) {
    ASSERT_FALSE(p.hub->inputSourceManager().isRussianLayoutActive());
    p.sources.switchByAnotherProgram(FakeInputSources::russian);
    p.desktop->type("мир ", Seconds(0));
    EXPECT_EQ(p.hub->tokenTracker().tokenText(), "мир ");
    p.sources.deliverPendingNotice();
    p.settle();
    EXPECT_EQ(p.field.text(), "мир ");
    EXPECT_TRUE(p.poster.posted().empty()) << "the word was retyped";
    EXPECT_TRUE(p.russianActive());
}

TEST_P(HubRoad, PrefixIsReplacedOnTheThirdLetter) {
    p.desktop->typeKeys("gh");
    p.desktop->press(keyB);
    p.scheduler.runUntilIdle();
    // The plan erases the three letters; a letter that never reached the
    // application is not erased.
    EXPECT_EQ(p.hub->isProcessing(), true);
    p.settle();
    EXPECT_EQ(p.field.text(), "при");
    EXPECT_EQ(erasedCount(), observer() ? 3 : 2);
    EXPECT_EQ(p.hub->tokenTracker().tokenText(), "при");
    EXPECT_TRUE(p.hub->tokenTracker().isPostReplacement());
}

TEST_P(HubRoad, KeysTypedDuringReplacementAppearAfterItInTheTargetLayout) {
    p.desktop->typeKeys("gh");
    p.desktop->typeKeys("bdtn ", Seconds(0));  // faster than the replacement types
    // With the trigger's key up; a later hold has none yet, the keys went on
    // and are erased and typed again after the replacement.
    EXPECT_EQ(p.hub->heldEventCount(), holdsLater() ? 0u : 9u);
    p.settle();
    EXPECT_EQ(p.field.text(), "привет ");
    EXPECT_TRUE(p.russianActive());
    EXPECT_EQ(p.hub->heldEventCount(), 0u);
}

TEST_P(HubRoad, ShortWordIsReplacedAtTheSpace) {
    p.desktop->typeKeys("yf ");
    p.settle();
    EXPECT_EQ(p.field.text(), "на ");
    EXPECT_TRUE(p.russianActive());
}

TEST_P(HubRoad, PasswordFieldIsLeftAlone) {
    p.accessibility.focus(FocusedElement{.role = "AXSecureTextField", .isSecure = true});
    p.desktop->typeKeys("ghbdtn ");
    p.settle();
    EXPECT_EQ(p.field.text(), "ghbdtn ");
    EXPECT_FALSE(p.russianActive());
    EXPECT_EQ(p.hub->tokenTracker().tokenText(), "");
}

TEST_P(HubRoad, NewlyFocusedFieldIsNotCorrectedUntilKnownNotToBeAPasswordField) {
    p.accessibility.freezeCache(true);  // the desktop's own cache lags behind
    p.accessibility.focus(FocusedElement{.role = "AXSecureTextField"});
    p.desktop->typeKeys("ghbdtn ", Seconds(0));
    p.settle();
    EXPECT_EQ(p.field.text(), "ghbdtn ");
    p.desktop->typeKeys("ghbdtn ");
    p.settle();
    EXPECT_EQ(p.field.text(), "ghbdtn ghbdtn ");
}

TEST_P(HubRoad, RefusedReplacementLetsTheKeyThroughAndSwitchesNothing) {
    p.hub->replacementExecutor().setExecuting();  // busy with another word
    p.desktop->typeKeys("ghb");
    p.settle();
    EXPECT_EQ(p.field.text(), "ghb");
    EXPECT_FALSE(p.hub->isProcessing());
    EXPECT_TRUE(p.sources.selections().empty());
    EXPECT_FALSE(p.hub->enforcedTargetLayout());
}

TEST_P(HubRoad, SymbolReplacementKeepsTheLayoutAndTheHeldKeys) {
    p.hub->updateSymbolMappings({{"->", "→"}});
    p.desktop->type("->");
    p.desktop->type(" ab", Seconds(0));
    p.settle();
    EXPECT_EQ(p.field.text(), "→ ab");
    EXPECT_TRUE(p.sources.selections().empty());
}

TEST_P(HubRoad, FailedErasingTypesNothingAndReleasesTheHeldKeys) {
    p.poster.failKeyCode(51);
    p.desktop->typeKeys("gh");
    p.desktop->typeKeys("bx", Seconds(0));
    p.settle();
    EXPECT_EQ(p.field.text(), observer() ? "ghbx" : "ghx");
    EXPECT_FALSE(p.hub->isProcessing());
    // The "x" that went on before a later hold is not known to the tracker.
    EXPECT_EQ(p.hub->tokenTracker().tokenText(), holdsLater() ? "" : "x");
    EXPECT_FALSE(p.russianActive());
}

TEST_P(HubRoad, ReplacementSelectsItsSourceBetweenTheErasedCharactersAndTheText) {
    p.desktop->typeKeys("ghb");
    p.settle();
    ASSERT_EQ(p.field.text(), "при");
    // In line with the keys: every key typed after the text is typed in it.
    auto erasePairs = static_cast<size_t>(erasedCount());
    EXPECT_EQ(p.poster.sourceSelections(),
              (std::vector<fakes::FakeEventPoster::SourceSelection>{{1, 2 * erasePairs}}));
    EXPECT_EQ(p.sources.selections(), std::vector<std::string>{FakeInputSources::russian});
}

TEST_P(HubRoad, FailedReplacementGoesBackToTheSourceTheUserHad) {
    p.sources.setEnabled({"com.apple.keylayout.ABC", FakeInputSources::us, FakeInputSources::russian});
    p.sources.switchByUser(FakeInputSources::us);
    p.poster.failKeyCode(51);
    p.desktop->typeKeys("ghb");
    p.settle();
    EXPECT_FALSE(p.hub->isProcessing());
    EXPECT_EQ(p.sources.currentSourceID(), FakeInputSources::us);
}

INSTANTIATE_TEST_SUITE_P(BothTaps, HubRoad,
                         ::testing::Values(TapKind{"filtering", FakeKeyboardTap::filtering()},
                                           TapKind{"observing", FakeKeyboardTap::observing()},
                                           TapKind{"grabbing", FakeKeyboardTap::grabbing()}),
                         [](const auto& info) { return std::string(info.param.name); });

class Hub : public ::testing::Test {
protected:
    FakePlatform p;
};

TEST_F(Hub, MarkedEventPassesUntouchedEvenWhileProcessing) {
    p.hub->beginProcessing();
    KeyEvent e{.type = EventType::KeyDown, .keyCode = keyG, .userData = syntheticEventMarker};
    EXPECT_EQ(p.hub->handleTapEvent(e), TapVerdict::Pass);
    EXPECT_EQ(p.hub->heldEventCount(), 0u);
}

TEST_F(Hub, KeyCodeOutOfRangePassesUnchanged) {
    for (int64_t code : {int64_t(-1), int64_t(65536), int64_t(1) << 40}) {
        KeyEvent e{.type = EventType::KeyDown, .keyCode = code, .characters = "x"};
        EXPECT_EQ(p.hub->handleTapEvent(e), TapVerdict::Pass);
        EXPECT_EQ(e.characters, "x");
    }
    EXPECT_EQ(p.hub->tokenTracker().tokenText(), "");
}

TEST_F(Hub, StuckActionReleasesHeldKeysAfterFiveSecondsWithoutAnotherKey) {
    p.hub->beginProcessing();
    p.desktop->typeKeys("ab", Seconds(0));
    EXPECT_EQ(p.field.text(), "");
    p.scheduler.advance(Seconds(4.9));
    EXPECT_TRUE(p.hub->isProcessing());
    p.scheduler.advance(Seconds(0.2));
    EXPECT_FALSE(p.hub->isProcessing());
    EXPECT_EQ(p.field.text(), "ab");
}

TEST_F(Hub, WakeReleasesHeldKeysAndALateCompletionCannotEndANewerEpisode) {
    p.desktop->typeKeys("gh");
    p.desktop->press(keyB);  // a replacement starts; its typing has not run yet
    p.desktop->typeKeys("x", Seconds(0));
    p.workspace.wake();
    EXPECT_FALSE(p.hub->isProcessing());
    p.hub->beginProcessing();  // a hotkey action starts meanwhile
    p.settle();                // the old replacement completes now
    EXPECT_TRUE(p.hub->isProcessing());
    p.hub->endProcessing();
    EXPECT_FALSE(p.hub->isProcessing());
}

TEST_F(Hub, PermissionRevokedDropsTheTapReleasesKeysAndWarns) {
    std::string shown;
    p.hub->setAlertPresenter([&](const std::string& message, const std::string&) { shown = message; });
    p.hub->beginProcessing();
    p.desktop->typeKeys("a", Seconds(0));
    p.center.post("accessibilityPermissionsDidChange", {{"hasPermissions", false}});
    p.scheduler.runUntilIdle();
    EXPECT_FALSE(p.tap.exists());
    EXPECT_EQ(p.field.text(), "a");
    EXPECT_EQ(shown, "Требуются разрешения Accessibility");
    p.center.post("accessibilityPermissionsDidChange", {{"hasPermissions", true}});
    p.center.post("accessibilityPermissionsDidChange", {{"hasPermissions", true}});
    EXPECT_EQ(p.tap.liveTaps(), 1);
    EXPECT_TRUE(p.tap.isEnabled());
}

TEST_F(Hub, ResumeClearsSuspensionAndReadsCapsLockAgain) {
    p.hub->suspendTap();
    EXPECT_FALSE(p.tap.isEnabled());
    p.tap.disableByTimeout();
    EXPECT_FALSE(p.tap.isEnabled());  // suspended by us: not re-enabled
    p.tap.modifierFlags = EventFlags::CapsLock;
    p.hub->resumeTap();
    EXPECT_FALSE(p.hub->isSuspendedByUs());
    EXPECT_TRUE(p.tap.isEnabled());
    EXPECT_TRUE(p.hub->capsLockState());
    EXPECT_TRUE(p.hub->tokenTracker().capsLockState());
}

TEST_F(Hub, SystemShortcutPassesUntrackedAndItsKeyUpAddsNothing) {
    p.desktop->typeKeys("ab");
    p.desktop->press(keySpace, EventFlags::Control);
    EXPECT_EQ(p.hub->tokenTracker().tokenText(), "ab");
    EXPECT_TRUE(p.hub->layoutSwitchMonitor().isMonitoring());
}

TEST_F(Hub, LayoutShortcutForcesASwitchOnlyWhenTheDesktopBindsIt) {
    p.desktop->press(keySpace, EventFlags::Control);
    p.scheduler.advance(Seconds(0.5));
    EXPECT_FALSE(p.russianActive());
    p.sources.setSwitchShortcuts({KeyChord{keySpace, EventFlags::Control}});
    p.scheduler.advance(Seconds(2));
    p.desktop->press(keySpace, EventFlags::Control);
    p.scheduler.advance(Seconds(0.5));
    EXPECT_TRUE(p.russianActive());
}

TEST_F(Hub, KeysTypedRightAfterAReplacementComeOutInTheTargetLayout) {
    p.desktop->typeKeys("gh");
    p.desktop->press(keyB);
    p.scheduler.advance(Seconds(0.02));  // replaced, the window still open
    KeyEvent d{.type = EventType::KeyDown, .keyCode = 2, .characters = "d"};
    p.sources.switchByUser(FakeInputSources::us);  // the desktop has not switched yet
    p.hub->handleTapEvent(d);
    EXPECT_EQ(d.characters, "в");
    p.scheduler.advance(Seconds(0.2));
    KeyEvent late{.type = EventType::KeyDown, .keyCode = 2, .characters = "d"};
    p.hub->handleTapEvent(late);
    EXPECT_EQ(late.characters, "d");
}

TEST_F(Hub, ProgramsOwnWindowAndDisabledSettingGetNoCorrection) {
    p.workspace.activate("vextil", "Vextil");
    p.desktop->typeKeys("ghbdtn ");
    p.settle();
    EXPECT_EQ(p.field.text(), "ghbdtn ");
    p.workspace.activate("org.gnome.gedit");
    p.defaults.set(SettingsKeys::autoReplacementEnabled, SettingValue(false));
    p.desktop->typeKeys("ghbdtn ");
    p.settle();
    EXPECT_EQ(p.field.text(), "ghbdtn ghbdtn ");
}

} // namespace
} // namespace vextil::testing

namespace vextil::testing {
namespace {

struct TakeKeyG final : HotkeyDispatch {
    bool dispatchHotkey(const KeyEvent& e) override { return e.keyCode == 5 && (e.flags & EventFlags::Control); }
    bool handleFlagsChanged(const KeyEvent&) override { return false; }
    void clearLoneModifierCandidate() override {}
    std::vector<KeyChord> interceptedChords() const override { return {KeyChord{5, EventFlags::Control}}; }
};

TEST(HubHotkeys, KeyUpOfAKeyAHotkeyTookAddsNoCharacterAndTheChordIsIntercepted) {
    FakePlatform p{fakes::FakeKeyboardTap::observing()};
    TakeKeyG dispatch;
    p.hub->setHotkeyDispatch(&dispatch);
    EXPECT_TRUE(p.tap.isIntercepted(5, EventFlags::Control));
    p.desktop->typeKeys("ab");
    p.desktop->keyDown(5, EventFlags::Control);
    p.desktop->keyUp(5);  // Control already released
    EXPECT_EQ(p.hub->tokenTracker().tokenText(), "ab");
    EXPECT_EQ(p.field.text(), "ab");
}

} // namespace
} // namespace vextil::testing
