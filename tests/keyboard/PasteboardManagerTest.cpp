/*
 * Checks that clipboard contents backed up before a synthetic copy can be put back afterwards, and
 * when putting them back is refused. The tests fill a fake clipboard as another program would,
 * take a backup, let the clipboard change, then call restore with a change count. That count has
 * to be taken right after the program's own change: a later change by someone else makes it stale,
 * and restore then leaves the clipboard alone.
 */
#include "keyboard/PasteboardManager.h"

#include <gtest/gtest.h>

#include "fakes/FakeClipboard.h"

namespace vextil {
namespace {

using fakes::FakeClipboard;

// The types stand in a different order from their data, so the order of the first list has to
// survive backup and restore on its own.
PasteboardItem richItem() {
    return PasteboardItem{{FakeClipboard::htmlType, "image/png", FakeClipboard::plainTextType},
                          {{FakeClipboard::plainTextType, "hi"},
                           {FakeClipboard::htmlType, "<b>hi</b>"},
                           {"image/png", "\x89PNG"}}};
}

class PasteboardManagerTest : public testing::Test {
protected:
    // The synthetic copy: the focused field takes the clipboard.
    int64_t copySelection(const std::string& text) {
        clipboard.copyTextFromOtherClient(text);
        return clipboard.changeCount();
    }
    FakeClipboard clipboard;
    PasteboardManager manager{clipboard};
};

TEST_F(PasteboardManagerTest, RestoresEveryItemWithItsTypesInOrder) {
    PasteboardItem file1{{"text/uri-list"}, {{"text/uri-list", "file:///a"}}};
    PasteboardItem file2{{"text/uri-list"}, {{"text/uri-list", "file:///b"}}};
    clipboard.copyFromOtherClient({richItem(), file1, file2});
    auto backup = manager.backup();
    auto afterCopy = copySelection("selection");

    ASSERT_TRUE(manager.restore(backup, afterCopy));
    EXPECT_EQ(clipboard.contents(), (std::vector<PasteboardItem>{richItem(), file1, file2}));
}

TEST_F(PasteboardManagerTest, TypesWithoutDataAreDroppedOnRestore) {
    // Type "a" is declared without data, so {"a", "b"} comes back as {"b"}.
    clipboard.copyFromOtherClient({PasteboardItem{{"a", "b"}, {{"b", "x"}}}});
    auto backup = manager.backup();
    ASSERT_TRUE(manager.restore(backup, copySelection("s")));
    EXPECT_EQ(clipboard.contents(), (std::vector<PasteboardItem>{PasteboardItem{{"b"}, {{"b", "x"}}}}));
}

TEST_F(PasteboardManagerTest, EmptyClipboardBacksUpToNothingAndRestoresEmpty) {
    auto backup = manager.backup();
    EXPECT_TRUE(backup.isEmpty());
    // An empty backup is still restored: the copied selection is removed, not left behind.
    ASSERT_TRUE(manager.restore(backup, copySelection("s")));
    EXPECT_TRUE(clipboard.contents().empty());
}

TEST_F(PasteboardManagerTest, WhatTheUserCopiedMeanwhileIsNeverOverwritten) {
    clipboard.copyTextFromOtherClient("old");
    auto backup = manager.backup();
    auto ours = manager.writeString("converted");
    ASSERT_TRUE(ours);
    clipboard.copyTextFromOtherClient("copied by the user meanwhile");

    // The user's copy moved the change count past ours, so restore returns false and "old" is
    // given up.
    EXPECT_FALSE(manager.restore(backup, *ours));
    EXPECT_EQ(clipboard.peekString(), "copied by the user meanwhile");
}

TEST_F(PasteboardManagerTest, ConcealedContentsAreNeitherKeptNorWrittenBack) {
    PasteboardItem secret{{FakeClipboard::plainTextType, FakeClipboard::concealedType},
                          {{FakeClipboard::plainTextType, "hunter2"}, {FakeClipboard::concealedType, "secret"}}};
    clipboard.copyFromOtherClient({secret});
    auto backup = manager.backup();
    // The concealed marker beside the plain text is enough: the backup carries the flag, but
    // neither items nor a fallback string.
    EXPECT_TRUE(backup.isConcealed);
    EXPECT_TRUE(backup.itemsData.empty());
    EXPECT_FALSE(backup.fallbackString);

    auto afterCopy = copySelection("selection");
    // The count is current here, so the refusal comes from the concealed flag alone.
    EXPECT_FALSE(manager.restore(backup, afterCopy));
    EXPECT_EQ(clipboard.peekString(), "selection");
}

TEST(PasteboardManagerTypes, KnowsThePasswordManagerMarkers) {
    for (auto type : {"x-kde-passwordManagerHint", "org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType"})
        EXPECT_TRUE(PasteboardManager::isConcealedType(type)) << type;
    EXPECT_FALSE(PasteboardManager::isConcealedType("text/plain"));
}

} // namespace
} // namespace vextil
