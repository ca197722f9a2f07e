// The keyboard hub on the X11 backend, as on the fake platform: words typed
// in the wrong layout are replaced in a real text window, a grabbed hotkey is
// withheld while every other key passes unchanged, and the program's own keys
// never come back to the hub.
#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "E2EEnvironment.h"
#include "X11HubHarness.h"
#include "model/SettingsKeys.h"
// Last: it brings in Xlib and its macros.
#include "UserKeyboard.h"

namespace vextil::e2e {
namespace {

using namespace std::chrono_literals;
constexpr int64_t keyX = 7, deleteKey = 51;

TEST(HubOnX11, WordIsReplacedAtItsThirdLetterAndTheRussianGroupIsActive) {
    X11HubHarness h("midword");
    ASSERT_TRUE(h.ok());
    h.typeKeys("ghb", 40ms);
    EXPECT_TRUE(h.shows("при")) << h.text();
    EXPECT_TRUE(h.russianActive());
    h.typeKeys("dtn ", 40ms);
    EXPECT_TRUE(h.shows("привет ")) << h.text();
    EXPECT_EQ(h.hub->tokenTracker().tokenText(), "привет ");
}

TEST(HubOnX11, WordTypedInTheRussianGroupBecomesEnglishWithTheEnglishGroup) {
    X11HubHarness h("english");
    ASSERT_TRUE(h.ok());
    ASSERT_TRUE(h.sources->select("com.apple.keylayout.Russian"));
    ASSERT_TRUE(h.pumpUntil([&] { return h.hub->inputSourceManager().isRussianLayoutActive(); }));
    h.typeKeys("hello ", 40ms);  // руддщ
    EXPECT_TRUE(h.shows("hello ")) << h.text();
    EXPECT_FALSE(h.russianActive());
}

// Another program (a desktop's layout switcher) locks the Russian group and
// the user types at once: the keys reach the hub before the change notice
// does, yet they are taken in the group they were typed in, so the word,
// right as it stands, is not retyped as if typed in English.
TEST(HubOnX11, AWordTypedRightAfterAnotherProgramSwitchedTheGroupIsTakenInThatGroup) {
    X11HubHarness h("switched-elsewhere");
    ASSERT_TRUE(h.ok());
    int replacements = 0;
    h.hub->setStageObserver([&](const char* stage) { replacements += std::string(stage) == "hold"; });
    ASSERT_FALSE(h.hub->inputSourceManager().isRussianLayoutActive());
    auto switcher = XkbInputSources::create(display());
    ASSERT_TRUE(switcher && switcher->select("com.apple.keylayout.Russian"));
    // Not pumped meanwhile: the hub routes the keys before it reads the notice.
    ASSERT_TRUE(h.keyboard->type("мир "));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(h.shows("мир ")) << h.text();
    EXPECT_EQ(replacements, 0) << "the word was retyped as if typed in the English group";
    EXPECT_EQ(h.hub->tokenTracker().tokenText(), "мир ");
    EXPECT_TRUE(h.hub->inputSourceManager().isRussianLayoutActive());
}

// A hotkey as the dispatch takes it: Control+Option+X.
class ChordDispatch final : public HotkeyDispatch {
public:
    bool dispatchHotkey(const KeyEvent& event) override {
        bool chord = event.keyCode == keyX &&
                     (event.flags & EventFlags::Modifiers) == (EventFlags::Control | EventFlags::Option);
        taken += chord;
        return chord;
    }
    bool handleFlagsChanged(const KeyEvent&) override { return false; }
    void clearLoneModifierCandidate() override {}
    std::vector<KeyChord> interceptedChords() const override {
        return {{keyX, EventFlags::Control | EventFlags::Option}};
    }
    int taken = 0;
};

TEST(HubOnX11, GrabbedHotkeyIsWithheldAndEveryOtherKeyPassesUnchanged) {
    X11HubHarness h("hotkey");
    ASSERT_TRUE(h.ok());
    h.defaults.set(SettingsKeys::autoReplacementEnabled, SettingValue(false));
    ChordDispatch dispatch;
    h.hub->setHotkeyDispatch(&dispatch);
    h.pumpUntil([] { return false; }, 100ms);  // the grab is made on the tap's thread
    h.keyboard->type("Ab1,", 20ms);
    h.keyboard->chord(keyX, EventFlags::Control | EventFlags::Option);
    h.keyboard->type("x-X.", 20ms);
    EXPECT_TRUE(h.shows("Ab1,x-X.")) << h.text();
    EXPECT_EQ(dispatch.taken, 1);
    h.hub->setHotkeyDispatch(nullptr);
}

TEST(HubOnX11, OwnPostedKeysAreNeverRouted) {
    X11HubHarness h("own");
    ASSERT_TRUE(h.ok());
    h.typeKeys("ghbdtn ", 40ms);
    ASSERT_TRUE(h.shows("привет ")) << h.text();
    h.pumpUntil([] { return false; }, 100ms);  // anything still on its way back
    const auto& routed = h.routed();
    EXPECT_TRUE(std::none_of(routed.begin(), routed.end(), [](const KeyEvent& e) {
        return e.isMarked() || e.origin == EventOrigin::Synthetic || e.keyCode == deleteKey;
    })) << "the erasing and the typed text were routed";
    auto userDowns = std::count_if(routed.begin(), routed.end(), [](const KeyEvent& e) {
        return e.type == EventType::KeyDown && e.origin == EventOrigin::User;
    });
    EXPECT_EQ(userDowns, 7);
}

} // namespace
} // namespace vextil::e2e
