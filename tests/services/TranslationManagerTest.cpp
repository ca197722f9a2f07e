/*
 * Drives a TranslationManager through whole runs against fakes for the field, the clipboard, the
 * workspace, the sounds and the translation client, with a manual scheduler in place of real time.
 * A run goes from a selection through press(), a wait of copyWait, a request recorded in
 * deepL.calls and deepL.answer() to a paste, a clipboard fallback or a failure. The counters in
 * counts then show whether the suspended state was resumed and the completion called once.
 * Parameterized suites vary the failure reason, the role of the focused element and what changes
 * while the answer is pending.
 */
#include "services/TranslationManager.h"

#include "SelectionFlowFixture.h"
#include "fakes/FakeDeepLClient.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "keyboard/PasteboardManager.h"
#include "keyboard/TranslationHotkeyHandler.h"
#include "model/SettingsKeys.h"

namespace vextil {
namespace {

using testsupport::CallbackCounts;
using testsupport::Sound;
using Kind = TranslationManager::TranslationResult::Kind;

// Inherits publicly, and the lambdas in the tables below rely on it: they are not members, and
// reach field, workspace, accessibility and permission through a reference to this fixture.
class TranslationManagerTest : public testsupport::SelectionFlowFixture {
public:
    // The permission goes in by address, so a test that flips permission.granted after
    // construction changes what the manager sees.
    std::unique_ptr<TranslationManager> make() {
        return std::make_unique<TranslationManager>(TranslationManager::Dependencies{
            field, clipboard, workspace, accessibility, &permission, scheduler, sounds, deepL});
    }
    // As the translation hotkey starts a run.
    void press() {
        // translateSelection is called directly here, so the busy flag is set by hand;
        // expectEndedOnce() later checks that the run itself cleared it.
        manager->setProcessing(true);
        auto cb = callbacks(counts);
        // Suspends before the run, so that the resume counted at the end has something to match.
        cb.callSuspend();
        // The backup is an argument, so it is taken before the run can copy: it holds the user's
        // contents, not the selection.
        manager->translateSelection(PasteboardManager(clipboard).backup(), cb);
    }
    // Selects, presses the hotkey and lets the copy land and the request start.
    void start(const std::string& selection) {
        select(selection);
        press();
        scheduler.advance(TranslationManager::copyWait);
    }
    void setRole(const std::string& role) { field.setRole(role); }
    // Exact counts, because a second resume or completion on another path would slip through a
    // check for nonzero. It reads manager, so it cannot be used after manager.reset().
    void expectEndedOnce() {
        EXPECT_EQ(counts.resumes, 1);
        EXPECT_EQ(counts.completions, 1);
        EXPECT_TRUE(counts.resumedBeforeCompletion);
        EXPECT_FALSE(manager->isProcessing());
    }
    // ASSERT_TRUE cannot be used in a function that returns a value, so a missing result is
    // reported and an empty static one returned. The reference stays valid and the caller's
    // remaining checks still run.
    const TranslationManager::TranslationResult& result() {
        static const TranslationManager::TranslationResult none{};
        EXPECT_TRUE(manager->lastResult());
        return manager->lastResult() ? *manager->lastResult() : none;
    }

    fakes::FakeDeepLClient deepL;
    // make() runs in this initializer and hands over deepL, so deepL has to stay declared above
    // it: members are initialized in declaration order.
    std::unique_ptr<TranslationManager> manager = make();
    CallbackCounts counts;
};

TEST_F(TranslationManagerTest, ReplacesTheSelectionAndGivesTheClipboardBackAfterTheDelay) {
    start("  Привет мир\n");
    ASSERT_EQ(deepL.calls.size(), 1u);
    EXPECT_EQ(deepL.calls[0].text, "Привет мир") << "trimmed before it is sent";
    EXPECT_EQ(sounds.played(), std::vector<Sound>{Sound::send});

    deepL.answer("Hello world");
    scheduler.runUntilIdle();
    EXPECT_EQ(field.text(), "Hello world");
    // The two steps bracket the restore delay. At 0.09 s the translation is still on the clipboard
    // for the paste to read; at 0.09 + 0.02 = 0.11 s the user's contents are back and the closing
    // sound has played.
    scheduler.advance(Seconds(0.09));
    EXPECT_EQ(clipboard.peekString(), "Hello world");
    EXPECT_EQ(sounds.played(), std::vector<Sound>{Sound::send});
    scheduler.advance(Seconds(0.02));
    EXPECT_TRUE(clipboardHoldsUserContents());
    EXPECT_EQ(sounds.played(), (std::vector<Sound>{Sound::send, Sound::wordChanged}));
    expectEndedOnce();
    EXPECT_EQ(result().kind, Kind::success);
    EXPECT_EQ(result().originalText, "Привет мир");
    EXPECT_EQ(result().translatedText, "Hello world");
    EXPECT_EQ(result().targetLanguage, "EN");
}

// One failing run. An answer means that a request is expected and fails with it; without one the
// run has to end before anything is sent.
struct FailCase {
    const char* name;
    // Takes the base fixture, so the same table entry works with the derived suite, which passes
    // itself as *this.
    std::function<void(TranslationManagerTest&)> prepare;
    std::optional<DeepLResult> answer;  // none: nothing is translated
    std::string reason;
    // Set as soon as usable text was read, even if it was not sent: the TooLong case expects its
    // 5001 characters here although there is no request.
    std::optional<std::string> originalText;
};

class TranslationManagerFailures : public TranslationManagerTest, public testing::WithParamInterface<FailCase> {};

TEST_P(TranslationManagerFailures, EndWithTheReasonTheErrorSoundAndTheUserClipboard) {
    GetParam().prepare(*this);
    press();
    scheduler.advance(TranslationManager::copyWait);
    scheduler.runUntilIdle();
    // ASSERT rather than EXPECT: with a wrong count the test ends here instead of answering a
    // request that was not made.
    ASSERT_EQ(deepL.calls.size(), GetParam().answer ? 1u : 0u);
    if (GetParam().answer) deepL.answer(*GetParam().answer);
    // Unlike runUntilIdle() above, this also runs delayed work, so a pending clipboard restore is
    // done before the checks.
    scheduler.runAll();
    EXPECT_TRUE(clipboardHoldsUserContents());
    // An unanswered case expects {error}. An answered one played the send sound when its request
    // left, which makes it {send, error}.
    std::vector<Sound> expected{Sound::error};
    if (GetParam().answer) expected.insert(expected.begin(), Sound::send);
    EXPECT_EQ(sounds.played(), expected);
    expectEndedOnce();
    EXPECT_EQ(result().kind, Kind::failure);
    EXPECT_EQ(result().reason, GetParam().reason);
    EXPECT_EQ(result().originalText, GetParam().originalText);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TranslationManagerFailures,
    testing::Values(
        // The user's earlier clipboard is not what they asked to translate.
        FailCase{"NothingSelected", [](auto& t) { t.field.setText("text"); }, std::nullopt, "No text in clipboard",
                 std::nullopt},
        FailCase{"OnlyAnImageCopied",
                 [](auto& t) {
                     // Something is selected and the copy does land, but it delivers an image
                     // item, so the run finds a changed clipboard without text.
                     t.select("picture");
                     t.field.copyAsItems(std::vector<PasteboardItem>{t.imageItem});
                 },
                 std::nullopt, "No text in clipboard", std::nullopt},
        FailCase{"OnlySpaces", [](auto& t) { t.select(" \n\t "); }, std::nullopt, "No text in clipboard",
                 std::nullopt},
        FailCase{"TooLong", [](auto& t) { t.select(std::string(5001, 'a')); }, std::nullopt,
                 "Text too long (5001 chars, max: 5000)", std::string(5001, 'a')},
        FailCase{"Offline", [](auto& t) { t.select("Привет"); },
                 DeepLResult::failure(DeepLError::noInternetConnection()), "No internet connection", "Привет"},
        FailCase{"ServerRefused", [](auto& t) { t.select("Привет"); },
                 DeepLResult::failure(DeepLError::apiError(403, "Abcde")), "API error (403): Abcde", "Привет"},
        FailCase{"PasswordField",
                 [](auto& t) {
                     t.select("hunter2");
                     // The cached element is copied, changed and handed back through update(). It
                     // is dereferenced without a check, so an element has to be focused by this
                     // point.
                     auto element = *t.accessibility.cachedFocusedElement();
                     element.isSecure = true;
                     t.accessibility.update(element);
                 },
                 std::nullopt, "No text in clipboard", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The text is 4998 + 1 + 1 = 5000 characters as seen on screen, exactly the limit. It is 5002 code
// points and 4998 + 4 + 8 = 5010 bytes, so a count of either would refuse it as too long.
TEST_F(TranslationManagerTest, FiveThousandCharactersAreCountedAsTheUserSeesThem) {
    // 4998 letters, a letter with a combining mark and an emoji with a skin tone, spaces around.
    const std::string text = std::string(4998, 'a') + "\u0436\u0483" + "\U0001F44D\U0001F3FD";
    // The two spaces and the newline would make it 5003, so the request also shows that trimming
    // comes before counting.
    start("  " + text + "\n");
    ASSERT_EQ(deepL.calls.size(), 1u);
    // A plain comparison inside EXPECT_TRUE, so that a mismatch does not print two texts of this
    // length.
    EXPECT_TRUE(deepL.calls[0].text == text);
    deepL.answer("b");
    scheduler.runAll();
    expectEndedOnce();
}

// AXGroup appears three times in the table because there the application decides: pasted in the
// browser and the design tool, left on the clipboard in the editor. The other rows are told apart
// by their role within one application.
struct EditableCase {
    const char* name;
    const char* role;
    const char* application;
    bool pasted;
};

class TranslationManagerRoles : public TranslationManagerTest, public testing::WithParamInterface<EditableCase> {};

TEST_P(TranslationManagerRoles, PasteIntoTextRolesAndLeaveTheTranslationOnTheClipboardElsewhere) {
    // Application, selection and role are all in place before press(), so the run meets them from
    // its start.
    workspace.activate(GetParam().application);
    select("Привет");
    setRole(GetParam().role);
    press();
    scheduler.advance(TranslationManager::copyWait);
    scheduler.runUntilIdle();
    deepL.answer("Hello");
    scheduler.runAll();
    EXPECT_EQ(field.text(), GetParam().pasted ? "Hello" : "Привет");
    // A paste only borrows the clipboard and gives it back. Without a paste the clipboard is where
    // the user finds the translation, so a restore would lose it.
    if (GetParam().pasted) {
        EXPECT_TRUE(clipboardHoldsUserContents());
        EXPECT_EQ(result().kind, Kind::success);
    } else {
        EXPECT_EQ(clipboard.peekString(), "Hello");
        EXPECT_EQ(sounds.played(), (std::vector<Sound>{Sound::send, Sound::saved}));
        EXPECT_EQ(result().kind, Kind::clipboardFallback);
        EXPECT_EQ(result().reason, "Saved to clipboard");
    }
    expectEndedOnce();
}

INSTANTIATE_TEST_SUITE_P(
    Roles, TranslationManagerRoles,
    testing::Values(EditableCase{"TextArea", "AXTextArea", "org.gnome.gedit", true},
                    EditableCase{"StaticText", "AXStaticText", "org.gnome.gedit", true},
                    EditableCase{"GroupInABrowser", "AXGroup", "firefox-esr", true},
                    EditableCase{"GroupInADesignTool", "AXGroup", "com.figma.Desktop", true},
                    EditableCase{"GroupInAnEditor", "AXGroup", "org.gnome.gedit", false},
                    EditableCase{"Button", "AXButton", "org.gnome.gedit", false}),
    [](const auto& info) { return std::string(info.param.name); });

// whileWaiting runs after the request has left and before it is answered, so the copy has
// succeeded and just the ending can react to the change.
struct MovedCase {
    const char* name;
    std::function<void(TranslationManagerTest&)> whileWaiting;
};

class TranslationManagerFocusMoves : public TranslationManagerTest, public testing::WithParamInterface<MovedCase> {};

TEST_P(TranslationManagerFocusMoves, LeaveTheTranslationOnTheClipboardWithoutRestoring) {
    start("Привет");
    GetParam().whileWaiting(*this);
    deepL.answer("Hello");
    scheduler.runAll();
    // The original text must be untouched: a paste after such a change could land somewhere other
    // than in the selection.
    EXPECT_EQ(field.text(), "Привет");
    EXPECT_EQ(clipboard.peekString(), "Hello");
    EXPECT_EQ(sounds.played(), (std::vector<Sound>{Sound::send, Sound::saved}));
    EXPECT_EQ(result().kind, Kind::clipboardFallback);
    expectEndedOnce();
}

// The last two moves leave the focus where it was and take away the means to paste instead. They
// end in the same fallback with the saved sound, not in an error.
INSTANTIATE_TEST_SUITE_P(
    Moves, TranslationManagerFocusMoves,
    testing::Values(MovedCase{"AnotherFieldOfTheSameRole", [](auto& t) { t.moveFocusToAnotherField(); }},
                    MovedCase{"AnotherApplication", [](auto& t) { t.workspace.activate("org.kde.kate"); }},
                    MovedCase{"NothingFocused", [](auto& t) { t.accessibility.clearFocus(); }},
                    MovedCase{"PermissionRevoked", [](auto& t) { t.permission.granted = false; }},
                    MovedCase{"PasteChordCannotBePosted", [](auto& t) { t.field.failKeyCode(9); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranslationManagerTest, WithoutPermissionEveryTranslationIsLeftOnTheClipboard) {
    // Withdrawn before the run starts, unlike in the PermissionRevoked case. The copy and the
    // request still go through, and just the paste is withheld.
    permission.granted = false;
    start("Привет");
    deepL.answer("Hello");
    scheduler.runAll();
    EXPECT_EQ(field.text(), "Привет");
    EXPECT_EQ(result().kind, Kind::clipboardFallback);
}

TEST_F(TranslationManagerTest, ACopyChordThatCannotBePostedEndsWithoutAResult) {
    select("Привет");
    // Makes the copy fail where the paste case above uses code 9. The run ends before there is a
    // text, so it leaves no result at all, while the failures in the table store one with a
    // reason.
    field.failKeyCode(8);
    press();
    scheduler.runAll();
    EXPECT_TRUE(deepL.calls.empty());
    EXPECT_TRUE(clipboardHoldsUserContents());
    EXPECT_EQ(sounds.played(), std::vector<Sound>{Sound::error});
    expectEndedOnce();
    EXPECT_FALSE(manager->lastResult());
}

TEST_F(TranslationManagerTest, ARestoreLeavesAloneWhatTheUserCopiedMeanwhile) {
    start("Привет");
    // Comes after the run's own copy, so the clipboard no longer holds what the run put there, and
    // writing the backup over it would destroy newer contents.
    clipboard.copyTextFromOtherClient("copied elsewhere");
    // A failure, because a success would put the translation on the clipboard over the other
    // client's text.
    deepL.answer(DeepLResult::failure(DeepLError::invalidResponse()));
    scheduler.runAll();
    EXPECT_EQ(clipboard.peekString(), "copied elsewhere");
    expectEndedOnce();
}

TEST_F(TranslationManagerTest, AManagerGoneDuringTheRequestStillEndsTheActionOnce) {
    start("Привет");
    // The answer arrives with no manager left. Resume and completion are still due, once each, or
    // what press() suspended would stay suspended.
    manager.reset();
    deepL.answer("Hello");
    scheduler.runAll();
    EXPECT_EQ(counts.resumes, 1);
    EXPECT_EQ(counts.completions, 1);
}

// Through the hotkey: busy while a run is in progress, free again after it.
TEST_F(TranslationManagerTest, TheHotkeyRefusesASecondRunWhileOneIsInProgress) {
    fakes::InMemoryKeyValueStore defaults;
    defaults.set(SettingsKeys::translationEnabled, true);
    NotificationCenter settingsCenter;
    // The handler gets a plain pointer while the fixture keeps ownership. Being local, the handler
    // is destroyed before the manager it points to.
    TranslationHotkeyHandler handler(defaults, settingsCenter, scheduler, clipboard, manager.get());
    select("Привет");
    handler.execute(callbacks(counts));
    scheduler.advance(TranslationManager::copyWait);
    EXPECT_EQ(counts.suspends, 1);

    // Separate counters, so the refusal can be told from the run: the second call completes at
    // once without a suspend, and the first run's counts stay as they were.
    CallbackCounts second;
    handler.execute(callbacks(second));
    EXPECT_EQ(second.completions, 1);
    EXPECT_EQ(second.suspends, 0);
    ASSERT_EQ(deepL.calls.size(), 1u);

    // The first run must finish as usual after the refusal, with its paste, its restore and a
    // single completion.
    deepL.answer("Hello");
    scheduler.runAll();
    expectEndedOnce();
    EXPECT_EQ(field.text(), "Hello");
    EXPECT_TRUE(clipboardHoldsUserContents());
}

} // namespace
} // namespace vextil
