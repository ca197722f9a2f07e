/*
 * Checks X11Pasteboard against real Qt clients on the same X server, in both directions: a child
 * owns the clipboard and the pasteboard reads it, or the pasteboard owns it and a child prints
 * what it gets. The change count ties the steps together, as it tells when a new owner has been
 * noticed and from which point a wait for a change starts. Waits report through callbacks, so the
 * tests pump the event loop until one has come.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include "ClipboardHelper.h"
#include "PlatformE2ESupport.h"
#include "platform/x11/X11Pasteboard.h"

namespace vextil::e2e {
namespace {

class X11PasteboardTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(XServer::instance().ok());
        pasteboard = X11Pasteboard::open(scheduler);
        ASSERT_NE(pasteboard, nullptr);
    }
    // The owner has no quit command: closing its stdin ends its event loop.
    void TearDown() override {
        if (owner) {
            owner->closeWriteChannel();
            owner->waitForFinished(3000);
        }
    }

    // A Qt client takes the clipboard with text, HTML and a 1 MiB type.
    void startForeignOwner() {
        auto before = pasteboard->changeCount();
        owner = startHelper({"--helper-clipboard-own"});
        ASSERT_NE(owner, nullptr);
        // The child's "ready" can come before the pasteboard has noticed the new owner; reading
        // earlier could still show the old state.
        ASSERT_TRUE(pumpUntil([&] { return pasteboard->changeCount() > before; }));
    }

    // What another Qt client reads from the clipboard now, while we serve it.
    std::string readAsForeignClient() {
        QProcess reader;
        reader.start(QString::fromStdString(selfPath()), {"--helper-clipboard-print"});
        // Pumps instead of blocking on the child, so that this process's event loop keeps running
        // while the child asks for the data.
        EXPECT_TRUE(pumpUntil([&] { return reader.state() == QProcess::NotRunning; }, 15000));
        return reader.readAllStandardOutput().toStdString();
    }

    LoopScheduler scheduler;
    std::unique_ptr<X11Pasteboard> pasteboard;
    std::unique_ptr<QProcess> owner;
};

TEST_F(X11PasteboardTest, BackupReadsEveryTypeOfTheForeignOwner) {
    startForeignOwner();
    auto items = pasteboard->items();
    ASSERT_EQ(items.size(), 1u);
    const auto& item = items[0];
    EXPECT_EQ(item.data.at("UTF8_STRING"), "Привет, clipboard");
    EXPECT_EQ(item.data.at("text/html"), "<b>Привет</b>, clipboard");
    // The value is 1048576 bytes long, and the comparison covers every byte, so a lost or repeated
    // chunk would show.
    EXPECT_EQ(item.data.at("application/x-vextil-test"), blobPattern(1 << 20));
    EXPECT_EQ(pasteboard->string(), "Привет, clipboard");
}

TEST_F(X11PasteboardTest, RestoredBackupKeepsTextAndSecondTypeForOtherClients) {
    startForeignOwner();
    // Has to be read before setString takes the clipboard, since the foreign owner's data is
    // replaced there.
    auto backup = pasteboard->items();
    auto countBefore = pasteboard->changeCount();

    ASSERT_TRUE(pasteboard->setString("ghbdtn"));
    EXPECT_GT(pasteboard->changeCount(), countBefore);
    EXPECT_TRUE(pasteboard->ownsSelection());
    // Five characters of "text=", six of the word and the newline make 12, so extra text after the
    // word would fail the check.
    EXPECT_EQ(readAsForeignClient().substr(0, 12), "text=ghbdtn\n");

    ASSERT_TRUE(pasteboard->writeItems(backup));
    auto seen = readAsForeignClient();
    EXPECT_NE(seen.find("text=Привет, clipboard\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("html=<b>Привет</b>, clipboard\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("blob=1048576 intact"), std::string::npos) << seen;
}

TEST_F(X11PasteboardTest, OwnWritesCountAtOnceAndReadBackWithoutRoundTrip) {
    auto before = pasteboard->changeCount();
    ASSERT_TRUE(pasteboard->setString("one"));
    auto afterFirst = pasteboard->changeCount();
    // Nothing is pumped between the write and the count: an own write must count at once, and by
    // exactly one. Clearing counts as a change too, which makes two in all.
    EXPECT_EQ(afterFirst, before + 1);
    pasteboard->clearContents();
    EXPECT_EQ(pasteboard->changeCount(), afterFirst + 1);
    EXPECT_TRUE(pasteboard->items().empty());
    EXPECT_EQ(pasteboard->string(), std::nullopt);
}

TEST_F(X11PasteboardTest, WaitForChangeEndsWhenAnotherClientCopies) {
    startForeignOwner();
    auto before = pasteboard->changeCount();
    std::optional<bool> changed;
    // The callback writes to a local variable, so the test has to stay until it has run. The empty
    // optional means "not called yet", apart from a false answer.
    pasteboard->waitForChange(before, Seconds(5), [&](bool result) { changed = result; });
    owner->write("copy fresh words\n");
    ASSERT_TRUE(pumpUntil([&] { return changed.has_value(); }));
    EXPECT_TRUE(*changed);
    EXPECT_EQ(pasteboard->string(), "fresh words");
}

TEST_F(X11PasteboardTest, WaitForChangeGivesUpAfterItsTimeout) {
    std::optional<bool> changed;
    // The pump's own limit of 5 seconds is far longer, so a callback that does not come fails the
    // assertion instead of passing as a timeout.
    pasteboard->waitForChange(pasteboard->changeCount(), Seconds(0.2), [&](bool result) { changed = result; });
    ASSERT_TRUE(pumpUntil([&] { return changed.has_value(); }));
    EXPECT_FALSE(*changed);
}

TEST_F(X11PasteboardTest, WaitForFetchEndsWhenAPasteTargetReadsOurData) {
    ASSERT_TRUE(pasteboard->setString("pasted text"));
    std::optional<bool> fetched;
    // Set up before the reader starts, so that its request cannot slip by unnoticed.
    pasteboard->waitForFetch(Seconds(10), [&](bool result) { fetched = result; });
    QProcess reader;
    reader.start(QString::fromStdString(selfPath()), {"--helper-clipboard-print"});
    ASSERT_TRUE(pumpUntil([&] { return fetched.has_value(); }, 15000));
    EXPECT_TRUE(*fetched);
    // The fetch is reported while the reader may still be working; its output is complete only
    // once it has exited.
    pumpUntil([&] { return reader.state() == QProcess::NotRunning; }, 15000);
    EXPECT_EQ(reader.readAllStandardOutput().toStdString().substr(0, 17), "text=pasted text\n");
}

TEST_F(X11PasteboardTest, WaitForFetchTimesOutWhenNobodyPastes) {
    ASSERT_TRUE(pasteboard->setString("unread"));
    std::optional<bool> fetched;
    pasteboard->waitForFetch(Seconds(0.2), [&](bool result) { fetched = result; });
    ASSERT_TRUE(pumpUntil([&] { return fetched.has_value(); }));
    EXPECT_FALSE(*fetched);
}

} // namespace
} // namespace vextil::e2e
