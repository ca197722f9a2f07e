/*
 * Drives the case switch through copy, conversion and paste against a fake field and clipboard, on
 * virtual time. A test fills the field, calls process() and moves the scheduler, then compares the
 * text, the clipboard, the callback counts or the processor's last result. The fixture first puts
 * the user's own item on the clipboard, so that a test can see whether it comes back whole.
 */
#include "keyboard/CaseSwitchProcessor.h"

#include <gtest/gtest.h>

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeClipboard.h"
#include "fakes/FakeSelectionField.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/ManualScheduler.h"

namespace vextil {
namespace {

using fakes::FakeClipboard;

struct Counts {
    int resumes = 0;
    int completions = 0;
};

class CaseSwitchProcessorTest : public testing::Test {
protected:
    CaseSwitchProcessorTest() {
        clipboard.copyFromOtherClient({userContents});
        processor.setSuccessSound([this] { ++sounds; });
    }
    // Each call gives a fresh set that adds to the same counters, so the counts of several runs in
    // one test sum up.
    HotkeyCallbacks callbacks() {
        return {[] { FAIL() << "the case switch never suspends"; }, [this] { ++counts.resumes; },
                [this] { ++counts.completions; }};
    }
    // Runs to the very end, including the delayed return of the clipboard. Tests that look at a
    // moment in between call process() and advance() themselves.
    void run(const std::string& text) {
        field.setText(text);
        field.selectAll();
        processor.process(callbacks());
        scheduler.runAll();
    }

    // Has two types, so a restore that kept only the plain text would not compare equal.
    const PasteboardItem userContents{{FakeClipboard::htmlType, FakeClipboard::plainTextType},
                                      {{FakeClipboard::plainTextType, "mine"}, {FakeClipboard::htmlType, "<i>mine</i>"}}};
    fakes::ManualScheduler scheduler;
    FakeClipboard clipboard{&scheduler};
    fakes::FakeAccessibility accessibility;
    fakes::FakeSelectionField field{clipboard, accessibility};
    fakes::FakeWorkspace workspace;
    // Built from the fakes above, so they have to be declared before it.
    CaseSwitchProcessor processor{field, clipboard, workspace, scheduler};
    Counts counts;
    int sounds = 0;
};

struct CaseCase {
    const char* selection;
    const char* result;
};

class CaseSwitchCycles : public CaseSwitchProcessorTest, public testing::WithParamInterface<CaseCase> {};

TEST_P(CaseSwitchCycles, SwitchesTheSelectionAndGivesTheClipboardBack) {
    run(GetParam().selection);
    EXPECT_EQ(field.text(), GetParam().result);
    EXPECT_EQ(clipboard.contents(), std::vector<PasteboardItem>{userContents});
    EXPECT_EQ(counts.completions, 1);
    EXPECT_EQ(counts.resumes, 1);
    EXPECT_EQ(sounds, 1);
    EXPECT_FALSE(processor.isProcessing());
}

// Text with any lower-case letter goes to upper case, and text all in upper case goes to lower:
// "hELLo" gives "HELLO", not its letters inverted. The Cyrillic cases need more than ASCII
// conversion, and Ё also lies outside the continuous range of the other Russian letters.
INSTANTIATE_TEST_SUITE_P(Texts, CaseSwitchCycles,
                         testing::Values(CaseCase{"Hello World", "HELLO WORLD"}, CaseCase{"hello", "HELLO"},
                                         CaseCase{"HELLO", "hello"}, CaseCase{"hELLo", "HELLO"},
                                         CaseCase{"Привет мир", "ПРИВЕТ МИР"}, CaseCase{"ЁЖИК", "ёжик"}));

TEST_F(CaseSwitchProcessorTest, RepeatedPressesCycleTheCase) {
    // The first run turns "Hello" into "HELLO"; the second starts from that result and gives
    // "hello".
    run("Hello");
    field.selectAll();
    processor.process(callbacks());
    scheduler.runAll();
    EXPECT_EQ(field.text(), "hello");
    EXPECT_EQ(counts.completions, 2);
}

TEST_F(CaseSwitchProcessorTest, TimingFromTheHotkey) {
    field.setText("abc");
    field.selectAll();
    processor.process(callbacks());
    scheduler.advance(Seconds(0.05));
    EXPECT_EQ(field.text(), "ABC") << "pasted as soon as the copy arrived";
    EXPECT_EQ(counts.resumes, 1);
    EXPECT_FALSE(processor.isProcessing());
    // The run has two ends: at 0.05 the paste is done and the keyboard resumed, but the completion
    // waits for the clipboard. By 0.25 the user's contents are back and the completion has come.
    EXPECT_EQ(counts.completions, 0);
    scheduler.advance(Seconds(0.2));
    EXPECT_EQ(counts.completions, 1);
    EXPECT_EQ(clipboard.peekString(), "mine");
}

TEST_F(CaseSwitchProcessorTest, TextWithoutCasedLettersIsLeftAloneAndTheClipboardRestored) {
    run("123, 456!");
    EXPECT_EQ(field.pastes(), 0);
    EXPECT_EQ(sounds, 0);
    EXPECT_EQ(clipboard.contents(), std::vector<PasteboardItem>{userContents});
    EXPECT_EQ(counts.completions, 1);
}

TEST_F(CaseSwitchProcessorTest, NothingSelectedLeavesTheClipboardUntouched) {
    field.setText("abc");  // no selection: the copy changes nothing
    // Taken before the run, so that equality afterwards shows that not even a restore was written.
    const int writesBefore = clipboard.ownWrites();
    processor.process(callbacks());
    scheduler.runAll();
    EXPECT_EQ(clipboard.ownWrites(), writesBefore);
    EXPECT_EQ(processor.lastResult().reason, "Invalid text selection");
    EXPECT_EQ(counts.completions, 1);
    EXPECT_EQ(counts.resumes, 1);
}

TEST_F(CaseSwitchProcessorTest, CopyOfAnImageIsRestored) {
    // The field holds "abc", but the copy delivers a picture without any text type. The clipboard
    // has changed all the same, so it has to be put back.
    field.copyAsItems(std::vector<PasteboardItem>{{{"image/png"}, {{"image/png", "PNG"}}}});
    run("abc");
    EXPECT_EQ(clipboard.contents(), std::vector<PasteboardItem>{userContents});
    EXPECT_EQ(processor.lastResult().reason, "Invalid text selection");
}

TEST_F(CaseSwitchProcessorTest, LengthLimitCountsCharacters) {
    // The limit is inclusive: 10000 characters are converted, while 10001 are refused and left as
    // they were.
    run(std::string(10000, 'a'));
    EXPECT_EQ(field.text(), std::string(10000, 'A'));
    run(std::string(10001, 'a'));
    EXPECT_EQ(field.text(), std::string(10001, 'a'));
    EXPECT_EQ(processor.lastResult().reason, "Invalid text selection");
    EXPECT_EQ(clipboard.contents(), std::vector<PasteboardItem>{userContents});
}

TEST_F(CaseSwitchProcessorTest, FailedPasteRestoresAndReports) {
    // Only the paste fails, so the copy has already replaced the user's clipboard and that has to
    // be undone.
    field.failKeyCode(ClipboardProcessor::pasteKeyCode);
    run("abc");
    EXPECT_EQ(field.text(), "abc");
    EXPECT_EQ(processor.lastResult().reason, "Paste failed");
    EXPECT_EQ(clipboard.contents(), std::vector<PasteboardItem>{userContents});
    EXPECT_EQ(counts.completions, 1);
}

TEST_F(CaseSwitchProcessorTest, FailedCopyEndsWithoutTouchingTheClipboard) {
    // The copy never happens, so there is nothing to restore, yet the resume and the completion
    // must still come once each.
    field.failKeyCode(ClipboardProcessor::copyKeyCode);
    const int writesBefore = clipboard.ownWrites();
    run("abc");
    EXPECT_EQ(clipboard.ownWrites(), writesBefore);
    EXPECT_EQ(counts.completions, 1);
    EXPECT_EQ(counts.resumes, 1);
}

TEST_F(CaseSwitchProcessorTest, SomethingCopiedDuringTheWaitIsKept) {
    field.setText("abc");
    field.selectAll();
    processor.process(callbacks());
    // At 0.1 the paste is over and the clipboard's return still pending, so the user's copy falls
    // into that gap. Restoring the old contents now would destroy it.
    scheduler.advance(Seconds(0.1));
    clipboard.copyTextFromOtherClient("copied by the user");
    scheduler.runAll();
    EXPECT_EQ(clipboard.peekString(), "copied by the user");
    EXPECT_EQ(counts.completions, 1);
}

TEST_F(CaseSwitchProcessorTest, SecondActivationWhileRunningCompletesAtOnce) {
    field.setText("abc");
    field.selectAll();
    processor.process(callbacks());
    processor.process(callbacks());
    // This completion belongs to the second call, which is turned away without a resume or a copy
    // of its own. The first run completes only in runAll().
    EXPECT_EQ(counts.completions, 1);
    EXPECT_EQ(counts.resumes, 0);
    scheduler.runAll();
    EXPECT_EQ(counts.completions, 2);
    EXPECT_EQ(field.copies(), 1);
}

TEST_F(CaseSwitchProcessorTest, TerminalsGetCtrlShiftChords) {
    // The workspace and the field are set to match: one names the terminal as the frontmost
    // application, the other behaves as one.
    workspace.activate("org.gnome.Terminal");
    field.setTerminal(true);
    run("ls");
    EXPECT_EQ(field.text(), "LS");
    for (const auto& e : field.posted()) {
        EXPECT_EQ(e.flags & EventFlags::Modifiers, EventFlags::Control | EventFlags::Shift);
        EXPECT_TRUE(e.isMarked());
    }
}

TEST_F(CaseSwitchProcessorTest, ChordsCarryCapsLockAndTheMarker) {
    field.modifierFlags = EventFlags::CapsLock | EventFlags::Shift;
    run("abc");
    // A key down and a key up for the copy, then the same for the paste.
    ASSERT_EQ(field.posted().size(), 4u);
    for (const auto& e : field.posted()) {
        // Compared without a mask, unlike in the terminal test, so any further flag fails too.
        EXPECT_EQ(e.flags, EventFlags::Control | EventFlags::CapsLock) << "held Shift is not passed on";
        EXPECT_TRUE(e.isMarked());
    }
    EXPECT_EQ(field.posted()[0].type, EventType::KeyDown);
    EXPECT_EQ(field.posted()[1].type, EventType::KeyUp);
}

TEST_F(CaseSwitchProcessorTest, ConcealedClipboardIsNotPutBack) {
    clipboard.copyFromOtherClient({PasteboardItem{{FakeClipboard::plainTextType, FakeClipboard::concealedType},
                                                  {{FakeClipboard::plainTextType, "hunter2"},
                                                   {FakeClipboard::concealedType, "secret"}}}});
    run("abc");
    EXPECT_EQ(field.text(), "ABC");
    // Requires only that the concealed text stays away; what the clipboard holds instead is left
    // open.
    EXPECT_NE(clipboard.peekString(), "hunter2");
    EXPECT_EQ(counts.completions, 1);
}

} // namespace
} // namespace vextil
