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
        auto chars = text::characters(withCaret);
        text_.clear();
        caret_ = 0;
        for (auto& c : chars) {
            if (c == "|") caret_ = static_cast<int64_t>(text_.size());
            else text_.push_back(c);
        }
    }
    std::string shown() const {
        std::string out;
        for (size_t i = 0; i <= text_.size(); ++i) {
            if (static_cast<int64_t>(i) == caret_) out += "|";
            if (i < text_.size()) out += text_[i];
        }
        return out;
    }

    // Accessibility
    bool isTrusted(bool) override { return true; }
    std::optional<FocusedElement> focusedElement(Seconds) override {
        if (!hasFocus) return std::nullopt;
        FocusedElement e;
        e.role = "AXTextArea";
        e.isSecure = secure;
        std::string value;
        for (auto& c : text_) value += c;
        e.value = value;
        e.characterCount = static_cast<int64_t>(text_.size());
        e.selectedRange = TextRange{reportedCaret.value_or(caret_), 0};
        return e;
    }
    std::optional<std::string> stringForRange(TextRange range, Seconds) override {
        ++rangeReads;
        if (failRangeReads) return std::nullopt;
        Characters source = rangeSource ? text::characters(*rangeSource) : text_;
        if (range.location < 0 || range.location + range.length > static_cast<int64_t>(source.size()))
            return std::nullopt;
        std::string out;
        for (int64_t i = range.location; i < range.location + range.length; ++i) out += source[i];
        return out;
    }
    std::optional<FocusedElement> cachedFocusedElement() const override { return std::nullopt; }
    bool cachedIsSecure() const override { return secure; }
    uint64_t focusGeneration() const override { return 1; }
    NotificationCenter& notifications() override { return center_; }

    // EventPoster
    bool postKey(int64_t keyCode, bool down, uint64_t flags, bool marked) override {
        if (failAfter && posts >= *failAfter) return false;
        ++posts;
        log.push_back((down ? "down " : "up ") + std::to_string(keyCode) +
                      (flags ? " flags " + std::to_string(flags) : ""));
        if (onPost) onPost();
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
    bool failRangeReads = false;
    std::optional<int64_t> reportedCaret;     // a caret the element reports off
    std::optional<std::string> rangeSource;   // what the element answers for ranges
    std::optional<int> failAfter;             // posts that succeed before failures
    std::function<void()> onPost;
    int posts = 0;
    int rangeReads = 0;
    std::vector<std::string> log;

private:
    void insert(const std::string& t) {
        for (auto& c : text::characters(t)) text_.insert(text_.begin() + caret_++, c);
    }
    Characters text_;
    int64_t caret_ = 0;
    NotificationCenter center_;
};

KeyEvent returnKey(uint64_t flags = 0) {
    KeyEvent e;
    e.type = EventType::KeyDown;
    e.keyCode = ListContinuationManager::returnKeyCode;
    e.flags = flags;
    e.characters = "\r";
    return e;
}

class ListContinuationTest : public ::testing::Test {
protected:
    bool pressReturn(uint64_t flags = 0) {
        return manager.handleReturn(returnKey(flags), [&] { calls.push_back("suspend"); },
                                    [&] { calls.push_back("resume"); });
    }
    ListTextField field;
    bool permitted = true;
    ListContinuationManager manager{field, field, [this] { return permitted; }};
    std::vector<std::string> calls;
};

struct Case {
    const char* before;
    const char* after;  // what the field shows once the Return went through
    bool taken;
};

// A Return that passes is applied as the application would: a line feed.
TEST_F(ListContinuationTest, ReturnContinuesEndsOrPassesByTheCaretLine) {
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
    field.onPost = [&] { calls.push_back("post"); };
    ASSERT_TRUE(pressReturn());
    EXPECT_EQ(field.log, (std::vector<std::string>{"down 36", "up 36", "text - "}));
    EXPECT_EQ(calls.front(), "suspend");
    EXPECT_EQ(calls.back(), "resume");

    field.log.clear();
    field.show("- |");
    ASSERT_TRUE(pressReturn());
    EXPECT_EQ(field.log,
              (std::vector<std::string>{"down 51", "up 51", "down 51", "up 51", "down 36", "up 36"}));
}

TEST_F(ListContinuationTest, ShiftReturnContinuesWithShiftOtherModifiersPass) {
    field.show("- milk|");
    ASSERT_TRUE(pressReturn(EventFlags::Shift | EventFlags::CapsLock));
    EXPECT_EQ(field.log.front(), "down 36 flags " + std::to_string(EventFlags::Shift));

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

    field.reportedCaret = -1;
    EXPECT_FALSE(pressReturn());
    field.reportedCaret.reset();
    EXPECT_TRUE(field.log.empty());
    EXPECT_TRUE(calls.empty());
}

TEST_F(ListContinuationTest, FieldsLongerThan4000CharactersAreNotRead) {
    field.show(std::string(4000 - 6, 'x') + "\n- milk|");
    EXPECT_FALSE(pressReturn());
    field.show(std::string(4000 - 7, 'x') + "\n- milk|");
    EXPECT_TRUE(pressReturn());
}

TEST_F(ListContinuationTest, FailedPostAnswersWhetherAnyKeyWentOut) {
    field.show("- milk|");
    field.failAfter = 0;
    EXPECT_FALSE(pressReturn());
    EXPECT_EQ(calls, (std::vector<std::string>{"suspend", "resume"}));

    // The Return reached the application: delivering the user's too would
    // make a second line.
    calls.clear();
    field.posts = 0;
    field.failAfter = 1;
    EXPECT_TRUE(pressReturn());
    EXPECT_EQ(calls.back(), "resume");

    field.show("- |");
    field.posts = 0;
    field.failAfter = 3;
    EXPECT_TRUE(pressReturn());
}

TEST_F(ListContinuationTest, ReturnArrivingWhileOneIsHandledPasses) {
    field.show("- milk|");
    std::optional<bool> nested;
    ASSERT_TRUE(manager.handleReturn(
        returnKey(), [&] { nested = manager.handleReturn(returnKey(), {}, {}); }, {}));
    EXPECT_EQ(nested, false);
    field.show("- milk|");
    EXPECT_TRUE(pressReturn());
}

TEST_F(ListContinuationTest, TakenReturnRunsTheTakenHandlerOnly) {
    int taken = 0;
    manager.setReturnTakenHandler([&] { ++taken; });
    field.show("plain|");
    pressReturn();
    EXPECT_EQ(taken, 0);
    field.show("- milk|");
    pressReturn();
    EXPECT_EQ(taken, 1);
}

TEST_F(ListContinuationTest, CaretReportedWithoutLoneLineFeedsIsPlacedByTheElementsText) {
    // The element counts "ab\n- c|d" without its lone line feed: caret at 4,
    // and its ranges come from "ab- cd".
    field.show("ab\n- c|d");
    field.reportedCaret = 4;
    field.rangeSource = "ab- cd";
    ASSERT_TRUE(pressReturn());
    EXPECT_EQ(field.shown(), "ab\n- c\n- |d");
}

TEST_F(ListContinuationTest, ProbeStopsAfterThreeMissesAndPutsTheCaretAtTheEnd) {
    // Taken to stand at the end, in the bullet line; the fake types at its
    // real caret, in the numbered line.
    field.show("1. a|\n- b");
    field.failRangeReads = true;
    ASSERT_TRUE(pressReturn());
    EXPECT_EQ(field.rangeReads, 3);
    EXPECT_EQ(field.shown(), "1. a\n- |\n- b");
}

TEST_F(ListContinuationTest, ProbeReadsAtMostThirtyCharacters) {
    field.show("- |" + std::string(100, 'x'));
    Characters text = text::characters("- " + std::string(100, 'x'));
    EXPECT_EQ(manager.reconcileCaret(text, 2), 2u);
    EXPECT_EQ(field.rangeReads, 30);
}

TEST_F(ListContinuationTest, CaretInRepeatedItemsStaysWhereTheElementReportsIt) {
    field.show("- a|\n- a\n- a\n- a");
    EXPECT_EQ(manager.reconcileCaret(text::characters("- a\n- a\n- a\n- a"), 3), 3u);
}

TEST_F(ListContinuationTest, ProbeOfOneLoneLineFeedKeepsTheReportedLocation) {
    field.show("ab\ncd");
    field.rangeSource = "\n";
    EXPECT_EQ(manager.reconcileCaret(text::characters("ab\ncd"), 0), 0u);
}

TEST(ListContinuationSteps, OffsetIgnoringLoneNewlines) {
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
    EXPECT_EQ(line.caretColumn, 3u);
    EXPECT_EQ(ListContinuationManager::currentLine(text, 0).text, "one");
    EXPECT_EQ(ListContinuationManager::currentLine(text, 4).text, "- two");
    EXPECT_EQ(ListContinuationManager::currentLine(text, 99).text, "");
}

TEST(ListContinuationSteps, NextListPrefixCountsCharacters) {
    using P = ListContinuationManager::ListPrefix;
    EXPECT_EQ(ListContinuationManager::nextListPrefix("   12. "), (P{7, "   13. ", true}));
    EXPECT_EQ(ListContinuationManager::nextListPrefix("\t\t- x"), (P{4, "\t\t- ", false}));
    EXPECT_EQ(ListContinuationManager::nextListPrefix("- "), (P{2, "- ", true}));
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
    ListsThroughTheHub() {
        p.defaults.set(SettingsKeys::listContinuationEnabled, SettingValue(true));
        lists.setReturnTakenHandler([this] { p.hub->tokenTracker().reset(); });
        dispatcher = std::make_unique<HotkeyDispatcher>(HotkeyDispatcher::Collaborators{
            .host = *p.hub, .defaults = p.defaults, .notifications = p.center, .poster = p.poster,
            .pasteboard = clipboard, .accessibility = p.accessibility, .workspace = p.workspace,
            .scheduler = p.scheduler, .clock = p.scheduler, .tokenTracker = &p.hub->tokenTracker(),
            .lists = &lists, .ownApplicationActive = [this] { return ownWindowActive; }});
        dispatcher->setHotkeysChangedHandler([this] { p.hub->refreshInterceptedKeys(); });
        p.hub->setHotkeyDispatch(dispatcher.get());
    }
    ~ListsThroughTheHub() override { p.hub->setHotkeyDispatch(nullptr); }
    // The element's text as the accessibility layer reports it.
    void pressReturn() {
        FocusedElement element{.role = "AXTextArea"};
        element.value = p.field.text();
        element.selectedRange = TextRange{static_cast<int64_t>(p.field.caret()), 0};
        p.accessibility.update(element);
        p.desktop->press(ListContinuationManager::returnKeyCode);
        p.settle();
    }
    testing::FakePlatform p;
    ListContinuationManager lists{p.accessibility, p.poster, [this] { return p.permissions.hasPermissions(); }};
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
    pressReturn();
    EXPECT_EQ(p.field.text(), "- milk\n- eggs\n\n");

    p.field.clear();
    p.desktop->type("9. tea");
    pressReturn();
    EXPECT_EQ(p.field.text(), "9. tea\n10. ");
    EXPECT_EQ(p.desktop->deletedMarkedEvents(), 0);
    EXPECT_TRUE(p.tap.isEnabled()) << "resumed after the posted keys";
}

TEST_F(ListsThroughTheHub, TakenReturnForgetsTheTypedWord) {
    p.desktop->type("- milk");
    EXPECT_EQ(p.hub->tokenTracker().tokenText(), "milk");
    pressReturn();
    EXPECT_EQ(p.hub->tokenTracker().tokenText(), "");
}

TEST_F(ListsThroughTheHub, ReturnIsInterceptedOnlyWhileListsContinue) {
    auto chords = dispatcher->interceptedChords();
    EXPECT_NE(std::find(chords.begin(), chords.end(), KeyChord{36, 0}), chords.end());
    EXPECT_NE(std::find(chords.begin(), chords.end(), KeyChord{36, EventFlags::Shift}), chords.end());
    p.defaults.set(SettingsKeys::listContinuationEnabled, SettingValue(false));
    chords = dispatcher->interceptedChords();
    EXPECT_EQ(std::find(chords.begin(), chords.end(), KeyChord{36, 0}), chords.end());
}

TEST_F(ListsThroughTheHub, ReturnPassesWhileOurOwnWindowIsActive) {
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
    p.desktop->type("- milk");
    pressReturn();
    EXPECT_EQ(p.field.text(), "- milk\n");
}

} // namespace
} // namespace vextil
