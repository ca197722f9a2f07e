/*
 * Feeds synthetic key events to a TokenTracker and checks the word it holds, its verdict on secure
 * fields and its forced conversion. The fixture activates an application and focuses a text field
 * before it builds the tracker, then hands it a recording executor. A press is a key down, a drain
 * of the manual scheduler and a key up, so work queued by the key down is done before the key up
 * arrives. The tests then read the tracker's state or what the doubles recorded.
 */
#include "engine/TokenTracker.h"

#include <gtest/gtest.h>

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/ManualScheduler.h"

namespace vextil {
namespace {

// These are key positions, not characters: G H B D T N give "ghbdtn" in the English layout and
// "привет" in the Russian one, which the forced conversion test relies on.
constexpr int64_t keyA = 0, keyG = 5, keyH = 4, keyB = 11, keyD = 2, keyT = 17, keyN = 45;
constexpr int64_t keySpace = 49, keyDelete = 51, keyF5 = 96, keyNumpad1 = 83, keyClear = 71;

// Starts in English. Selecting a layout records it and also changes the answer of
// isRussianLayoutActive, so the tracker sees its own switch take effect.
struct StubLayouts final : InputLayoutControl {
    bool russian = false;
    std::vector<KeyboardLayout> selected;
    bool isRussianLayoutActive() override { return russian; }
    bool selectLayout(KeyboardLayout layout) override {
        selected.push_back(layout);
        russian = layout == KeyboardLayout::RuRU;
        return true;
    }
};

struct RecordingExecutor final : ReplacementExecutorProtocol {
    bool busy = false;
    // Stays -1 until a replacement is performed, which keeps "not called" apart from a call that
    // deletes nothing.
    int deleteCount = -1;
    std::string text;
    bool isExecuting() const override { return busy; }
    void setExecuting() override { busy = true; }
    void resetExecuting() override { busy = false; }
    void performReplacement(int count, std::string t, int, Completion completion) override {
        deleteCount = count;
        text = std::move(t);
        // Cleared before the completion runs, so a callback that asks isExecuting finds the
        // executor free again.
        busy = false;
        completion(true);
    }
    // Reports failure, so a conversion that went through here instead of performReplacement could
    // not give the success the tests expect.
    void execute(int, std::string, int, Completion completion) override { completion(false); }
};

struct Permissions final : AccessibilityPermissionsMonitorProtocol {
    bool granted = true;
    bool hasPermissions() const override { return granted; }
};

class TokenTrackerTest : public ::testing::Test {
protected:
    TokenTrackerTest() {
        workspace.activate("org.gnome.gedit");
        accessibility.focus(FocusedElement{.role = "AXTextField"});
        tracker = std::make_unique<TokenTracker>(
            TokenTracker::Dependencies{layouts, scheduler, scheduler, &workspace, &accessibility, &permissions});
        tracker->setExecutor(&executor);
    }

    KeyEvent key(EventType type, int64_t code, uint64_t flags = 0) {
        return KeyEvent{.type = type, .keyCode = code, .flags = flags};
    }
    void down(int64_t code, uint64_t flags = 0) {
        tracker->handleKeyDown(key(EventType::KeyDown, code, flags));
        // Drained here and not in up: a letter has to be settled in the word before its key up is
        // judged as a repeat or as a missed key down.
        scheduler.runUntilIdle();
    }
    void up(int64_t code, uint64_t flags = 0, bool hotkey = false) {
        tracker->handleKeyUp(key(EventType::KeyUp, code, flags), false, hotkey);
    }
    void press(int64_t code, uint64_t flags = 0) {
        down(code, flags);
        up(code, flags);
    }
    void pressAll(std::initializer_list<int64_t> codes) {
        for (auto c : codes) press(c);
    }

    // The doubles are declared before the tracker that uses them. Members are destroyed in reverse
    // order, so the tracker goes first and is not left with dangling references.
    fakes::ManualScheduler scheduler;
    fakes::FakeWorkspace workspace;
    fakes::FakeAccessibility accessibility;
    Permissions permissions;
    StubLayouts layouts;
    RecordingExecutor executor;
    std::unique_ptr<TokenTracker> tracker;
};

TEST_F(TokenTrackerTest, RecordsLettersWithLayoutAndASpaceEndsTheWord) {
    pressAll({keyG, keyH, keyB, keyD, keyT, keyN});
    EXPECT_EQ(tracker->tokenText(), "ghbdtn");
    for (auto l : tracker->currentToken().layouts()) EXPECT_EQ(l, KeyboardLayout::EnUS);
    press(keySpace);
    EXPECT_EQ(tracker->tokenText(), "ghbdtn ");
    // The space stays in the token until the next letter comes, so the finished word can still be
    // read after it. The letter then replaces the whole text: "ghbdtn " becomes "a", not "ghbdtn
    // a".
    press(keyA);
    EXPECT_EQ(tracker->tokenText(), "a");
}

TEST_F(TokenTrackerTest, CountsTheBreaksInTheTextButNotANewWordOrLine) {
    constexpr int64_t keyReturn = 36, keyLeft = 123;
    // Compared with the count at the start, so breaks counted during setup do not matter. Spaces
    // and Return leave it alone, while the arrow key and the reset add one each.
    const uint64_t start = tracker->textBreaks();
    pressAll({keyG, keyH, keySpace, keyB, keyD, keySpace, keyReturn, keyT});
    EXPECT_EQ(tracker->textBreaks(), start);
    press(keyLeft);
    EXPECT_EQ(tracker->textBreaks(), start + 1);
    tracker->reset();  // a click
    EXPECT_EQ(tracker->textBreaks(), start + 2);
}

TEST_F(TokenTrackerTest, KeysWithLongNamesOrNoNameClearTheWordInsteadOfAddingALetter) {
    // The cast gives the braced list a single element type, without which the loop could not
    // deduce it. Each round types "gh" first, so the empty text is the doing of the key under
    // test.
    for (int64_t code : {keyF5, keyNumpad1, keyClear, int64_t(300)}) {
        pressAll({keyG, keyH});
        press(code);
        EXPECT_EQ(tracker->tokenText(), "") << code;
    }
}

TEST_F(TokenTrackerTest, FullWordIsDroppedAndIgnoredUntilTheNextBoundary) {
    for (int i = 0; i < 100; ++i) press(keyA);
    EXPECT_EQ(tracker->currentToken().size(), 100u);
    // A hundred symbols still fit; the next one drops the whole word instead of its oldest letter.
    // What follows is the tail of that word, so it is ignored until a space, after which "b"
    // starts a fresh one.
    press(keyB);
    EXPECT_EQ(tracker->tokenText(), "");
    press(keyA);
    EXPECT_EQ(tracker->tokenText(), "");  // still the same long word
    press(keySpace);
    press(keyB);
    EXPECT_EQ(tracker->tokenText(), "b");
}

TEST_F(TokenTrackerTest, DeleteShortensAndTheKeyUpOfTheClearingDeleteAddsNothing) {
    pressAll({keyG, keyH});
    press(keyDelete);
    EXPECT_EQ(tracker->tokenText(), "g");
    // A key up can add a letter whose key down was missed, and an empty word is where that could
    // go wrong: after "gh", "g" and nothing, the key up must leave nothing.
    press(keyDelete);
    EXPECT_EQ(tracker->tokenText(), "");
}

// Forward Delete erases after the caret, and the tracked word stands before
// it: the screen still shows all of it.
TEST_F(TokenTrackerTest, ForwardDeleteKeepsTheWordAndWithAModifierClearsIt) {
    constexpr int64_t keyForwardDelete = 117;
    pressAll({keyG, keyH, keyB});
    press(keyForwardDelete);
    EXPECT_EQ(tracker->tokenText(), "ghb");
    press(keyD);
    EXPECT_EQ(tracker->tokenText(), "ghbd") << "nothing added by its key up either";
    down(keyForwardDelete, EventFlags::Control);
    up(keyForwardDelete, EventFlags::Control);
    EXPECT_EQ(tracker->tokenText(), "");
}

TEST_F(TokenTrackerTest, KeyUpRecoversAMissedKeyDownButNotAfterAHotkeyOrAChord) {
    // With no key down before it, the letter is taken from the key up. The hotkey flag stops the
    // same recovery for H. The Command chord goes further: it clears the "g" already held, and its
    // key up does not bring back an "a".
    up(keyG);
    EXPECT_EQ(tracker->tokenText(), "g");
    up(keyH, 0, /*hotkey*/ true);
    EXPECT_EQ(tracker->tokenText(), "g");
    down(keyA, EventFlags::Command);
    up(keyA, EventFlags::Command);
    EXPECT_EQ(tracker->tokenText(), "");
}

TEST_F(TokenTrackerTest, CapsLockMakesUnshiftedLettersCapitals) {
    tracker->setCapsLockState(true);
    press(keyG);
    EXPECT_EQ(tracker->tokenText(), "G");
    // Caps lock is stored in the symbol as shifted, although the key event carried no flags.
    EXPECT_TRUE(tracker->currentToken().symbols[0].shifted);
}

TEST_F(TokenTrackerTest, PasswordFieldRecordsNothing) {
    accessibility.focus(FocusedElement{.role = "AXSecureTextField", .isSecure = true});
    pressAll({keyG, keyH, keySpace});
    EXPECT_EQ(tracker->tokenText(), "");
}

TEST_F(TokenTrackerTest, SecureAnswerIsUnknownForANewFocusUntilTheProbeAnswers) {
    pressAll({keyG});
    EXPECT_TRUE(tracker->mayReplaceToken());
    accessibility.freezeCache(true);
    accessibility.focus(FocusedElement{.role = "AXSecureTextField"});
    // The frozen cache cannot speak for the new focus and the probe still waits in the scheduler,
    // so the answer is Unknown rather than a guess from the old field. Draining runs the probe,
    // which finds the field secure from its role.
    EXPECT_EQ(tracker->secureFieldState(), SecureFieldState::Unknown);
    scheduler.runUntilIdle();
    EXPECT_EQ(tracker->secureFieldState(), SecureFieldState::Secure);
}

TEST_F(TokenTrackerTest, FocusAlreadyReadByTheDesktopTrackerIsKnownWithoutAProbe) {
    accessibility.setTrackerReadsFocus(true);
    accessibility.focus(FocusedElement{.role = "AXTextField"});
    int before = accessibility.freshQueries();
    EXPECT_EQ(tracker->secureFieldState(), SecureFieldState::NotSecure);
    accessibility.focus(FocusedElement{.role = "AXSecureTextField", .isSecure = true});
    EXPECT_EQ(tracker->secureFieldState(), SecureFieldState::Secure);
    // Drained before the count is compared, so a probe that was merely queued would show up too.
    scheduler.runUntilIdle();
    EXPECT_EQ(accessibility.freshQueries(), before) << "no probe on the key path's behalf";

    // A snapshot that lags behind the focus does not vouch for the new one.
    accessibility.focus(FocusedElement{.role = "AXTextField"});
    // Frozen between the two focus changes, so the snapshot describes the plain field while the
    // secure one has the focus. NotSecure here would let a password be recorded.
    accessibility.freezeCache(true);
    accessibility.focus(FocusedElement{.role = "AXSecureTextField", .isSecure = true});
    EXPECT_EQ(tracker->secureFieldState(), SecureFieldState::Unknown);
}

TEST_F(TokenTrackerTest, ApplicationChangeStartsAFreshWord) {
    pressAll({keyG, keyH});
    workspace.activate("firefox-esr");
    EXPECT_FALSE(tracker->hasToken());
}

TEST_F(TokenTrackerTest, ReplacementKeepsWhatWasTypedAfterTheReplacedText) {
    pressAll({keyG, keyH, keyB, keyD});
    // "ghb" is what was replaced, but the word had grown to "ghbd" by then. Only the first three
    // symbols change, and the "d" stays as typed.
    tracker->replaceCurrentToken("при", "ghb", KeyboardLayout::RuRU);
    EXPECT_EQ(tracker->tokenText(), "приd");
    EXPECT_TRUE(tracker->isPostReplacement());
}

TEST_F(TokenTrackerTest, ForcedConversionRetypesTheWordAndSwitchesToTheOtherLayout) {
    pressAll({keyG, keyH, keyB, keyD, keyT, keyN});
    // Empty until the callback runs, so a conversion that never reports differs from one that
    // fails.
    std::optional<bool> result;
    tracker->forceConvert([&](bool ok) { result = ok; });
    scheduler.runUntilIdle();
    EXPECT_EQ(result, true);
    EXPECT_EQ(layouts.selected, std::vector<KeyboardLayout>{KeyboardLayout::RuRU});
    // The six typed letters are deleted and the same six keys are typed again as Russian. The
    // tracker then holds the new text, in step with the screen.
    EXPECT_EQ(executor.deleteCount, 6);
    EXPECT_EQ(executor.text, "привет");
    EXPECT_EQ(tracker->tokenText(), "привет");
    EXPECT_TRUE(tracker->isForcedReplaced);
}

TEST_F(TokenTrackerTest, ForcedConversionThatCannotTypeSwitchesNothing) {
    pressAll({keyG, keyH});
    // Typing is impossible in two ways: first the executor is busy, then there is none. Switching
    // the layout before finding this out would leave the old word on the screen under a new
    // layout.
    executor.busy = true;
    std::optional<bool> result;
    tracker->forceConvert([&](bool ok) { result = ok; });
    scheduler.runUntilIdle();
    EXPECT_EQ(result, false);
    EXPECT_TRUE(layouts.selected.empty());
    tracker->setExecutor(nullptr);
    executor.busy = false;
    tracker->forceConvert([&](bool ok) { result = ok; });
    scheduler.runUntilIdle();
    EXPECT_EQ(result, false);
    EXPECT_EQ(tracker->tokenText(), "gh");
}

TEST(TokenTrackerLayout, MixedWordTargetsTheLayoutOfFewerSymbols) {
    using L = KeyboardLayout;
    auto sym = [](L l) { return LayoutSymbol{"x", l, false}; };
    // A tie of three and three goes to English. Otherwise the layout with fewer symbols wins: no
    // English against one Russian gives English, two English against one Russian gives Russian.
    EXPECT_EQ(TokenTracker::conversionTargetLayout({sym(L::EnUS), sym(L::EnUS), sym(L::EnUS), sym(L::RuRU),
                                                    sym(L::RuRU), sym(L::RuRU)}),
              L::EnUS);
    EXPECT_EQ(TokenTracker::conversionTargetLayout({sym(L::RuRU)}), L::EnUS);
    EXPECT_EQ(TokenTracker::conversionTargetLayout({sym(L::EnUS), sym(L::EnUS), sym(L::RuRU)}), L::RuRU);
}

} // namespace
} // namespace vextil
