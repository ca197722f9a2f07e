/*
 * Tests how a Return in a list line is answered: the line is continued with the next marker, an
 * empty item is ended, or the Return passes to the application. The first tests use a field that
 * both reports its text and applies posted keys; handleReturn() gives the verdict at once, and the
 * answer is typed when the clock has advanced by answerDelay. Next come the static steps that
 * place the caret and work out the prefix. The last fixtures send real presses through the
 * keyboard hub, where the dispatcher also decides whether Return is intercepted.
 */
#include "keyboard/ListContinuationManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/NotificationCenter.h"
#include "core/Text.h"
#include "HubFixture.h"
#include "fakes/FakeClipboard.h"
#include "keyboard/HotkeyDispatcher.h"
#include "model/SettingsKeys.h"

namespace vextil {
namespace {

using Characters = ListContinuationManager::Characters;

// A focused text field that applies the keys posted to it: Return inserts a
// line feed, Delete erases before the caret, text is inserted at the caret.
class ListTextField final : public Accessibility, public EventPoster {
public:
    // "|" in the text marks the caret.
    void show(const std::string& withCaret) {
        // The text is kept as characters, not bytes, so that caret offsets agree with the reported
        // range for Cyrillic text as well.
        auto chars = text::characters(withCaret);
        text_.clear();
        caret_ = 0;
        for (auto& c : chars) {
            // The caret is the number of characters before the mark. Text without a mark leaves it
            // at 0, and the mark itself is not stored.
            if (c == "|") caret_ = static_cast<int64_t>(text_.size());
            else text_.push_back(c);
        }
    }
    std::string shown() const {
        std::string out;
        // Runs one step past the last character, or a caret at the end of the text would not be
        // shown.
        for (size_t i = 0; i <= text_.size(); ++i) {
            if (static_cast<int64_t>(i) == caret_) out += "|";
            if (i < text_.size()) out += text_[i];
        }
        return out;
    }

    // Accessibility
    bool isTrusted(bool) override { return true; }
    std::optional<FocusedElement> focusedElement(Seconds) override {
        // The read counters tell a test which way the manager got its text, as the answers
        // themselves are the same.
        ++freshReads;
        return element();
    }
    std::optional<FocusedElement> settledFocusedElement(Seconds maxWait, double changedSince) override {
        ++snapshotReads;
        lastWait = maxWait;
        lastChangedSince = changedSince;
        // The hook runs before the element is built, so a test can let time pass in the middle of
        // a read. The wait and the required age are recorded but not acted on: the field answers
        // with its current text.
        if (onSnapshotRead) onSnapshotRead();
        return element();
    }
    std::optional<FocusedElement> element() const {
        if (!hasFocus) return std::nullopt;
        FocusedElement e;
        e.role = "AXTextArea";
        e.isSecure = secure;
        std::string value;
        for (auto& c : text_) value += c;
        e.value = value;
        e.characterCount = static_cast<int64_t>(text_.size());
        // The length of 0 means a caret without a selection. A reported caret replaces the real
        // one in the answer alone, so posted keys still edit at the true place.
        e.selectedRange = TextRange{reportedCaret.value_or(caret_), 0};
        return e;
    }
    std::optional<std::string> stringForRange(TextRange, Seconds) override {
        ++rangeReads;
        return std::nullopt;
    }
    std::optional<FocusedElement> cachedFocusedElement() const override { return std::nullopt; }
    bool cachedIsSecure() const override { return secure; }
    uint64_t focusGeneration() const override { return 1; }
    NotificationCenter& notifications() override { return center_; }

    // EventPoster
    bool postKey(int64_t keyCode, bool down, uint64_t flags, bool marked) override {
        // Checked before anything is counted, logged or applied: with failAfter at 2, two posts
        // take effect and the third leaves no trace.
        if (failAfter && posts >= *failAfter) return false;
        ++posts;
        log.push_back((down ? "down " : "up ") + std::to_string(keyCode) +
                      (flags ? " flags " + std::to_string(flags) : ""));
        // The hook sees the post already logged but the text not yet changed.
        if (onPost) onPost();
        // The key-down does the editing; a key-up is logged and succeeds without touching the
        // text.
        if (!down) return true;
        if (keyCode == ListContinuationManager::returnKeyCode) insert("\n");
        if (keyCode == ListContinuationManager::deleteKeyCode && caret_ > 0) {
            text_.erase(text_.begin() + (caret_ - 1));
            --caret_;
        }
        return true;
    }
    bool postText(const std::string& t, uint64_t flags, bool marked) override {
        if (failAfter && posts >= *failAfter) return false;
        ++posts;
        log.push_back("text " + t);
        insert(t);
        return true;
    }
    bool repost(const KeyEvent&) override { return true; }
    uint64_t currentModifierFlags() const override { return 0; }

    bool hasFocus = true;
    bool secure = false;
    std::optional<int64_t> reportedCaret;     // a caret the element reports off
    std::optional<int> failAfter;             // posts that succeed before failures
    std::function<void()> onPost;
    std::function<void()> onSnapshotRead;
    int posts = 0;
    int rangeReads = 0;
    int freshReads = 0;
    int snapshotReads = 0;
    Seconds lastWait{0};
    double lastChangedSince = -1;
    std::vector<std::string> log;

private:
    void insert(const std::string& t) {
        // Each character goes in at the caret, which then moves behind it, so a string keeps its
        // order and the caret ends after it.
        for (auto& c : text::characters(t)) text_.insert(text_.begin() + caret_++, c);
    }
    Characters text_;
    int64_t caret_ = 0;
    NotificationCenter center_;
};

KeyEvent returnKey(uint64_t flags = 0, double timestamp = 0) {
    KeyEvent e;
    e.type = EventType::KeyDown;
    e.keyCode = ListContinuationManager::returnKeyCode;
    e.flags = flags;
    e.characters = "\r";
    e.timestamp = timestamp;
    return e;
}

class ListContinuationTest : public ::testing::Test {
protected:
    // The Return as the tap saw it now; the answer's keys have gone out after it.
    bool pressReturn(uint64_t flags = 0) { return handle(returnKey(flags, clock.monotonic().count())); }
    bool handle(const KeyEvent& event) {
        // The verdict is taken before the clock moves. Advancing by answerDelay then lets the
        // scheduled keys go out, so the caller sees the field with the answer typed.
        bool taken = manager.handleReturn(event, [&] { calls.push_back("suspend"); },
                                          [&] { calls.push_back("resume"); });
        clock.advance(ListContinuationManager::answerDelay);
        return taken;
    }
    fakes::ManualScheduler clock;
    ListTextField field;
    bool permitted = true;
    // The field serves as both accessibility and poster, and the clock as both scheduler and
    // clock. Permission is asked through a function, so a test can change it between two presses.
    ListContinuationManager manager{field, field, clock, clock, [this] { return permitted; }};
    std::vector<std::string> calls;
};

struct Case {
    const char* before;
    const char* after;  // what the field shows once the Return went through
    bool taken;
};

// A Return that passes is applied as the application would: a line feed.
TEST_F(ListContinuationTest, ReturnContinuesEndsOrPassesByTheCaretLine) {
    // Leading zeros are kept in front of the counted number: "09." becomes 0 and 10, hence "010.",
    // and "007." becomes "008.". An item with nothing after its marker loses the marker and its
    // indent, then gets the line feed. The largest 64-bit number has no successor, so its Return
    // passes, while the one below it still counts up. A tab after the dash is replaced by a space
    // in the new marker.
    const Case cases[] = {
        {"- milk|", "- milk\n- |", true},
        {"  - milk|", "  - milk\n  - |", true},
        {"\t- milk|", "\t- milk\n\t- |", true},
        {"3. eggs|", "3. eggs\n4. |", true},
        {"09. x|", "09. x\n010. |", true},
        {"007. x|", "007. x\n008. |", true},
        {"0. x|", "0. x\n1. |", true},
        {"- a\n- b|", "- a\n- b\n- |", true},
        {"- b|\ntail", "- b\n- |\ntail", true},
        {"- mi|lk", "- mi\n- |lk", true},
        {"-\tmilk|", "-\tmilk\n- |", true},
        {"- молоко|", "- молоко\n- |", true},
        {"a\n- |", "a\n\n|", true},
        {"   12. |", "\n|", true},
        {"-milk|", "-milk\n|", false},
        {"* milk|", "* milk\n|", false},
        {"3 eggs|", "3 eggs\n|", false},
        {"plain text|", "plain text\n|", false},
        {"9223372036854775807. x|", "9223372036854775807. x\n|", false},
        {"9223372036854775806. x|", "9223372036854775806. x\n9223372036854775807. |", true},
        // The caret before the marker's end: the Return is the user's own.
        {"|- milk", "\n|- milk", false},
        {"-| milk", "-\n| milk", false},
        {"  |- milk", "  \n|- milk", false},
        {"-| ", "-\n| ", false},
        {"3|. eggs", "3\n|. eggs", false},
    };
    for (const auto& c : cases) {
        field.show(c.before);
        bool taken = pressReturn();
        if (!taken) field.postKey(36, true, 0, false);
        EXPECT_EQ(taken, c.taken) << c.before;
        EXPECT_EQ(field.shown(), c.after) << c.before;
    }
}

TEST_F(ListContinuationTest, EveryPostedKeyDownHasItsKeyUpBetweenSuspendAndResume) {
    field.show("- milk|");
    // Posts and callbacks go into one list, so suspend in front and resume at the back prove that
    // the posts lie between them.
    field.onPost = [&] { calls.push_back("post"); };
    ASSERT_TRUE(pressReturn());
    // The user may still hold the Return: it is let go before it is typed.
    EXPECT_EQ(field.log, (std::vector<std::string>{"up 36", "down 36", "up 36", "text - "}));
    EXPECT_EQ(calls.front(), "suspend");
    EXPECT_EQ(calls.back(), "resume");

    field.log.clear();
    field.show("- |");
    ASSERT_TRUE(pressReturn());
    // The marker "- " is two characters, so two Delete pairs come first; then Return is released
    // and typed as before.
    EXPECT_EQ(field.log,
              (std::vector<std::string>{"down 51", "up 51", "down 51", "up 51", "up 36", "down 36", "up 36"}));
}

TEST_F(ListContinuationTest, ShiftReturnContinuesWithShiftOtherModifiersPass) {
    field.show("- milk|");
    ASSERT_TRUE(pressReturn(EventFlags::Shift | EventFlags::CapsLock));
    // Entry 0 is the release of the held Return, so the new key-down is entry 1. Caps Lock has
    // been dropped from its flags and Shift kept.
    EXPECT_EQ(field.log.at(1), "down 36 flags " + std::to_string(EventFlags::Shift));

    for (uint64_t modifier : {EventFlags::Control, EventFlags::Option, EventFlags::Command,
                              EventFlags::Shift | EventFlags::Command}) {
        field.log.clear();
        field.show("- milk|");
        EXPECT_FALSE(pressReturn(modifier)) << modifier;
        EXPECT_TRUE(field.log.empty());
    }
}

TEST_F(ListContinuationTest, ReturnPassesWithoutPermissionFocusReadableTextOrInPasswordFields) {
    field.show("- milk|");
    permitted = false;
    EXPECT_FALSE(pressReturn());
    permitted = true;

    field.hasFocus = false;
    EXPECT_FALSE(pressReturn());
    field.hasFocus = true;

    field.secure = true;
    EXPECT_FALSE(pressReturn());
    field.secure = false;

    // A negative caret stands for an element that gives no usable position; the line cannot be
    // found from it.
    field.reportedCaret = -1;
    EXPECT_FALSE(pressReturn());
    field.reportedCaret.reset();
    // Checked after all four refusals: nothing was typed and the tap was not suspended in any of
    // them.
    EXPECT_TRUE(field.log.empty());
    EXPECT_TRUE(calls.empty());
}

TEST_F(ListContinuationTest, FieldsLongerThan4000CharactersAreNotRead) {
    // The mark is not counted: 3994 characters, a line feed and "- milk" make 4001, one too many.
    // The next text has 3993 in front and is exactly 4000, which is still read.
    field.show(std::string(4000 - 6, 'x') + "\n- milk|");
    EXPECT_FALSE(pressReturn());
    field.show(std::string(4000 - 7, 'x') + "\n- milk|");
    EXPECT_TRUE(pressReturn());
}

TEST_F(ListContinuationTest, FailedPostStopsAtOnceAndResumes) {
    // Once a key went out, the user's Return is not given back: that would
    // make a second line.
    field.show("- milk|");
    // The release and the key-down succeed and the second key-up fails, so the marker is not
    // typed. The tap is still resumed, or it would stay suspended.
    field.failAfter = 2;
    EXPECT_TRUE(pressReturn());
    EXPECT_EQ(field.log, (std::vector<std::string>{"up 36", "down 36"}));
    EXPECT_EQ(calls, (std::vector<std::string>{"suspend", "resume"}));

    field.show("- |");
    // The field counts posts over its whole life, so the count starts again here. The third
    // success is the second Delete going down, and its key-up is the failure.
    field.posts = 0;
    field.failAfter = 3;
    field.log.clear();
    EXPECT_TRUE(pressReturn());
    EXPECT_EQ(field.log, (std::vector<std::string>{"down 51", "up 51", "down 51"}));
}

// The tap lets go of the grabbed Return once it has the verdict: keys sent
// before would be delivered to our own grab.
TEST_F(ListContinuationTest, AnswerIsTypedAfterTheVerdictAndAReturnMeanwhilePasses) {
    field.show("- milk|");
    // Called directly because handle() would advance the clock and type the answer. Empty
    // callbacks are accepted.
    ASSERT_TRUE(manager.handleReturn(returnKey(), {}, {}));
    EXPECT_TRUE(field.log.empty()) << "nothing typed before the verdict";
    EXPECT_FALSE(manager.handleReturn(returnKey(), {}, {}));
    clock.advance(ListContinuationManager::answerDelay);
    EXPECT_EQ(field.shown(), "- milk\n- |");
    EXPECT_TRUE(pressReturn());
    EXPECT_EQ(field.shown(), "- milk\n\n|");
}

TEST_F(ListContinuationTest, ReturnArrivingWhileOneIsHandledPasses) {
    field.show("- milk|");
    std::optional<bool> nested;
    // Suspend calls back into the manager while the first Return is being handled. The optional
    // tells a refused Return from a callback that did not run at all.
    ASSERT_TRUE(manager.handleReturn(
        returnKey(), [&] { nested = manager.handleReturn(returnKey(), {}, {}); }, {}));
    clock.advance(ListContinuationManager::answerDelay);
    EXPECT_EQ(nested, false);
    field.show("- milk|");
    EXPECT_TRUE(pressReturn());
}

TEST_F(ListContinuationTest, TakenReturnRunsTheTakenHandlerOnly) {
    int taken = 0;
    // The handler belongs to Returns the manager answers itself; one that passes must leave the
    // count at 0.
    manager.setReturnTakenHandler([&] { ++taken; });
    field.show("plain|");
    pressReturn();
    EXPECT_EQ(taken, 0);
    field.show("- milk|");
    pressReturn();
    EXPECT_EQ(taken, 1);
}

// The tap lets a held Return through after 0.3 s; the hub must not answer
// it as well, or the line breaks twice.
TEST_F(ListContinuationTest, ReturnIsAnsweredFromOneSnapshotWithoutAskingTheApplication) {
    field.show("- mi|lk");
    ASSERT_TRUE(pressReturn());
    EXPECT_EQ(field.shown(), "- mi\n- |lk");
    EXPECT_EQ(field.snapshotReads, 1);
    EXPECT_EQ(field.freshReads, 0);
    EXPECT_EQ(field.rangeReads, 0);
    // The event is stamped with the current time, so none of the wait is used up and the snapshot
    // gets all of it.
    EXPECT_EQ(field.lastWait, ListContinuationManager::snapshotWait);
}

// Under load the element's text events can come after the key's effect is on
// the screen: the snapshot must have caught up with the key typed last.
TEST_F(ListContinuationTest, SnapshotMustHaveCaughtUpWithTheKeyTypedLast) {
    field.show("- milk|");
    EXPECT_TRUE(pressReturn());
    // No key has been noted yet, so the snapshot is asked for with 0 as its earliest time.
    EXPECT_EQ(field.lastChangedSince, 0);
    KeyEvent typed{.type = EventType::KeyDown, .keyCode = 40, .timestamp = 12.5};
    manager.noteKeyReachedApplication(typed);
    EXPECT_TRUE(pressReturn());
    EXPECT_EQ(field.lastChangedSince, 12.5);
}

// Its own keys go out with the tap suspended, unseen by the hub: the next
// Return's snapshot must have caught up with them too, or the item just
// continued, read before them, would be continued again instead of ended.
TEST_F(ListContinuationTest, SnapshotMustHaveCaughtUpWithTheAnswerTypedLast) {
    clock.advance(Seconds(5));
    KeyEvent typed{.type = EventType::KeyDown, .keyCode = 40, .timestamp = clock.monotonic().count()};
    manager.noteKeyReachedApplication(typed);
    field.show("- milk|");
    double answeredAt = -1;
    // Overwritten at each post, so it ends as the time of the last key of the answer.
    field.onPost = [&] { answeredAt = clock.monotonic().count(); };
    ASSERT_TRUE(pressReturn());
    // Removed before the second Return, whose own posts would otherwise move the time compared
    // below.
    field.onPost = {};
    ASSERT_EQ(field.shown(), "- milk\n- |");
    EXPECT_GT(answeredAt, typed.timestamp);
    EXPECT_TRUE(pressReturn());
    EXPECT_EQ(field.lastChangedSince, answeredAt);
    EXPECT_EQ(field.shown(), "- milk\n\n|");
}

TEST_F(ListContinuationTest, NothingIsPostedOnceTheVerdictHasExpired) {
    field.show("- milk|");
    // The snapshot caught up too late.
    field.onSnapshotRead = [&] { clock.advance(ListContinuationManager::answerWithin); };
    // The text was a list line and was read, but the read used up the time allowed for an answer.
    // The Return goes to the application, so nothing may be typed as well.
    EXPECT_FALSE(pressReturn());
    EXPECT_TRUE(field.log.empty());
    EXPECT_TRUE(calls.empty());

    // The Return waited for the main thread past the snapshot's time.
    field.onSnapshotRead = {};
    field.snapshotReads = 0;
    const double seen = clock.monotonic().count();
    // One millisecond more than the snapshot may take: with no time left the text is not read at
    // all, which the count of 0 below confirms.
    clock.advance(ListContinuationManager::snapshotWait + Seconds(0.001));
    EXPECT_FALSE(handle(returnKey(0, seen)));
    EXPECT_EQ(field.snapshotReads, 0);

    // Less waited, less left for the snapshot.
    clock.advance(Seconds(0.05));
    EXPECT_TRUE(handle(returnKey(0, clock.monotonic().count() - 0.05)));
    // The remaining wait comes from subtracting floating-point times, hence the tolerance.
    EXPECT_NEAR(field.lastWait.count(), ListContinuationManager::snapshotWait.count() - 0.05, 1e-9);
    EXPECT_EQ(field.shown(), "- milk\n- |");
}

// A reader of ranges over a text, counting its reads; "fails" answers none.
struct RangeSource {
    std::string text;
    bool fails = false;
    int reads = 0;
    ListContinuationManager::RangeReader reader() {
        // The reader points back to its source, which has to outlive it. A read is counted before
        // the range is checked, so refused and out-of-range reads count too.
        return [this](TextRange range) -> std::optional<std::string> {
            ++reads;
            auto chars = text::characters(text);
            if (fails || range.location < 0 || range.location + range.length > static_cast<int64_t>(chars.size()))
                return std::nullopt;
            std::string out;
            for (int64_t i = range.location; i < range.location + range.length; ++i) out += chars[i];
            return out;
        };
    }
};

TEST(ListContinuationSteps, CaretReportedWithoutLoneLineFeedsIsPlacedByTheElementsText) {
    // The element counts "ab\n- |cd" without its lone line feed: caret at 4,
    // and its ranges come from "ab- cd".
    RangeSource source{"ab- cd"};
    // In the full text the "c" behind the caret is at index 5. The element says 4 because it left
    // out the line feed at index 2.
    EXPECT_EQ(ListContinuationManager::reconcileCaret(text::characters("ab\n- cd"), 4, source.reader()), 5u);
}

TEST(ListContinuationSteps, ProbeStopsAfterThreeMissesAndPutsTheCaretAtTheEnd) {
    RangeSource source{"1. a\n- b", true};
    // With no range answered there is nothing to match, so the caret falls to the end: four
    // characters, the line feed and three more make 8.
    EXPECT_EQ(ListContinuationManager::reconcileCaret(text::characters("1. a\n- b"), 4, source.reader()), 8u);
    EXPECT_EQ(source.reads, 3);
}

TEST(ListContinuationSteps, ProbeReadsAtMostThirtyCharacters) {
    RangeSource source{"- " + std::string(100, 'x')};
    // A hundred equal characters offer nothing that marks one place. The probe gives up after 30
    // reads and the reported 2 stands.
    EXPECT_EQ(ListContinuationManager::reconcileCaret(text::characters(source.text), 2, source.reader()), 2u);
    EXPECT_EQ(source.reads, 30);
}

TEST(ListContinuationSteps, CaretInRepeatedItemsStaysWhereTheElementReportsIt) {
    RangeSource source{"- a\n- a\n- a\n- a"};
    // The text looks alike after each "a", at 3, 7, 11 and 15, so what surrounds the caret cannot
    // choose one. The reported place wins over the other matches.
    EXPECT_EQ(ListContinuationManager::reconcileCaret(text::characters(source.text), 3, source.reader()), 3u);
}

TEST(ListContinuationSteps, ProbeOfOneLoneLineFeedKeepsTheReportedLocation) {
    RangeSource source{"\n"};
    // A lone line feed also occurs at index 2 of the text, but it is too little to move the caret
    // there.
    EXPECT_EQ(ListContinuationManager::reconcileCaret(text::characters("ab\ncd"), 0, source.reader()), 0u);
}

TEST(ListContinuationSteps, OffsetIgnoringLoneNewlines) {
    // Turns a count that leaves out single line feeds into an index in the full text. In "a\nb"
    // two counted characters are "a" and "b", so the index is 3 with the line feed included.
    // Counts below 0 or past the end are held to the ends of the text.
    struct {
        int64_t units;
        const char* text;
        size_t expected;
    } cases[] = {
        {-1, "abc", 0}, {0, "abc", 0}, {2, "abc", 2}, {9, "abc", 3},
        {1, "a\nb", 1},   // just after a lone line feed: before it
        {2, "a\nb", 3},
        {2, "a\n\nb", 2}, // a doubled line feed counts
    };
    for (auto& c : cases)
        EXPECT_EQ(ListContinuationManager::offsetIgnoringLoneNewlines(c.units, text::characters(c.text)),
                  c.expected)
            << c.units << " " << c.text;
}

TEST(ListContinuationSteps, CurrentLineAndCaretColumn) {
    auto text = text::characters("one\n- two\nthree");
    auto line = ListContinuationManager::currentLine(text, 7);
    EXPECT_EQ(line.text, "- two");
    // The line starts at index 4, after the first line feed, so offset 7 is column 3.
    EXPECT_EQ(line.caretColumn, 3u);
    EXPECT_EQ(ListContinuationManager::currentLine(text, 0).text, "one");
    EXPECT_EQ(ListContinuationManager::currentLine(text, 4).text, "- two");
    // An offset past the end gives an empty line instead of the last one, so no marker is found
    // there.
    EXPECT_EQ(ListContinuationManager::currentLine(text, 99).text, "");
}

TEST(ListContinuationSteps, NextListPrefixCountsCharacters) {
    using P = ListContinuationManager::ListPrefix;
    // The fields are the marker's length in characters, the prefix for the next line and whether
    // the item is empty. Three spaces, "12", the dot and a space make 7.
    EXPECT_EQ(ListContinuationManager::nextListPrefix("   12. "), (P{7, "   13. ", true}));
    EXPECT_EQ(ListContinuationManager::nextListPrefix("\t\t- x"), (P{4, "\t\t- ", false}));
    EXPECT_EQ(ListContinuationManager::nextListPrefix("- "), (P{2, "- ", true}));
    // The no-break space counts as one character although UTF-8 needs two bytes for it, and the
    // next prefix has a plain space in its place.
    EXPECT_EQ(ListContinuationManager::nextListPrefix("1.\u00a0x"), (P{3, "2. ", false}));
    EXPECT_FALSE(ListContinuationManager::nextListPrefix("\u0663. x")); // a non-ASCII digit
    EXPECT_FALSE(ListContinuationManager::nextListPrefix(""));
}

} // namespace
} // namespace vextil

// Through the keyboard hub on the fake platform.
namespace vextil {
namespace {

class ListsThroughTheHub : public ::testing::Test {
protected:
    explicit ListsThroughTheHub(TapCapabilities caps = fakes::FakeKeyboardTap::filtering()) : p(caps) {
        p.defaults.set(SettingsKeys::listContinuationEnabled, SettingValue(true));
        // A taken Return begins a new line, so the word before it must no longer count as the one
        // being typed.
        lists.setReturnTakenHandler([this] { p.hub->tokenTracker().reset(); });
        dispatcher = std::make_unique<HotkeyDispatcher>(HotkeyDispatcher::Collaborators{
            .host = *p.hub, .defaults = p.defaults, .notifications = p.center, .poster = p.poster,
            .pasteboard = clipboard, .accessibility = p.accessibility, .workspace = p.workspace,
            .scheduler = p.scheduler, .clock = p.scheduler, .tokenTracker = &p.hub->tokenTracker(),
            .lists = &lists, .ownApplicationActive = [this] { return ownWindowActive; }});
        // The intercepted keys depend on settings and focus; when the dispatcher reports a change,
        // the hub has to take the new set to the tap.
        dispatcher->setHotkeysChangedHandler([this] { p.hub->refreshInterceptedKeys(); });
        p.hub->setHotkeyDispatch(dispatcher.get());
    }
    // The dispatcher is declared last and so destroyed before the platform. Detaching it first
    // keeps the hub from holding a pointer to a dead object.
    ~ListsThroughTheHub() override { p.hub->setHotkeyDispatch(nullptr); }
    // The element's text as the accessibility layer reports it.
    void pressReturn() {
        FocusedElement element{.role = "AXTextArea", .isValueSettable = true};
        element.value = p.field.text();
        element.selectedRange = TextRange{static_cast<int64_t>(p.field.caret()), 0};
        // Stamped with the current time, the text counts as caught up with the keys typed before;
        // an older stamp would let the Return pass.
        element.textChangedAt = p.scheduler.monotonic().count();
        p.accessibility.update(element);
        p.desktop->press(ListContinuationManager::returnKeyCode);
        // The answer is typed from the scheduler after the press, so the text can be compared only
        // once this has run.
        p.settle();
    }
    const FocusedElement editableText{.role = "AXTextArea", .isValueSettable = true};
    testing::FakePlatform p;
    ListContinuationManager lists{p.accessibility, p.poster, p.scheduler, p.scheduler,
                                  [this] { return p.permissions.hasPermissions(); }};
    fakes::FakeClipboard clipboard{&p.scheduler};
    bool ownWindowActive = false;
    std::unique_ptr<HotkeyDispatcher> dispatcher;
};

TEST_F(ListsThroughTheHub, BulletsContinueNumbersCountOnAndAnEmptyItemEndsTheList) {
    p.desktop->type("- milk");
    pressReturn();
    EXPECT_EQ(p.field.text(), "- milk\n- ");
    p.desktop->type("eggs");
    pressReturn();
    // This second Return meets the empty item "- ": the marker goes and a line feed comes, which
    // leaves two line feeds after "eggs".
    pressReturn();
    EXPECT_EQ(p.field.text(), "- milk\n- eggs\n\n");

    p.field.clear();
    p.desktop->type("9. tea");
    pressReturn();
    EXPECT_EQ(p.field.text(), "9. tea\n10. ");
    EXPECT_EQ(p.desktop->deletedMarkedEvents(), 0);
    EXPECT_TRUE(p.tap.isEnabled()) << "resumed after the posted keys";
}

// The element's events have not told of the word typed last: its old text is
// no ground to erase a marker or to continue.
TEST_F(ListsThroughTheHub, ReturnPassesWhileTheTextReadLagsBehindTheKeys) {
    p.desktop->type("- ");
    FocusedElement element = editableText;
    element.value = p.field.text();
    element.selectedRange = TextRange{static_cast<int64_t>(p.field.caret()), 0};
    element.textChangedAt = p.scheduler.monotonic().count();
    p.accessibility.update(element);
    p.desktop->type("milk");
    // Pressed directly, because the fixture's helper would refresh the element first. What is
    // stored still says "- " and is older than "milk".
    p.desktop->press(ListContinuationManager::returnKeyCode);
    p.settle();
    EXPECT_EQ(p.field.text(), "- milk\n") << "not erased as the empty item it was";
}

TEST_F(ListsThroughTheHub, TakenReturnForgetsTheTypedWord) {
    p.desktop->type("- milk");
    // The marker is not part of the typed word.
    EXPECT_EQ(p.hub->tokenTracker().tokenText(), "milk");
    pressReturn();
    EXPECT_EQ(p.hub->tokenTracker().tokenText(), "");
}

TEST_F(ListsThroughTheHub, ReturnIsInterceptedOnlyWhileListsContinue) {
    p.accessibility.focus(editableText);
    auto chords = dispatcher->interceptedChords();
    EXPECT_NE(std::find(chords.begin(), chords.end(), KeyChord{36, 0}), chords.end());
    EXPECT_NE(std::find(chords.begin(), chords.end(), KeyChord{36, EventFlags::Shift}), chords.end());
    p.defaults.set(SettingsKeys::listContinuationEnabled, SettingValue(false));
    // Asked for again from the same dispatcher: switching the setting off has to take effect
    // without building a new one.
    chords = dispatcher->interceptedChords();
    EXPECT_EQ(std::find(chords.begin(), chords.end(), KeyChord{36, 0}), chords.end());
}

// A grabbed Return takes the focus from the application for a moment (GTK
// closes its completion pop-ups): only editable text, where a list can go on,
// pays that.
TEST_F(ListsThroughTheHub, ReturnIsGrabbedOnlyWhileTheFocusIsInEditableText) {
    struct Case {
        const char* what;
        FocusedElement element;
        bool grabbed;
    };
    // The password field is settable too, yet must not be grabbed. Editable text comes first and
    // last, so the grab has to return after it was released.
    const Case cases[] = {
        {"editable text", editableText, true},
        {"a read-only text view", {.role = "AXTextArea"}, false},
        {"a button", {.role = "AXButton"}, false},
        {"a password field", {.role = "AXSecureTextField", .isSecure = true, .isValueSettable = true}, false},
        {"editable text again", editableText, true},
    };
    for (const auto& c : cases) {
        p.accessibility.focus(c.element);
        // The grabs follow a focus change through scheduled work, so they can be checked only
        // after it has run.
        p.scheduler.runUntilIdle();
        EXPECT_EQ(p.tap.isIntercepted(36, 0), c.grabbed) << c.what;
        EXPECT_EQ(p.tap.isIntercepted(36, EventFlags::Shift), c.grabbed) << c.what;
    }
    p.accessibility.clearFocus();
    p.scheduler.runUntilIdle();
    EXPECT_FALSE(p.tap.isIntercepted(36, 0)) << "nothing focused";
}

TEST_F(ListsThroughTheHub, ReturnPassesWhileOurOwnWindowIsActive) {
    // The dispatcher asks through a function that reads this flag, so setting it after
    // construction is enough.
    ownWindowActive = true;
    p.desktop->type("- milk");
    pressReturn();
    EXPECT_EQ(p.field.text(), "- milk\n");
}

TEST_F(ListsThroughTheHub, ReturnPassesWhenSwitchedOffOrOutsideAList) {
    p.desktop->type("plain");
    pressReturn();
    EXPECT_EQ(p.field.text(), "plain\n");

    p.defaults.set(SettingsKeys::listContinuationEnabled, SettingValue(false));
    p.field.clear();
    // The first test continues this very line, so here the setting alone makes the difference.
    p.desktop->type("- milk");
    pressReturn();
    EXPECT_EQ(p.field.text(), "- milk\n");
}

// Where only grabbed keys can be withheld (X11), a Return that was not
// grabbed has reached the application: it is not answered again.
class ListsOnAnObservingTap : public ListsThroughTheHub {
protected:
    // The same wiring on a tap that can withhold just the keys it has grabbed.
    ListsOnAnObservingTap() : ListsThroughTheHub(fakes::FakeKeyboardTap::observing()) {}
};

TEST_F(ListsOnAnObservingTap, ReturnOutsideEditableTextReachesTheApplicationOnce) {
    p.desktop->type("- milk");
    // Announced as read-only: Return is not grabbed; the element turns
    // editable before the tap learns of it.
    p.accessibility.focus(FocusedElement{.role = "AXTextArea"});
    p.scheduler.runUntilIdle();
    FocusedElement element = editableText;
    element.value = p.field.text();
    element.selectedRange = TextRange{static_cast<int64_t>(p.field.caret()), 0};
    p.accessibility.update(element);
    p.desktop->press(ListContinuationManager::returnKeyCode);
    p.settle();
    // An answer on top of the delivered Return would show here as a second line break and a
    // marker.
    EXPECT_EQ(p.field.text(), "- milk\n");
}

TEST_F(ListsOnAnObservingTap, GrabbedReturnInEditableTextContinuesTheList) {
    p.accessibility.focus(editableText);
    // Lets the grab take hold before the press; without it this tap could not keep the Return from
    // the application.
    p.scheduler.runUntilIdle();
    p.desktop->type("- milk");
    pressReturn();
    EXPECT_EQ(p.field.text(), "- milk\n- ");
}

} // namespace
} // namespace vextil
