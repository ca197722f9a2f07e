/*
 * Runs the conversion step that follows a copy and checks what it leaves on the clipboard, which
 * starts out holding "mine". The fixture's helper plays the copy through the fake field, calls the
 * processor, then records either a result or a finish. Converted text is handed over with no
 * finish, while an empty or rejected selection finishes once with no result.
 */
#include "keyboard/ClipboardProcessor.h"

#include <gtest/gtest.h>

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeClipboard.h"
#include "fakes/FakeSelectionField.h"
#include "fakes/FakeWorkspace.h"

namespace vextil {
namespace {

class ClipboardProcessorTest : public testing::Test {
protected:
    ClipboardProcessorTest() { clipboard.copyTextFromOtherClient("mine"); }
    // Copies `selection` as the focused field would, then runs the conversion step.
    void convert(const std::string& selection) {
        // The backup and the change count must both be read before the copy. The backup then still
        // holds "mine", and the count lets the processor tell whether the copy put anything new on
        // the clipboard.
        backup = processor.pasteboardManager().backup();
        const int64_t before = clipboard.changeCount();
        field.setText(selection);
        field.selectAll();
        processor.postCopy();
        processor.convertSelection(before, backup, [this] { ++finishes; },
                                   [this](const ClipboardProcessor::ProcessingResult& r, const PasteboardBackup&) {
                                       result = r;
                                   });
    }

    fakes::FakeClipboard clipboard;
    fakes::FakeAccessibility accessibility;
    fakes::FakeSelectionField field{clipboard, accessibility};
    fakes::FakeWorkspace workspace;
    ClipboardProcessor processor{field, clipboard, workspace};
    PasteboardBackup backup;
    std::optional<ClipboardProcessor::ProcessingResult> result;
    int finishes = 0;
};

TEST_F(ClipboardProcessorTest, ConvertedTextIsOnTheClipboardAndHandedOver) {
    convert("ghbdtn");
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->success);
    EXPECT_EQ(result->reason, "Text converted successfully");
    EXPECT_EQ(result->originalText, "ghbdtn");
    EXPECT_EQ(result->convertedText, "привет");
    EXPECT_TRUE(result->clipboardWasChanged);
    // The reported count must equal the clipboard's present one, so nothing is written after the
    // converted text.
    EXPECT_EQ(result->changeCountAfterWrite, clipboard.changeCount());
    EXPECT_EQ(clipboard.peekString(), "привет");
    EXPECT_EQ(finishes, 0) << "the action finishes after its paste";
}

TEST_F(ClipboardProcessorTest, RussianTextGoesToQwerty) {
    convert("руддщ");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->convertedText, "hello");
}

TEST_F(ClipboardProcessorTest, NothingNewCopiedFinishesWithoutTouchingTheClipboard) {
    const int writes = clipboard.ownWrites();
    convert("");
    EXPECT_FALSE(result);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(clipboard.ownWrites(), writes);
    EXPECT_EQ(clipboard.peekString(), "mine");
}

TEST_F(ClipboardProcessorTest, RejectedTextIsRestored) {
    workspace.activate("figma-linux");
    // Four words are one more than the validator accepts in a canvas application, so the copied
    // text is refused and "mine" comes back from the backup.
    convert("one two three four");
    EXPECT_FALSE(result);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(clipboard.peekString(), "mine");
}

} // namespace
} // namespace vextil
