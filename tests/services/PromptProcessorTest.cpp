/*
 * Drives PromptProcessor through whole runs with fakes for the field, clipboard, chat service and
 * sounds, on a hand-moved scheduler. A run copies the selection, waits copyWait, sends the text to
 * the chat fake, then pastes the answer or leaves it on the clipboard. Tests steer a run by
 * changing the fakes between those steps and by choosing when chat.answer() is called. The shared
 * counters for notifications and callbacks then show whether the run ended exactly once. Two
 * parameterised suites cover the reasons for not pasting and the ways of failing.
 */
#include "services/PromptProcessor.h"

#include "SelectionFlowFixture.h"
#include "fakes/FakeOpenAIService.h"

namespace vextil {
namespace {

using testsupport::CallbackCounts;
using testsupport::Sound;
using Result = PromptProcessor::ProcessingResult;

// Members are public because the case tables further down hold free lambdas that take the fixture
// by reference and change its fakes.
class PromptProcessorTest : public testsupport::SelectionFlowFixture {
public:
    PromptProcessorTest() {
        starts = center.observe(PromptProcessor::startProcessingNotification, Delivery::PosterThread,
                                [this](const Notification&) { ++startCount; });
        stops = center.observe(PromptProcessor::stopProcessingNotification, Delivery::PosterThread,
                               [this](const Notification&) { ++stopCount; });
    }
    // Passes center and chat along with the inherited fakes, so both must be declared before
    // processor, whose initialiser calls this during construction.
    std::unique_ptr<PromptProcessor> make() {
        return std::make_unique<PromptProcessor>(PromptProcessor::Dependencies{
            field, clipboard, workspace, accessibility, &permission, scheduler, center, sounds, chat});
    }
    // Selects, presses the prompt's hotkey and lets the copy land.
    void start(const std::string& selection) {
        select(selection);
        // With a usable selection and a connection, the one chat request is pending when start()
        // returns, and nothing has been answered yet.
        processor->process(prompt, callbacks(counts));
        scheduler.advance(PromptProcessor::copyWait);
    }
    // Every accepted run ends once: stop, resume, completion.
    void expectEndedOnce() {
        // Start and stop are counted over the whole fixture, so this check fits tests with one
        // accepted run. A second accepted run would bring startCount to 2.
        EXPECT_EQ(startCount, 1);
        EXPECT_EQ(stopCount, 1);
        EXPECT_EQ(counts.resumes, 1);
        EXPECT_EQ(counts.completions, 1);
        // The order matters as well as the numbers: the caller must get its resume before it is
        // told that the action is complete.
        EXPECT_TRUE(counts.resumedBeforeCompletion);
        EXPECT_FALSE(processor->isProcessing());
    }

    NotificationCenter center;
    ObserverToken starts, stops;
    int startCount = 0, stopCount = 0;
    fakes::FakeOpenAIService chat;
    PromptModel prompt{"Fix", "Fix the text: {{copied_text}}", "Control+Shift+F", "gpt-5.1"};
    std::unique_ptr<PromptProcessor> processor = make();
    CallbackCounts counts;
};

TEST_F(PromptProcessorTest, PastesTheAnswerOverTheSelectionAndGivesTheClipboardBackAfterwards) {
    start("helo wrld");
    ASSERT_EQ(chat.calls.size(), 1u);
    EXPECT_EQ(chat.calls[0].text, "helo wrld");
    EXPECT_EQ(chat.calls[0].model, "gpt-5.1");
    EXPECT_EQ(chat.calls[0].promptTemplate, "Fix the text: {{copied_text}}");
    EXPECT_EQ(counts.suspends, 1) << "the tap is off from just before the request";
    // Nothing completes while the request is open; completion belongs to the end of the run.
    EXPECT_EQ(counts.completions, 0);

    chat.answer("hello world");
    EXPECT_EQ(field.text(), "hello world");
    EXPECT_EQ(clipboard.peekString(), "hello world") << "the answer stays until the paste is done";
    // The restore is a separate step after the paste. Had it come at once, the field could have
    // read the user's old clipboard instead of the answer.
    scheduler.advance(PromptProcessor::restoreDelay);
    EXPECT_TRUE(clipboardHoldsUserContents());
    EXPECT_EQ(sounds.played(), std::vector<Sound>{Sound::wordChanged});
    expectEndedOnce();
    ASSERT_TRUE(processor->lastResult());
    EXPECT_TRUE(processor->lastResult()->success);
    // The result keeps both texts, so "helo wrld" must survive although the field now holds "hello
    // world".
    EXPECT_EQ(processor->lastResult()->originalText, "helo wrld");
    EXPECT_EQ(processor->lastResult()->processedText, "hello world");
    EXPECT_EQ(processor->lastResult()->model, "gpt-5.1") << "the prompt's model, not the server's";
}

TEST_F(PromptProcessorTest, TheCopyAndPasteChordsAreMarkedControlChords) {
    start("abc");
    chat.answer("xyz");
    // Runs the delayed restore too, so any event posted late would also be in the list examined
    // below.
    scheduler.runAll();
    std::vector<int64_t> downs;
    for (const auto& e : field.posted()) {
        EXPECT_EQ(e.userData, syntheticEventMarker);
        // Masking with Modifiers and comparing for equality rules out extra modifiers, such as the
        // Shift of the prompt's own Control+Shift+F hotkey.
        EXPECT_EQ(e.flags & EventFlags::Modifiers, EventFlags::Control);
        if (e.type == EventType::KeyDown) downs.push_back(e.keyCode);
    }
    // Key code 8 belongs to the copy chord and 9 to the paste chord: one press of each, in that
    // order.
    EXPECT_EQ(downs, (std::vector<int64_t>{8, 9}));
}

struct LeaveCase {
    const char* name;
    // Runs after the request has gone out and before its answer, so the processor has to judge the
    // situation again when the answer arrives.
    std::function<void(PromptProcessorTest&)> whileWaiting;
};

class PromptProcessorLeavesTheAnswer : public PromptProcessorTest, public testing::WithParamInterface<LeaveCase> {};

// Not being able to paste still counts as success. The answer stays on the clipboard for the user,
// so the usual restore must not happen, even after runAll() has passed every delay.
TEST_P(PromptProcessorLeavesTheAnswer, OnTheClipboardWithTheSavedSoundAndWithoutRestoring) {
    start("helo");
    GetParam().whileWaiting(*this);
    chat.answer("hello");
    scheduler.runAll();
    EXPECT_EQ(field.text(), "helo") << "nothing is pasted";
    EXPECT_EQ(clipboard.peekString(), "hello");
    EXPECT_EQ(sounds.played(), std::vector<Sound>{Sound::saved});
    expectEndedOnce();
    ASSERT_TRUE(processor->lastResult());
    EXPECT_TRUE(processor->lastResult()->success);
}

// The first four cases change something the processor can look at before pasting. The last one
// lets the paste begin and fails it when key code 9 is posted.
INSTANTIATE_TEST_SUITE_P(
    Reasons, PromptProcessorLeavesTheAnswer,
    testing::Values(
        LeaveCase{"SelectionNotSettable", [](auto& t) { t.makeSelectionNotSettable(); }},
        LeaveCase{"PermissionRevoked", [](auto& t) { t.permission.granted = false; }},
        LeaveCase{"FocusMovedToAnotherField", [](auto& t) { t.moveFocusToAnotherField(); }},
        LeaveCase{"AnotherApplicationInFront", [](auto& t) { t.workspace.activate("firefox"); }},
        LeaveCase{"PasteChordCannotBePosted", [](auto& t) { t.field.failKeyCode(9); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailCase {
    const char* name;
    std::function<void(PromptProcessorTest&)> prepare;  // before the hotkey
    // Also sets the expected number of requests: a case without an answer must end before chat is
    // called.
    std::optional<ChatResult> answer;                   // none: no request is made
    std::string reason;
    // Empty when the copy gave no usable text, set when the run failed after the text had been
    // read.
    std::optional<std::string> originalText;
};

class PromptProcessorFailures : public PromptProcessorTest, public testing::WithParamInterface<FailCase> {};

TEST_P(PromptProcessorFailures, EndWithTheReasonTheErrorSoundAndTheUserClipboard) {
    // The case makes its own selection, or none, so start() with its built-in select() cannot be
    // used here.
    GetParam().prepare(*this);
    processor->process(prompt, callbacks(counts));
    scheduler.advance(PromptProcessor::copyWait);
    EXPECT_EQ(chat.calls.size(), GetParam().answer ? 1u : 0u);
    if (GetParam().answer) chat.answer(*GetParam().answer);
    scheduler.runAll();
    // The copy chord may have replaced the clipboard by now, so a failed run has to put the user's
    // contents back.
    EXPECT_TRUE(clipboardHoldsUserContents());
    EXPECT_EQ(sounds.played(), std::vector<Sound>{Sound::error});
    expectEndedOnce();
    ASSERT_TRUE(processor->lastResult());
    EXPECT_FALSE(processor->lastResult()->success);
    EXPECT_EQ(processor->lastResult()->reason, GetParam().reason);
    EXPECT_EQ(processor->lastResult()->originalText, GetParam().originalText);
}

// Offline shows where the connection check sits: no request is made, yet originalText is "text",
// so the selection was copied first. A cancelled request is treated like other failures, error
// sound included.
INSTANTIATE_TEST_SUITE_P(
    Endings, PromptProcessorFailures,
    testing::Values(
        FailCase{"NothingSelected", [](auto& t) { t.field.setText("text"); }, std::nullopt, "No valid selection",
                 std::nullopt},
        FailCase{"OnlyAnImageCopied",
                 [](auto& t) {
                     t.select("picture");
                     t.field.copyAsItems(std::vector<PasteboardItem>{t.imageItem});
                 },
                 std::nullopt, "No valid selection", std::nullopt},
        FailCase{"Offline",
                 [](auto& t) {
                     t.select("text");
                     t.chat.connected = false;
                 },
                 std::nullopt, "No internet connection", "text"},
        FailCase{"ServerRefused", [](auto& t) { t.select("text"); },
                 ChatResult::failure(OpenAIServiceError::apiError({"Quota exceeded", std::nullopt})),
                 "OpenAI API Error: Quota exceeded", "text"},
        FailCase{"Cancelled", [](auto& t) { t.select("text"); },
                 ChatResult::failure(OpenAIServiceError::cancelled({HttpErrorKind::Cancelled, "cancelled"})),
                 "cancelled", "text"},
        FailCase{"PasswordField",
                 [](auto& t) {
                     t.select("hunter2");
                     // This is a copy of the cached element, so the change takes effect only once
                     // it is handed back through update().
                     auto element = *t.accessibility.cachedFocusedElement();
                     element.isSecure = true;
                     t.accessibility.update(element);
                 },
                 std::nullopt, "No valid selection", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PromptProcessorTest, PasswordFieldsAreNeverCopied) {
    select("hunter2");
    auto element = *accessibility.cachedFocusedElement();
    element.isSecure = true;
    accessibility.update(element);
    processor->process(prompt, callbacks(counts));
    scheduler.runAll();
    // Stronger than the PasswordField case above, which looks at the reported reason: here the
    // copy itself must not have happened, so the password never reaches the clipboard.
    EXPECT_EQ(field.copies(), 0);
}

TEST_F(PromptProcessorTest, ASecondPromptWhileOneRunsOnlyCompletes) {
    start("text");
    // The refused call gets its own counters, so that its completion cannot be mistaken for one of
    // the running prompt.
    CallbackCounts second;
    processor->process(prompt, callbacks(second));
    EXPECT_EQ(second.completions, 1);
    // The first run still needs the tap off, so the refused call must not report a resume.
    EXPECT_EQ(second.resumes, 0);
    EXPECT_EQ(startCount, 1);
    EXPECT_EQ(chat.calls.size(), 1u);
    EXPECT_TRUE(sounds.played().empty());
    chat.answer("done");
    scheduler.runAll();
    expectEndedOnce();
}

TEST_F(PromptProcessorTest, ACopyChordThatCannotBePostedEndsWithoutAResult) {
    select("text");
    // Makes the copy chord itself fail, before there is any text to work with.
    field.failKeyCode(8);
    processor->process(prompt, callbacks(counts));
    scheduler.runAll();
    EXPECT_TRUE(chat.calls.empty());
    EXPECT_TRUE(clipboardHoldsUserContents());
    // The clipboard was never changed, so there is nothing to put back and no write is expected.
    EXPECT_EQ(clipboard.ownWrites(), 0);
    EXPECT_EQ(sounds.played(), std::vector<Sound>{Sound::error});
    expectEndedOnce();
    EXPECT_FALSE(processor->lastResult());
}

TEST_F(PromptProcessorTest, AFailureLeavesAloneWhatTheUserCopiedMeanwhile) {
    start("text");
    // Written after the copy and before the failure: putting the saved contents back now would
    // destroy something newer.
    clipboard.copyTextFromOtherClient("copied elsewhere");
    chat.answer(ChatResult::failure(OpenAIServiceError::invalidResponse()));
    scheduler.runAll();
    EXPECT_EQ(clipboard.peekString(), "copied elsewhere");
    expectEndedOnce();
}

TEST_F(PromptProcessorTest, APasteRestoresOnlyWhileTheClipboardHoldsTheAnswer) {
    start("text");
    chat.answer("answer");
    // Must come after the answer and before restoreDelay has passed, because the pending restore
    // is what has to notice the change.
    clipboard.copyTextFromOtherClient("copied elsewhere");
    scheduler.runAll();
    EXPECT_EQ(clipboard.peekString(), "copied elsewhere");
    expectEndedOnce();
}

TEST_F(PromptProcessorTest, AProcessorGoneDuringTheRequestStillEndsTheActionOnce) {
    start("text");
    processor.reset();
    chat.answer("late");
    scheduler.runAll();
    // The counters are read directly because expectEndedOnce() calls into the processor, which is
    // gone by now.
    EXPECT_EQ(counts.resumes, 1);
    EXPECT_EQ(counts.completions, 1);
}

TEST_F(PromptProcessorTest, AProcessorGoneDuringTheCopyWaitStillEndsTheActionOnce) {
    select("text");
    processor->process(prompt, callbacks(counts));
    // Destroyed before copyWait has passed, so no request exists yet. start() would already have
    // advanced beyond this point.
    processor.reset();
    scheduler.runAll();
    EXPECT_EQ(counts.resumes, 1);
    EXPECT_EQ(counts.completions, 1);
}

TEST_F(PromptProcessorTest, RunsAgainAfterTheFirstRunEnded) {
    start("one");
    chat.answer("ONE");
    scheduler.runAll();
    // counts already holds the first run's completion, so the second run needs a fresh set.
    CallbackCounts again;
    select("two");
    processor->process(prompt, callbacks(again));
    scheduler.advance(PromptProcessor::copyWait);
    ASSERT_EQ(chat.calls.size(), 2u);
    EXPECT_EQ(chat.calls[1].text, "two");
    chat.answer("TWO");
    scheduler.runAll();
    EXPECT_EQ(field.text(), "TWO");
    EXPECT_EQ(again.completions, 1);
}

} // namespace
} // namespace vextil
