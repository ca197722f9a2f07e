/*
 * Drives a Qt helper window, run as a child process on the private X server, and checks what
 * AtspiAccessibility reports about its focused field. Each test gets its own tracker and its own
 * child. Focus and text change through commands on the child's stdin or through keys sent by
 * xdotool, and the results come back asynchronously over the accessibility bus. So the tests act,
 * pump the event loop until the cached element shows the new state, and only then assert, often
 * comparing it with a fresh read under a time limit.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include "PlatformE2ESupport.h"
#include "core/NotificationCenter.h"
#include "platform/x11/AtspiAccessibility.h"
// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>

namespace vextil::e2e {
namespace {

// The keys go to whichever window has the input focus, so the helper must have it first. The call
// blocks until xdotool exits and the main loop stands still meanwhile; callers have to pump
// afterwards to see the effect.
void typeText(const std::string& text) {
    QProcess::execute("xdotool", {"type", "--delay", "20", QString::fromStdString(text)});
}

// A Qt window with a text field and a password field, spoken for over the
// session's accessibility bus.
class AtspiAccessibilityTest : public testing::Test {
protected:
    // Without a window manager the helper window would not be activated, and its field would not
    // get the keys. A second call finds the manager running and returns at once.
    static void SetUpTestSuite() { XServer::instance().startWindowManager(); }

    void SetUp() override {
        // Started before the helper window, so that the window's first focus happens while the
        // tracker is already running.
        accessibility = AtspiAccessibility::start(scheduler);
        ASSERT_TRUE(accessibility->isTrusted(false)) << "no accessibility bus in this session";
        window = startHelper({"--helper-window", "vextil-e2e-fields"});
        ASSERT_NE(window, nullptr);
        // The child's "ready" only says that it has shown its window and asked for the focus. The
        // tests may begin once the tracker has seen the text field; on a timeout the message shows
        // the role seen last.
        ASSERT_TRUE(pumpUntil([&] { return cachedRole() == "AXTextField"; }, 10000)) << cachedRole();
    }
    // Also runs when SetUp stopped early, and then there may be no child to end.
    void TearDown() override {
        if (!window) return;
        window->write("quit\n");
        window->waitForFinished(3000);
    }

    // An empty string stands for "nothing focused", so a comparison fails plainly instead of
    // reading an empty optional.
    std::string cachedRole() const {
        auto element = accessibility->cachedFocusedElement();
        return element ? element->role : std::string();
    }
    // Returns when the bytes are handed over, not when the child has acted on them; wait for the
    // effect before asserting.
    void command(const char* text) {
        window->write(text);
        window->waitForBytesWritten(1000);
    }

    // Declared first and so destroyed last: the tracker was given this scheduler and goes before
    // it.
    LoopScheduler scheduler;
    std::unique_ptr<AtspiAccessibility> accessibility;
    std::unique_ptr<QProcess> window;
};

TEST_F(AtspiAccessibilityTest, PasswordFieldIsReportedSecureWithoutItsText) {
    // Taken before the command, as the focus may move at any time after it.
    auto before = accessibility->focusGeneration();
    int notices = 0;
    auto token = accessibility->notifications().observe(Accessibility::focusDidChange, Delivery::MainThread,
                                                        [&](const Notification&) { ++notices; });
    command("focus password\n");
    ASSERT_TRUE(pumpUntil([&] { return accessibility->cachedIsSecure(); }));
    EXPECT_GT(accessibility->focusGeneration(), before);
    // The notice comes through the main loop and may still be queued when the cached flag has
    // turned, so it gets a wait of its own.
    EXPECT_TRUE(pumpUntil([&] { return notices > 0; }));

    // Puts real text into the field, so that the checks below have something to withhold. The
    // value and the selection must be absent: an empty string would fail too.
    typeText("hunter2");
    auto fresh = accessibility->focusedElement(Seconds(2));
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fresh->role, "AXSecureTextField");
    EXPECT_TRUE(fresh->isSecure);
    EXPECT_FALSE(fresh->value.has_value());
    EXPECT_FALSE(fresh->selectedText.has_value());
    EXPECT_TRUE(accessibility->cachedIsSecure());

    command("focus text\n");
    ASSERT_TRUE(pumpUntil([&] { return !accessibility->cachedIsSecure(); }));
    EXPECT_EQ(cachedRole(), "AXTextField");
}

TEST_F(AtspiAccessibilityTest, TrackerFollowsTypedTextAndCaretWithoutRoundTrips) {
    typeText("hello");
    // Waits for the text and the caret together, because they can arrive in separate events. After
    // five letters the caret stands at 5, behind the last one.
    ASSERT_TRUE(pumpUntil([&] {
        auto element = accessibility->cachedFocusedElement();
        return element && element->value == "hello" && element->caret == 5;
    }));
    auto cached = accessibility->cachedFocusedElement();
    // A range is a start and a length, so a bare caret is an empty selection at its own position.
    EXPECT_EQ(cached->selectedRange, (TextRange{5, 0}));
    EXPECT_TRUE(cached->isSelectedTextSettable);
    EXPECT_FALSE(cached->isSecure);
}

// What the keyboard side reads while it holds a key: no round trip.
TEST_F(AtspiAccessibilityTest, SettledSnapshotAndEditableStateComeFromTheTracker) {
    EXPECT_TRUE(accessibility->cachedIsEditableText());
    typeText("hello");
    ASSERT_TRUE(pumpUntil([&] {
        auto element = accessibility->cachedFocusedElement();
        return element && element->value == "hello";
    }));
    // The caret's event can come after the text's read, on a busy machine:
    // once the tracker has read every change, the answer comes without a wait.
    std::optional<FocusedElement> settled;
    // Zero seconds leaves no time to wait, so an empty answer means the tracker is not yet up to
    // date and the pump asks again. The assignment keeps the very answer that ended the loop for
    // the checks below.
    ASSERT_TRUE(pumpUntil([&] { return (settled = accessibility->settledFocusedElement(Seconds(0), 0)).has_value(); }))
        << "up to date: no wait";
    EXPECT_EQ(settled->value, "hello");
    EXPECT_EQ(settled->caret, 5);

    command("focus password\n");
    ASSERT_TRUE(pumpUntil([&] { return accessibility->cachedIsSecure(); }));
    // A password field takes typing, yet it must not count as editable text.
    EXPECT_FALSE(accessibility->cachedIsEditableText());
    command("focus text\n");
    EXPECT_TRUE(pumpUntil([&] { return accessibility->cachedIsEditableText(); }));
}

TEST_F(AtspiAccessibilityTest, FreshSnapshotNamesTheWindowAndGivesRanges) {
    typeText("hello world");
    ASSERT_TRUE(pumpUntil([&] {
        auto element = accessibility->cachedFocusedElement();
        return element && element->value == "hello world";
    }));
    auto fresh = accessibility->focusedElement(Seconds(2));
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fresh->characterCount, 11);
    EXPECT_EQ(fresh->caret, 11);
    EXPECT_EQ(fresh->focusedWindowTitle, "vextil-e2e-fields window");
    EXPECT_NE(std::find(fresh->windowTitles.begin(), fresh->windowTitles.end(), "vextil-e2e-fields window"),
              fresh->windowTitles.end());
    EXPECT_GT(fresh->processId, 0);
    // "world" takes positions 6 to 10 of the 11 characters. A range from 7 with length 5 would end
    // at 12, past the text, and gives nothing rather than the shortened "orld".
    EXPECT_EQ(accessibility->stringForRange({6, 5}, Seconds(2)), "world");
    EXPECT_EQ(accessibility->stringForRange({7, 5}, Seconds(2)), std::nullopt);
}

// A long document's whole text is not read again after every few keys: no
// feature reads more than 4000 characters of it.
TEST_F(AtspiAccessibilityTest, ALongTextIsNotCopiedButItsCaretAndSelectionAreKnown) {
    command("fill 20000\n");
    ASSERT_TRUE(pumpUntil([&] {
        auto element = accessibility->cachedFocusedElement();
        return element && element->characterCount == 20000 && element->caret == 20000;
    }));
    // Above the limit the value is absent, not cut short, while the count, the caret and the
    // selection stay exact.
    auto cached = accessibility->cachedFocusedElement();
    EXPECT_FALSE(cached->value.has_value());
    EXPECT_FALSE(cached->selectedText.has_value());
    EXPECT_EQ(cached->selectedRange, (TextRange{20000, 0}));
    auto fresh = accessibility->focusedElement(Seconds(2));
    ASSERT_TRUE(fresh.has_value());
    EXPECT_FALSE(fresh->value.has_value());
    EXPECT_EQ(fresh->caret, 20000);

    // 4000 characters of two code points each are still read whole.
    command("fill-decomposed 4000\n");
    // The field now holds 8000 code points, but the count and the caret go by whole letters and
    // say 4000. Waiting for a value also rules out the long text before it, which had none.
    ASSERT_TRUE(pumpUntil([&] {
        auto element = accessibility->cachedFocusedElement();
        return element && element->value && element->characterCount == 4000;
    }));
    EXPECT_EQ(accessibility->cachedFocusedElement()->caret, 4000);
}

// GTK widgets lose and regain the focus around every keyboard grab.
TEST_F(AtspiAccessibilityTest, TheSameFieldFocusedAgainIsNoNewFocus) {
    typeText("hi");
    ASSERT_TRUE(pumpUntil([&] {
        auto element = accessibility->cachedFocusedElement();
        return element && element->value == "hi";
    }));
    const auto before = accessibility->focusGeneration();
    command("focus none\n");
    // Nothing visible is expected to change, so there is no condition to wait for: the pump just
    // runs the loop for 300 ms and its false result is ignored.
    pumpUntil([] { return false; }, 300);  // the window takes the command
    command("focus text\n");
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(accessibility->focusGeneration(), before);
    auto cached = accessibility->cachedFocusedElement();
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->value, "hi");

    // The counterpart: another field does raise the generation, so the equality above cannot come
    // from a counter that stands still.
    command("focus password\n");
    EXPECT_TRUE(pumpUntil([&] { return accessibility->focusGeneration() > before; }));
}

TEST_F(AtspiAccessibilityTest, ElementKeepsTheFocusWhileItsWindowHasTheInputFocusAndLosesItAfter) {
    typeText("hello");
    ASSERT_TRUE(pumpUntil([&] {
        auto element = accessibility->cachedFocusedElement();
        return element && element->value == "hello";
    }));
    command("focus none\n");
    pumpUntil([] { return false; }, 300);  // the window takes the command
    auto fresh = accessibility->focusedElement(Seconds(2));
    ASSERT_TRUE(fresh.has_value()) << "the field was dropped while its window kept the input focus";
    EXPECT_EQ(fresh->value, "hello");

    // A window that speaks no accessibility takes the input focus.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    XMapWindow(display, other);
    // Sends the map request and waits until the server has handled it, before the focus is polled.
    XSync(display, False);
    // The window manager gives a new window the focus.
    EXPECT_TRUE(pumpUntil([&] {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus == other;
    }));
    // The tracker has had no event from the new window, yet it must answer with nothing instead of
    // the old field's "hello".
    EXPECT_FALSE(accessibility->focusedElement(Seconds(2)).has_value());
    XDestroyWindow(display, other);
    XCloseDisplay(display);
}

} // namespace
} // namespace vextil::e2e
