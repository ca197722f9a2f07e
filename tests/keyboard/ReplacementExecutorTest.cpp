/*
 * Drives the executor that replaces text by posting key events: erasing keys first, then the new
 * text, then the caret keys, with the outcome given to a callback. The fake poster records the
 * events, and the pauses between steps pass when a test moves the manual scheduler. One executor
 * handles one replacement at a time.
 */
#include "keyboard/ReplacementExecutor.h"

#include <gtest/gtest.h>

#include "fakes/FakeEventPoster.h"
#include "fakes/ManualScheduler.h"

namespace vextil {
namespace {

class ReplacementExecutorTest : public ::testing::Test {
protected:
    // Counts key-down events by default, so a down and up pair counts once.
    int count(int64_t keyCode, EventType type = EventType::KeyDown) const {
        int n = 0;
        for (auto& e : poster.posted()) n += e.keyCode == keyCode && e.type == type;
        return n;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (auto& e : poster.posted())
            if (!e.characters.empty()) out.push_back(e.characters);
        return out;
    }

    fakes::ManualScheduler scheduler;
    fakes::FakeEventPoster poster;
    ReplacementExecutor executor{poster, scheduler};
};

TEST_F(ReplacementExecutorTest, RefusesNothingToDeleteEmptyTextAndABusyExecutor) {
    std::vector<bool> results;
    auto record = [&](bool ok) { results.push_back(ok); };
    executor.execute(0, "x", 0, record);
    executor.execute(-1, "x", 0, record);
    executor.execute(1, "", 0, record);
    // Makes the executor busy, so the next call is refused although its arguments are valid.
    executor.setExecuting();
    executor.execute(1, "x", 0, record);
    // Compared before the scheduler runs: a refusal is reported within the call itself.
    EXPECT_EQ(results, (std::vector<bool>{false, false, false, false}));
    scheduler.runAll();
    EXPECT_TRUE(poster.posted().empty());
}

TEST_F(ReplacementExecutorTest, ErasesWithPausesTypesAndMovesTheCaretMarked) {
    std::optional<bool> result;
    poster.modifierFlags = EventFlags::CapsLock | EventFlags::Shift;
    executor.execute(3, "()", 2, [&](bool ok) { result = ok; });
    EXPECT_TRUE(executor.isExecuting());
    // Three pairs a millisecond apart fit into 2.5 ms, and the text must still be waiting.
    scheduler.advance(Seconds(0.0025));
    EXPECT_EQ(count(51), 3);  // one pair per millisecond
    EXPECT_TRUE(texts().empty());
    scheduler.advance(Seconds(0.01));
    EXPECT_EQ(texts(), std::vector<std::string>{"()"});
    EXPECT_EQ(count(123), 0);  // the caret waits 50 ms
    scheduler.advance(Seconds(0.06));
    EXPECT_EQ(count(123), 2);
    EXPECT_EQ(count(123, EventType::KeyUp), 2);
    EXPECT_EQ(result, true);
    EXPECT_FALSE(executor.isExecuting());
    for (auto& e : poster.posted()) {
        EXPECT_TRUE(e.isMarked());
        EXPECT_EQ(e.flags, EventFlags::CapsLock);  // the user's Shift does not apply
    }
}

TEST_F(ReplacementExecutorTest, LongTextIsTypedOneCharacterAtATime) {
    // 100 characters still go out as one event; 101 become 101 events.
    executor.execute(1, std::string(100, 'a'), 0, {});
    scheduler.runAll();
    EXPECT_EQ(texts().size(), 1u);
    poster.clear();
    executor.execute(1, std::string(101, 'a'), 0, {});
    scheduler.runAll();
    EXPECT_EQ(texts().size(), 101u);
}

TEST_F(ReplacementExecutorTest, FailedEraseStopsBeforeTyping) {
    // A pair is two posts, so down, up and down succeed and the fourth post fails.
    poster.failAfterKeyPosts(3);  // the second Backspace pair cannot be completed
    std::optional<bool> result;
    executor.execute(4, "new", 0, [&](bool ok) { result = ok; });
    scheduler.runAll();
    EXPECT_EQ(result, false);
    EXPECT_TRUE(texts().empty());
    // A failure also ends the busy state, so the executor is not left blocked.
    EXPECT_FALSE(executor.isExecuting());
}

} // namespace
} // namespace vextil
