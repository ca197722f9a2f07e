/*
 * Checks input source selection and the watcher for system layout shortcuts against fake sources,
 * with time moved by hand. A selection reaches the fake at once, while the Caps Lock restore and
 * the watcher's check wait for the test to advance the scheduler. The monitor fixture derives from
 * the manager fixture, so its monitor acts on the same manager and sources, and a shortcut has to
 * be bound on the fake before a press of it can force a switch.
 */
#include "keyboard/InputSourceManager.h"

#include <gtest/gtest.h>

#include "fakes/FakeInputSources.h"
#include "fakes/ManualScheduler.h"
#include "keyboard/LayoutSwitchMonitor.h"

namespace vextil {
namespace {

using fakes::FakeInputSources;

class InputSourceManagerTest : public ::testing::Test {
protected:
    fakes::ManualScheduler scheduler;
    FakeInputSources sources;
    InputSourceManager manager{sources, scheduler};
};

TEST_F(InputSourceManagerTest, SelectsTheFirstEnabledSourceOfALanguage) {
    EXPECT_TRUE(manager.selectFirst(true));
    EXPECT_EQ(sources.currentSourceID(), FakeInputSources::russian);
    EXPECT_TRUE(manager.selectFirst(false));  // ABC is not enabled: US
    EXPECT_EQ(sources.currentSourceID(), FakeInputSources::us);
}

TEST_F(InputSourceManagerTest, RussianAnswerIsCachedAndFollowsTheChangeNotice) {
    EXPECT_FALSE(manager.isRussianLayoutActive());
    sources.switchByUser("ru.yandex.keyboard.russian");
    EXPECT_TRUE(manager.isRussianLayoutActive());
    sources.switchByUser("org.keylayout.typography.russian");
    EXPECT_TRUE(manager.isRussianLayoutActive());
}

TEST_F(InputSourceManagerTest, CapsLockIsPutBackAfterASwitch) {
    sources.setCapsLockQuietly(true);
    manager.selectFirst(true);
    // The restore is deferred: right after the switch no set is counted, and 0.05 s later exactly
    // one.
    EXPECT_EQ(sources.capsLockSets(), 0);
    scheduler.advance(Seconds(0.05));
    EXPECT_EQ(sources.capsLockSets(), 1);
    EXPECT_TRUE(sources.capsLockOn());
}

TEST(PreferredInputSource, CountsCyrillicAndLatin) {
    EXPECT_EQ(InputSourceManager::preferredInputSource("привет"), InputSourceCandidate::Russian);
    EXPECT_EQ(InputSourceManager::preferredInputSource("hello"), InputSourceCandidate::ABC);
    // Digits and punctuation belong to neither script, so with nothing counted there is no
    // preference.
    EXPECT_EQ(InputSourceManager::preferredInputSource("123"), std::nullopt);
    EXPECT_EQ(InputSourceManager::preferredInputSource(";"), std::nullopt);
}

class LayoutSwitchMonitorTest : public InputSourceManagerTest {
protected:
    LayoutSwitchMonitor monitor{manager, scheduler, scheduler};
    LayoutSwitchMonitor::SystemLayoutHotkey ctrlSpace{LayoutSwitchMonitor::SystemLayoutHotkey::Kind::CtrlSpace};
};

TEST_F(LayoutSwitchMonitorTest, NothingIsForcedWhenTheDesktopSwitchedItself) {
    sources.setSwitchShortcuts({KeyChord{49, EventFlags::Control}});
    monitor.hotkeyPressed(ctrlSpace);
    // The source changes between the press and the delayed check, which then finds the switch
    // done.
    sources.switchByUser(FakeInputSources::russian);
    scheduler.advance(Seconds(0.5));
    EXPECT_TRUE(sources.selections().empty());
}

TEST_F(LayoutSwitchMonitorTest, ForcesOnlyABoundShortcutAndIgnoresAPressRightAfterACheck) {
    monitor.hotkeyPressed(ctrlSpace);
    scheduler.advance(Seconds(0.3));
    EXPECT_TRUE(sources.selections().empty());  // not bound on this desktop
    sources.setSwitchShortcuts({KeyChord{49, EventFlags::Control}});
    monitor.hotkeyPressed(ctrlSpace);  // within a second of the last check
    scheduler.advance(Seconds(0.3));
    EXPECT_TRUE(sources.selections().empty());
    scheduler.advance(Seconds(1));
    // The presses fall at 0, 0.3 and 1.6 s; the last is far enough from the first check to be
    // handled.
    monitor.hotkeyPressed(ctrlSpace);
    scheduler.advance(Seconds(0.5));
    EXPECT_EQ(sources.currentSourceID(), FakeInputSources::russian);
}

TEST_F(LayoutSwitchMonitorTest, MatchesTheThreeShortcutsByExactModifiers) {
    EXPECT_TRUE(monitor.match(EventFlags::Command, 49));
    // Caps Lock does not count in the match, so this is still Control+Shift.
    EXPECT_TRUE(monitor.match(EventFlags::Control | EventFlags::Shift | EventFlags::CapsLock, 49));
    EXPECT_FALSE(monitor.match(EventFlags::Option, 49));
    EXPECT_FALSE(monitor.match(0, 49));
}

} // namespace
} // namespace vextil
