// What the hub holds back while an action or a replacement types, on a tap
// that holds the user's keys only once the platform's hold took effect.
#include "HubFixture.h"

namespace vextil::testing {
namespace {

constexpr int64_t spaceKey = 49, keyB = 11;

KeyEvent userKey(EventType type, int64_t keyCode, std::string characters, bool reachedApplication) {
    KeyEvent e;
    e.type = type;
    e.keyCode = keyCode;
    e.characters = std::move(characters);
    e.reachedApplication = reachedApplication;
    return e;
}

TEST(HubHeldKeys, KeysThatReachedTheApplicationPassAndAreNeverPostedAgain) {
    FakePlatform p(fakes::FakeKeyboardTap::observing());
    p.hub->beginProcessing();
    // The trigger's release came before the hold; the next key after it.
    auto early = userKey(EventType::KeyUp, spaceKey, " ", true);
    auto held = userKey(EventType::KeyDown, keyB, "b", false);
    EXPECT_EQ(p.tap.deliver(early), TapVerdict::Pass);
    EXPECT_EQ(p.tap.deliver(held), TapVerdict::Delete);
    EXPECT_EQ(p.hub->heldEventCount(), 1u);

    p.hub->endProcessing();
    auto reposted = p.poster.reposted();
    ASSERT_EQ(reposted.size(), 1u);
    EXPECT_EQ(reposted[0].keyCode, keyB);
    EXPECT_EQ(reposted[0].type, EventType::KeyDown);
}

TEST(HubHeldKeys, AKeyDownThatReachedTheApplicationEndsTheTrackedWord) {
    FakePlatform p(fakes::FakeKeyboardTap::observing());
    p.desktop->typeKeys("ghbd");
    p.settle();
    ASSERT_FALSE(p.hub->tokenTracker().tokenText().empty());
    const size_t repostedBefore = p.poster.reposted().size();
    p.hub->beginProcessing();
    auto early = userKey(EventType::KeyDown, keyB, "b", true);
    EXPECT_EQ(p.tap.deliver(early), TapVerdict::Pass);
    EXPECT_EQ(p.hub->tokenTracker().tokenText(), "") << "the word no longer is what stands there";
    p.hub->endProcessing();
    EXPECT_EQ(p.poster.reposted().size(), repostedBefore);
}

} // namespace
} // namespace vextil::testing
