// A replacement on a tap whose hold takes effect a moment after the hub asks
// for it (a keyboard grab): nothing is typed before the hold is in effect,
// keys that reached the application meanwhile are erased and typed again
// after the replacement, and anything else calls the replacement off.
#include "HubFixture.h"

namespace vextil::testing {
namespace {

using fakes::FakeKeyboardTap;

constexpr int64_t keyZ = 6, deleteKey = 51, returnKey = 36, leftArrow = 123, spaceKey = 49;

class HubLateHold : public ::testing::Test {
protected:
    HubLateHold() { p.tap.confirmHoldsThrough(nullptr); }  // the test says when

    // "yf" in the English layout is "на": the Space replaces it.
    void typeTrigger() {
        p.desktop->typeKeys("yf");
        p.desktop->press(spaceKey);
        ASSERT_TRUE(p.hub->isProcessing());
        ASSERT_TRUE(p.tap.isHoldPending());
    }
    size_t reposted() const { return p.poster.reposted().size(); }

    FakePlatform p{FakeKeyboardTap::grabbing()};
};

TEST_F(HubLateHold, NothingIsTypedBeforeTheHoldIsInEffect) {
    typeTrigger();
    p.scheduler.runUntilIdle();
    EXPECT_TRUE(p.poster.posted().empty());
    p.tap.confirmHold();
    p.settle();
    EXPECT_EQ(p.field.text(), "на ");
    EXPECT_TRUE(p.russianActive());
    EXPECT_FALSE(p.hub->isProcessing());
}

TEST_F(HubLateHold, KeysThatWentOnBeforeTheHoldAreTypedAgainAfterTheReplacementInItsLayout) {
    typeTrigger();
    p.desktop->typeKeys("rfr", Seconds(0));
    EXPECT_EQ(p.field.text(), "yf rfr");
    EXPECT_EQ(p.hub->heldEventCount(), 0u);
    p.tap.confirmHold();
    p.settle();
    EXPECT_EQ(p.field.text(), "на как");
    EXPECT_EQ(reposted(), 0u) << "a key the application has must not come twice";
    EXPECT_EQ(p.hub->tokenTracker().tokenText(), "как");
}

TEST_F(HubLateHold, AWordThatWentOnBeforeTheHoldIsJudgedAsIfTypedAfterTheReplacement) {
    // A stall: a whole word, typed for the layout the replacement selects,
    // reached the application before the hold. Typed again in that layout it
    // reads "руддщ", English typed in the Russian layout, and is corrected in
    // turn; the letters after its Space belong to that next replacement.
    typeTrigger();
    p.desktop->typeKeys("hello wo", Seconds(0));
    p.tap.confirmHold();
    p.settle();
    ASSERT_TRUE(p.tap.isHoldPending()) << p.field.text();
    p.tap.confirmHold();
    p.settle();
    EXPECT_EQ(p.field.text(), "на hello wo");
    EXPECT_FALSE(p.russianActive());
    EXPECT_EQ(reposted(), 0u) << "a key the application has must not come twice";
    EXPECT_EQ(p.hub->tokenTracker().tokenText(), "wo");
}

TEST_F(HubLateHold, KeysBeforeTheHoldComeBeforeTheKeysItHeld) {
    typeTrigger();
    p.desktop->typeKeys("r", Seconds(0));
    p.tap.confirmHold();
    p.desktop->typeKeys("fr ", Seconds(0));
    EXPECT_EQ(p.hub->heldEventCount(), 6u);
    p.settle();
    EXPECT_EQ(p.field.text(), "на как ");
    EXPECT_EQ(reposted(), 6u);
}

TEST_F(HubLateHold, AKeyOtherThanTextBeforeTheHoldCallsTheReplacementOff) {
    struct Case {
        const char* name;
        int64_t keyCode;
        uint64_t modifiers;
    } cases[] = {
        {"Backspace", deleteKey, 0},
        {"Return", returnKey, 0},
        {"Left arrow", leftArrow, 0},
        {"Control+Z", keyZ, EventFlags::Control},
    };
    for (const auto& c : cases) {
        FakePlatform q{FakeKeyboardTap::grabbing()};
        q.tap.confirmHoldsThrough(nullptr);
        q.desktop->typeKeys("yf");
        q.desktop->press(spaceKey);
        ASSERT_TRUE(q.tap.isHoldPending()) << c.name;
        q.desktop->press(c.keyCode, c.modifiers);
        const std::string before = q.field.text();
        q.tap.confirmHold();
        q.settle();
        EXPECT_EQ(q.field.text(), before) << c.name;
        EXPECT_FALSE(q.russianActive()) << c.name;
        EXPECT_FALSE(q.hub->isProcessing()) << c.name;
        EXPECT_FALSE(q.tap.isHoldingUserKeys()) << c.name;
        EXPECT_TRUE(q.poster.posted().empty()) << c.name;
    }
}

TEST_F(HubLateHold, AClickBeforeTheHoldCallsTheReplacementOff) {
    typeTrigger();
    p.desktop->click();
    p.tap.confirmHold();
    p.settle();
    EXPECT_EQ(p.field.text(), "yf ");
    EXPECT_FALSE(p.russianActive());
    EXPECT_TRUE(p.poster.posted().empty());
}

TEST_F(HubLateHold, AHoldThatNeverTakesEffectEndsTheEpisodeWithoutTyping) {
    typeTrigger();
    p.scheduler.advance(Seconds(HotkeyManager::processingTimeLimit + 0.1));
    EXPECT_FALSE(p.hub->isProcessing());
    EXPECT_FALSE(p.hub->autoReplacer().plannedExecution.has_value());
    p.tap.confirmHold();  // too late: nothing waits for it
    p.settle();
    EXPECT_EQ(p.field.text(), "yf ");
    EXPECT_TRUE(p.poster.posted().empty());
    p.desktop->typeKeys("ok");
    EXPECT_EQ(p.field.text(), "yf ok");
}

TEST_F(HubLateHold, HeldKeysThatTriggerAgainOnTheirReturnAreNotPostedTwice) {
    // The held keys come back through the tap from a keyboard no hold covers,
    // already delivered: "руддщ" replaced at its third letter must not hold
    // back and post again the letters behind it.
    typeTrigger();
    p.tap.confirmHold();
    p.desktop->typeKeys("hello ", Seconds(0));  // held, then posted in Russian
    p.tap.confirmHoldsThrough(&p.scheduler);
    p.settle();
    EXPECT_EQ(p.field.text(), "на hello ");
    EXPECT_FALSE(p.russianActive());
    EXPECT_FALSE(p.hub->isProcessing());
}

TEST_F(HubLateHold, AKeyHeldThroughTheReplacementIsTrackedBeforeTheKeysTypedAfterIt) {
    // The application has the held "g" before the keys typed after the hold;
    // the tap's copy of it comes after them.
    p.desktop->setTapEchoDelay(Seconds(0.005));
    typeTrigger();
    p.tap.confirmHold();
    p.desktop->typeKeys("g", Seconds(0));
    while (p.hub->isProcessing()) p.scheduler.advance(Seconds(0.0005));
    p.desktop->typeKeys("hbdtn", Seconds(0));
    p.settle();
    EXPECT_EQ(p.field.text(), "на привет");
    EXPECT_EQ(p.hub->tokenTracker().tokenText(), "привет");
}

} // namespace
} // namespace vextil::testing
