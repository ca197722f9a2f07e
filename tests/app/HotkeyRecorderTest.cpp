/*
 * Tests the recording logic without widgets: a recorder takes key events one by one and turns them
 * into a hotkey text. An accepted key press is stored at once with the modifiers held, while a
 * single modifier is stored when it is released and no other key took part. Escape or a second
 * toggle ends the recording with the old text kept, and input that forms no hotkey leaves it
 * running. The fixture logs the hook calls in vectors, so the tests can check their number and
 * order too.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/HotkeyRecorder.h"

namespace vextil {
namespace {

constexpr uint64_t kShift = EventFlags::Shift, kControl = EventFlags::Control, kOption = EventFlags::Option,
                   kCommand = EventFlags::Command;
// The code for A is 0, so zero is a real key here and cannot serve as a mark for no key.
constexpr int64_t kZ = 6, kA = 0, kQ = 12, kF5 = 96, kEscape = 53, kLeftShift = 56, kLeftControl = 59,
                  kLeftOption = 58, kLeftCommand = 55, kBackspace = 51, kDelete = 117, kHome = 115, kKeypad1 = 83;

KeyEvent down(int64_t code, uint64_t flags = 0) { return {EventType::KeyDown, code, flags}; }
KeyEvent up(int64_t code, uint64_t flags = 0) { return {EventType::KeyUp, code, flags}; }
// Modifiers have no down or up events of their own. The flags give the state after the change, so
// flagsTo(kLeftShift, 0) means that Shift was let go.
KeyEvent flagsTo(int64_t modifierCode, uint64_t flags) { return {EventType::FlagsChanged, modifierCode, flags}; }

// A recorder whose hooks write down what it told its owner and the hub.
struct RecorderFixture : ::testing::Test {
    // These logs have to be declared before the recorder. A recorder destroyed during a recording
    // still calls its hooks, and logs declared after it would already be gone by then.
    std::vector<std::string> written;
    std::vector<bool> ownerStates, hubStates, monitorStates;
    // The starting text is lower case and in another order than a recorded one, so a kept text
    // cannot be mistaken for a newly recorded Control+Shift+Z.
    HotkeyRecorder recorder{"shift+control+z",
                            {.hotkeyChanged = [this](const std::string& s) { written.push_back(s); },
                             .recordingStateChanged = [this](bool r) { ownerStates.push_back(r); },
                             .setHubRecording = [this](bool r) { hubStates.push_back(r); },
                             .setMonitorInstalled = [this](bool r) { monitorStates.push_back(r); },
                             .stateChanged = {}}};

    void play(const std::vector<KeyEvent>& events) {
        for (const auto& e : events) recorder.handleEvent(e);
    }
};

struct RecordingCase {
    // Used as the suffix of the generated test name, so it must be unique and made of letters,
    // digits and underscores only.
    const char* name;
    std::vector<KeyEvent> events;
    std::string expectedText;  // the bound text afterwards
    bool stillRecording;
};

class RecordingCases : public RecorderFixture, public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(RecordingCases, EventsProduceTheHotkeyText) {
    const auto& c = GetParam();
    recorder.startRecording();
    play(c.events);
    // The text alone would not tell a cancelled recording from one still waiting for input, so
    // both are checked.
    EXPECT_EQ(recorder.hotkeyString(), c.expectedText);
    EXPECT_EQ(recorder.isRecording(), c.stillRecording);
}

// The cases have three outcomes. An accepted key or a lone modifier gives a new text and stops;
// Escape, with or without Command, keeps the old text and stops; the rest keep it and go on
// recording. F5 is accepted without a modifier, but Q, Backspace, Delete, Home and the keypad key
// are not, while Control with Home is. Names follow a fixed order, whatever the order of pressing:
// Command, Shift, Option, Control and then A give Control+Option+Shift+Command+A.
INSTANTIATE_TEST_SUITE_P(
    HotkeyRecorder, RecordingCases,
    ::testing::Values(
        RecordingCase{"ControlShiftZNamesModifiersInFixedOrder",
                      {flagsTo(kLeftShift, kShift), flagsTo(kLeftControl, kShift | kControl),
                       down(kZ, kShift | kControl)},
                      "Control+Shift+Z", false},
        RecordingCase{"AllFourModifiersInOrderControlOptionShiftCommand",
                      {flagsTo(kLeftCommand, kCommand), flagsTo(kLeftShift, kCommand | kShift),
                       flagsTo(kLeftOption, kCommand | kShift | kOption),
                       flagsTo(kLeftControl, kCommand | kShift | kOption | kControl),
                       down(kA, kCommand | kShift | kOption | kControl)},
                      "Control+Option+Shift+Command+A", false},
        RecordingCase{"LoneOptionPressedAndReleased",
                      {flagsTo(kLeftOption, kOption), flagsTo(kLeftOption, 0)}, "Option", false},
        // Two modifiers name no key: the parser would refuse Control+Shift.
        RecordingCase{"TwoModifiersAloneAreNotStored",
                      {flagsTo(kLeftShift, kShift), flagsTo(kLeftControl, kShift | kControl),
                       flagsTo(kLeftControl, kShift)},
                      "shift+control+z", true},
        RecordingCase{"TwoModifiersAloneThenOneAloneRecordsTheOne",
                      {flagsTo(kLeftShift, kShift), flagsTo(kLeftControl, kShift | kControl),
                       flagsTo(kLeftControl, kShift), flagsTo(kLeftShift, 0), flagsTo(kLeftOption, kOption),
                       flagsTo(kLeftOption, 0)},
                      "Option", false},
        RecordingCase{"EscapeKeepsOldText", {down(kEscape)}, "shift+control+z", false},
        RecordingCase{"EscapeWithCommandKeepsOldText",
                      {flagsTo(kLeftCommand, kCommand), down(kEscape, kCommand)}, "shift+control+z", false},
        RecordingCase{"LetterWithoutModifierIsIgnored", {down(kQ), up(kQ)}, "shift+control+z", true},
        RecordingCase{"LetterIgnoredThenF5Records", {down(kQ), up(kQ), down(kF5)}, "F5", false},
        RecordingCase{"HeldControlWithAGoesThroughTheKeyPath",
                      {flagsTo(kLeftControl, kControl), down(kA, kControl)}, "Control+A", false},
        RecordingCase{"CapsLockTakesNoPartInTheText",
                      {flagsTo(kLeftControl, kControl | EventFlags::CapsLock),
                       down(kA, kControl | EventFlags::CapsLock)},
                      "Control+A", false},
        RecordingCase{"ModifiersWithAnUnnamedKeyRecordNothing",
                      {flagsTo(kLeftControl, kControl), down(10 /* section key, no name */, kControl),
                       up(10, kControl), flagsTo(kLeftControl, 0)},
                      "shift+control+z", true},
        RecordingCase{"BackspaceAloneIsRefused", {down(kBackspace), up(kBackspace)}, "shift+control+z", true},
        RecordingCase{"DeleteAloneIsRefused", {down(kDelete), up(kDelete)}, "shift+control+z", true},
        RecordingCase{"HomeAloneIsRefused", {down(kHome), up(kHome)}, "shift+control+z", true},
        RecordingCase{"KeypadKeyAloneIsRefused", {down(kKeypad1), up(kKeypad1)}, "shift+control+z", true},
        RecordingCase{"HomeWithAModifierRecords", {flagsTo(kLeftControl, kControl), down(kHome, kControl)},
                      "Control+Home", false},
        RecordingCase{"UnnamedKeyAloneRecordsNothing", {down(10)}, "shift+control+z", true},
        RecordingCase{"ModifierReleasedWhileAKeyIsHeldRecordsNothing",
                      {down(kQ), flagsTo(kLeftShift, kShift), flagsTo(kLeftShift, 0)}, "shift+control+z",
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecorderFixture, KeyDuringModifierCaptureCancelsItUntilAllModifiersAreUp) {
    recorder.startRecording();
    play({flagsTo(kLeftShift, kShift)});
    EXPECT_EQ(recorder.captureState(), ModifierCaptureState::pressed({ModifierKey::Shift}));
    // A key whose event carries no modifier (the flags arrived late) forms no
    // hotkey, but it still ends the capture.
    play({down(kQ)});
    EXPECT_EQ(recorder.captureState(), ModifierCaptureState::cancelled());
    EXPECT_EQ(recorder.recordingStatusText(), "Отменено - попробуйте снова");
    // Without the cancelled state, letting Shift go here would look like a lone Shift and be
    // stored. Instead the recorder returns to idle and keeps recording.
    play({up(kQ), flagsTo(kLeftShift, 0)});
    EXPECT_EQ(recorder.captureState(), ModifierCaptureState::idle());
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_TRUE(written.empty());
    // The cancellation covers only the round it happened in: the next modifier pressed and
    // released alone is recorded.
    play({flagsTo(kLeftOption, kOption), flagsTo(kLeftOption, 0)});
    EXPECT_EQ(recorder.hotkeyString(), "Option");
}

TEST_F(RecorderFixture, StatusTextFollowsTheCapture) {
    recorder.startRecording();
    EXPECT_EQ(recorder.recordingStatusText(), "Запись... (ESC для отмены)");
    play({flagsTo(kLeftControl, kControl), flagsTo(kLeftOption, kControl | kOption)});
    // This desktop's names, never the Mac glyphs.
    EXPECT_EQ(recorder.recordingStatusText(), "\u2328\uFE0F Ctrl+Alt... (отпустите)");
    // More flag events while the same modifiers stay held change nothing.
    play({flagsTo(kLeftOption, kControl | kOption | EventFlags::CapsLock)});
    EXPECT_EQ(recorder.captureState(), ModifierCaptureState::pressed({ModifierKey::Control, ModifierKey::Option}));
}

TEST_F(RecorderFixture, EveryStartAndStopReachesOwnerHubAndMonitorOnce) {
    recorder.startRecording();
    recorder.startRecording();  // already recording
    // Control+Z ends the recording by itself, which makes the stopRecording() below the redundant
    // one.
    play({flagsTo(kLeftControl, kControl), down(kZ, kControl)});
    recorder.stopRecording();   // already stopped
    EXPECT_EQ(ownerStates, (std::vector<bool>{true, false}));
    EXPECT_EQ(hubStates, (std::vector<bool>{true, false}));
    EXPECT_EQ(monitorStates, (std::vector<bool>{true, false}));
    EXPECT_EQ(written, (std::vector<std::string>{"Control+Z"}));
}

TEST_F(RecorderFixture, TwoModifiersAloneSayCancelledUntilAllAreUp) {
    recorder.startRecording();
    play({flagsTo(kLeftShift, kShift), flagsTo(kLeftControl, kShift | kControl), flagsTo(kLeftControl, kShift)});
    // Shift is still down at this point. Staying cancelled until it is up too keeps the remaining
    // modifier from being recorded as if it had been pressed alone.
    EXPECT_EQ(recorder.recordingStatusText(), "Отменено - попробуйте снова");
    play({flagsTo(kLeftShift, 0)});
    EXPECT_EQ(recorder.recordingStatusText(), "Запись... (ESC для отмены)");
    EXPECT_TRUE(written.empty());
}

TEST_F(RecorderFixture, StartingASecondRecorderStopsTheFirst) {
    std::vector<bool> secondHub;
    // Hooks left empty must be skipped by the recorder, not called.
    HotkeyRecorder second("option", {.hotkeyChanged = {}, .recordingStateChanged = {},
                                     .setHubRecording = [&](bool r) { secondHub.push_back(r); },
                                     .setMonitorInstalled = {}, .stateChanged = {}});
    recorder.startRecording();
    // Nothing in the test links the two recorders, so the class itself has to keep track of which
    // instance is recording.
    second.startRecording();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(second.isRecording());
    // The first stopped before the second started: the hub's one flag ends up on.
    EXPECT_EQ(hubStates, (std::vector<bool>{true, false}));
    EXPECT_EQ(secondHub, (std::vector<bool>{true}));
    // Keys reach only the recorder that records.
    play({flagsTo(kLeftControl, kControl), down(kZ, kControl)});
    EXPECT_EQ(recorder.hotkeyString(), "shift+control+z");
    second.handleEvent(flagsTo(kLeftControl, kControl));
    second.handleEvent(down(kZ, kControl));
    EXPECT_EQ(second.hotkeyString(), "Control+Z");
    // The stopped one starts again when clicked again.
    recorder.startRecording();
    EXPECT_TRUE(recorder.isRecording());
    // Leaves no recorder active at the end of the test.
    recorder.stopRecording();
}

TEST_F(RecorderFixture, EventsOutsideARecordingAreIgnored) {
    // These events hold both kinds of valid hotkey, Control+Z by key press and a lone Option by
    // release, and neither may count before startRecording().
    play({flagsTo(kLeftControl, kControl), down(kZ, kControl), flagsTo(kLeftOption, kOption),
          flagsTo(kLeftOption, 0)});
    EXPECT_EQ(recorder.hotkeyString(), "shift+control+z");
    EXPECT_TRUE(written.empty());
}

TEST_F(RecorderFixture, ToggleStopsASecondClickWithoutChangingTheText) {
    recorder.toggleRecording();
    EXPECT_TRUE(recorder.isRecording());
    // Shift is still held when the second toggle comes, so stopping also has to drop the
    // half-finished capture; otherwise it could leak into the next recording.
    play({flagsTo(kLeftShift, kShift)});
    recorder.toggleRecording();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.captureState(), ModifierCaptureState::idle());
    EXPECT_EQ(recorder.hotkeyString(), "shift+control+z");
}

TEST_F(RecorderFixture, ClearWritesTheEmptyText) {
    // Clearing works without a recording and reports through the same hook as a new hotkey, with
    // an empty string as the value.
    recorder.clearHotkey();
    EXPECT_EQ(written, (std::vector<std::string>{""}));
    EXPECT_FALSE(recorder.isRecording());
}

TEST_F(RecorderFixture, DestroyingARecorderEndsItsRecording) {
    std::vector<bool> hub;
    {
        HotkeyRecorder local("", {.hotkeyChanged = {}, .recordingStateChanged = {},
                                  .setHubRecording = [&](bool r) { hub.push_back(r); },
                                  .setMonitorInstalled = {}, .stateChanged = {}});
        // The scope ends in the middle of the recording. The destructor has to report the stop, or
        // the hub would stay in recording mode for a recorder that no longer exists.
        local.startRecording();
    }
    EXPECT_EQ(hub, (std::vector<bool>{true, false}));
}

TEST(HotkeyRecorderTexts, ModifierTextWithTheStoredNames) {
    // The modifiers are listed in a different order from the expected text, which shows that the
    // order of the names is fixed by modifierText().
    std::set<ModifierKey> all{ModifierKey::Shift, ModifierKey::Command, ModifierKey::Option, ModifierKey::Control};
    EXPECT_EQ(HotkeyRecorder::modifierText(all), "Control+Option+Shift+Command");
    EXPECT_EQ(HotkeyRecorder::modifierText({}), "");
    // Caps Lock and SecondaryFn are not hotkey modifiers, so their bits are dropped and Shift
    // alone remains.
    EXPECT_EQ(HotkeyRecorder::modifierSet(kShift | EventFlags::CapsLock | EventFlags::SecondaryFn),
              (std::set<ModifierKey>{ModifierKey::Shift}));
}

} // namespace
} // namespace vextil
