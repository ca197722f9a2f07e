/*
 * Exercises the general settings pane against fakes for storage, login item, time and tap
 * suspension. A click on a switch or a recorded hotkey goes from the control into the key-value
 * store, and a change made in the store comes back to the controls once the manual scheduler has
 * run. Other tests cover the update row, the section revealed by three modifiers, the rollback of
 * a refused login item and the layout of the hotkey rows. The fixture's make() builds the pane
 * from the fixture's members, so a test sets those before calling it.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

#include "WidgetTestSupport.h"
#include "app/GeneralSettingsPane.h"
#include "app/HotkeyInput.h"
#include "app/SettingRow.h"
#include "app/RecordingTapSuspender.h"
#include "app/ToggleSwitch.h"
#include "fakes/FakeHotkeyHost.h"
#include "fakes/FakeKeyboardTap.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"
#include "model/SettingsKeys.h"

namespace vextil {
namespace {

// Both requests are logged before the outcome is decided, so a refused one still shows up in
// calls, while registered changes only on success.
struct FakeLoginItem final : LoginItem {
    Status<> registerItem() override {
        calls.push_back("register");
        if (fails) return Status<>::failure("refused");
        registered = true;
        return Status<>::success({});
    }
    Status<> unregisterItem() override {
        calls.push_back("unregister");
        if (fails) return Status<>::failure("refused");
        registered = false;
        return Status<>::success({});
    }
    bool isRegistered() const override { return registered; }
    bool fails = false;
    bool registered = false;
    std::vector<std::string> calls;
};

constexpr uint64_t kShift = EventFlags::Shift, kControl = EventFlags::Control, kOption = EventFlags::Option,
                   kCommand = EventFlags::Command;

// The key code stays 56 whatever the flags say, because the test that uses this helper varies the
// flags alone.
KeyEvent flags(uint64_t f) { return {EventType::FlagsChanged, 56, f}; }

struct GeneralPaneFixture : ::testing::Test {
    // The order of these members matters: center takes the scheduler's address and store takes
    // center's, so each has to be declared after the one it points to, and the pane, which uses
    // all of them, comes last.
    fakes::ManualScheduler scheduler;
    NotificationCenter center{&scheduler};
    fakes::InMemoryKeyValueStore store{&center};
    FakeLoginItem loginItem;
    std::vector<bool> suspensions;
    std::vector<bool> hubRecording;
    int updateChecks = 0;
    // Read when make() builds the pane; false passes a null function in place of the update check.
    bool withUpdater = true;
    GeneralSettingsPane::VersionInfo version{"0.1.0", "42"};
    std::unique_ptr<GeneralSettingsPane> pane;

    void SetUp() override {
        widgettest::widgetTestApplication();
        // The hook is static and so shared by all hotkey fields. It captures this fixture, which
        // is why TearDown has to clear it.
        HotkeyInput::setHubRecordingHook([this](bool r) { hubRecording.push_back(r); });
    }
    void TearDown() override {
        // The pane is destroyed while the hook is still in place, so a recording that ends with it
        // can still be reported into a living fixture.
        pane.reset();
        HotkeyInput::setHubRecordingHook({});
        widgettest::processEvents();
    }
    GeneralSettingsPane& make() {
        // When a test calls make() repeatedly, the new pane is constructed before the assignment
        // destroys the old one, so both exist for a moment.
        pane = std::make_unique<GeneralSettingsPane>(GeneralSettingsPane::Dependencies{
            .defaults = store,
            .notifications = center,
            .scheduler = scheduler,
            .loginItem = &loginItem,
            .suspendTapForRecording = [this](bool r) { suspensions.push_back(r); },
            .checkForUpdates = withUpdater ? std::function<void()>([this] { ++updateChecks; }) : nullptr,
            .version = version,
        });
        pane->show();
        return *pane;
    }
};

TEST_F(GeneralPaneFixture, SectionsAndSwitchesInTheirOrderWithTheBetaSectionHidden) {
    make();
    EXPECT_EQ(pane->visibleSectionTitles(), (QStringList{"Общие", "Горячие клавиши", "О программе"}));
    EXPECT_EQ(pane->generalSwitchTitles(), (QStringList{"Автоподмена слов", "Запускать при старте системы",
                                                        "Автопродолжение списков", "Перевод выделенного текста"}));
    EXPECT_FALSE(widgettest::showsText(pane.get(), "Получать Beta-версии"));
}

TEST_F(GeneralPaneFixture, SwitchesShowTheirDefaultsWithoutWritingThemAndWriteWhenToggled) {
    // One value is stored beforehand to tell stored values from defaults: list continuation starts
    // off, while translation and word replacement start on with nothing in the store.
    store.set(SettingsKeys::listContinuationEnabled, false);
    make();
    EXPECT_TRUE(pane->switchFor(SettingsKeys::autoReplacementEnabled)->isChecked());
    EXPECT_TRUE(pane->switchFor(SettingsKeys::translationEnabled)->isChecked());
    EXPECT_FALSE(pane->switchFor(SettingsKeys::listContinuationEnabled)->isChecked());
    EXPECT_FALSE(pane->switchFor(SettingsKeys::launchAtLogin)->isChecked());
    // Showing a default must not save it, or the setting would look like the user's own choice
    // from then on.
    EXPECT_FALSE(store.isStored(SettingsKeys::translationEnabled));
    EXPECT_FALSE(store.isStored(SettingsKeys::autoReplacementEnabled));

    // The two clicks go in opposite directions: translation from its default true to a stored
    // false, list continuation from the stored false to true.
    pane->switchFor(SettingsKeys::translationEnabled)->click();
    EXPECT_TRUE(store.isStored(SettingsKeys::translationEnabled));
    EXPECT_FALSE(store.boolean(SettingsKeys::translationEnabled));
    pane->switchFor(SettingsKeys::listContinuationEnabled)->click();
    EXPECT_TRUE(store.boolean(SettingsKeys::listContinuationEnabled));
}

TEST_F(GeneralPaneFixture, ControlsFollowChangesMadeElsewhere) {
    make();
    store.set(SettingsKeys::autoReplacementEnabled, false);
    store.set(SettingsKeys::layoutSwitchHotkey, std::string("Control+Option"));
    // The pane hears of store changes through the scheduler, so the controls are looked at only
    // after it has run out of work.
    scheduler.runUntilIdle();
    EXPECT_FALSE(pane->switchFor(SettingsKeys::autoReplacementEnabled)->isChecked());
    EXPECT_EQ(pane->hotkeyInputFor(SettingsKeys::layoutSwitchHotkey)->hotkeyString(), "Control+Option");
    EXPECT_FALSE(store.boolean(SettingsKeys::autoReplacementEnabled));  // the refresh wrote nothing back
}

TEST_F(GeneralPaneFixture, ThreeModifierPressTogglesTheBetaSectionOnItsRisingEdge) {
    make();
    // The steps run on one pane, so each depends on those before it. The section toggles when
    // Shift, Control and Option go from not all held to all held. Step three is such an edge and
    // shows it. Adding Command or Caps Lock while the three stay down is no new edge. Step six
    // lets Shift go, which makes step seven a second edge that hides the section.
    struct Step {
        uint64_t flags;
        bool visibleAfter;
    } steps[] = {
        {kShift, false},
        {kShift | kControl, false},
        {kShift | kControl | kOption, true},
        {kShift | kControl | kOption | kCommand, true},  // Command added while held: no toggle
        {kShift | kControl | kOption | EventFlags::CapsLock, true},
        {kControl | kOption, true},                       // one released
        {kShift | kControl | kOption, false},             // pressed again: hidden
        {0, false},
    };
    for (const auto& s : steps) {
        pane->handleFlagsChanged(flags(s.flags));
        EXPECT_EQ(pane->isBetaSectionVisible(), s.visibleAfter) << std::hex << s.flags;
    }
}

TEST_F(GeneralPaneFixture, ModifierKeysOfTheWindowRevealTheSectionAndLeavingThePaneHidesIt) {
    store.set(SettingsKeys::betaChannelEnabled, true);
    make();
    // Keys are sent to the QWindow instead of the pane widget, since key input reaches the window
    // first. The handle exists only once the pane has been shown, which make() does.
    QWindow* window = pane->windowHandle();
    ASSERT_NE(window, nullptr);
    // mods is the state after the press: the Control press already carries both Shift and Control.
    auto press = [&](int key, Qt::KeyboardModifiers mods) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QCoreApplication::sendEvent(window, &e);
    };
    press(Qt::Key_Shift, Qt::ShiftModifier);
    press(Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
    press(Qt::Key_Alt, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(pane->isBetaSectionVisible());
    EXPECT_EQ(pane->visibleSectionTitles().last(), "Канал обновлений");
    EXPECT_TRUE(pane->switchFor(SettingsKeys::betaChannelEnabled)->isChecked());

    // Hiding the pane resets only the visibility of the section; the stored channel choice stays
    // true.
    pane->hide();
    pane->show();
    EXPECT_FALSE(pane->isBetaSectionVisible());
    EXPECT_TRUE(store.boolean(SettingsKeys::betaChannelEnabled));
}

TEST_F(GeneralPaneFixture, VersionLine) {
    // The build number appears only beside a version. With the version missing, 42 is dropped as
    // well and the line falls back to a bare 1.0.0.
    struct Case {
        GeneralSettingsPane::VersionInfo info;
        const char* shown;
    } cases[] = {
        {{"0.1.0", "42"}, "Текущая версия: 0.1.0 (42)"},
        {{"0.1.0", std::nullopt}, "Текущая версия: 0.1.0"},
        {{std::nullopt, "42"}, "Текущая версия: 1.0.0"},
        {{std::nullopt, std::nullopt}, "Текущая версия: 1.0.0"},
    };
    for (const auto& c : cases) {
        // Set before make(), which copies it into the pane's dependencies.
        version = c.info;
        make();
        EXPECT_EQ(pane->updateRowDescription(), QString::fromUtf8(c.shown));
        EXPECT_TRUE(widgettest::showsText(pane.get(), QString::fromUtf8(c.shown)));
    }
}

TEST_F(GeneralPaneFixture, UpdateCheckShowsItsProgressForOneAndAHalfSeconds) {
    make();
    // findChild() returns the first match, so this relies on no other push button coming before
    // the update button in the pane.
    auto* button = pane->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(updateChecks, 1);
    EXPECT_EQ(pane->updateRowDescription(), "Проверка обновлений...");
    EXPECT_EQ(button->text(), "Проверка...");
    EXPECT_FALSE(button->isEnabled());
    // The fake time stops at 1.4 s, just short of the 1.5 s limit, and the next 0.2 s takes it to
    // 1.6 s, just past it. No real time is spent waiting.
    scheduler.advance(Seconds(1.4));
    EXPECT_TRUE(pane->isCheckingForUpdates());
    scheduler.advance(Seconds(0.2));
    EXPECT_FALSE(pane->isCheckingForUpdates());
    EXPECT_EQ(pane->updateRowDescription(), "Текущая версия: 0.1.0 (42)");
    EXPECT_EQ(button->text(), "Проверить");
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(GeneralPaneFixture, UpdateCheckWithoutAnUpdaterSaysSo) {
    withUpdater = false;
    make();
    pane->checkForUpdates();
    EXPECT_EQ(pane->updateRowDescription(), "Ошибка: недоступен updater");
    EXPECT_FALSE(pane->isCheckingForUpdates());
    // Going well past 1.5 s shows that no timer puts the version line back over the error.
    scheduler.advance(Seconds(2));
    EXPECT_EQ(pane->updateRowDescription(), "Ошибка: недоступен updater");
}

TEST_F(GeneralPaneFixture, LaunchAtLoginRegistersAndUnregisters) {
    make();
    pane->switchFor(SettingsKeys::launchAtLogin)->click();
    EXPECT_TRUE(store.boolean(SettingsKeys::launchAtLogin));
    EXPECT_TRUE(loginItem.registered);
    pane->switchFor(SettingsKeys::launchAtLogin)->click();
    EXPECT_FALSE(store.boolean(SettingsKeys::launchAtLogin));
    EXPECT_FALSE(loginItem.registered);
    EXPECT_EQ(loginItem.calls, (std::vector<std::string>{"register", "unregister"}));
}

TEST_F(GeneralPaneFixture, FailedRegistrationSetsTheSwitchBackOnceWithoutAskingAgain) {
    loginItem.fails = true;
    make();
    pane->switchFor(SettingsKeys::launchAtLogin)->click();
    // This lets the notices of the click and of the rollback arrive. If the pane took its own
    // rollback to false for a request by the user, it would call unregister, and the log below
    // would hold a second entry.
    scheduler.runUntilIdle();
    EXPECT_FALSE(pane->switchFor(SettingsKeys::launchAtLogin)->isChecked());
    EXPECT_FALSE(store.boolean(SettingsKeys::launchAtLogin));
    EXPECT_EQ(loginItem.calls, (std::vector<std::string>{"register"}));

    // Writing to the store directly moves the switch but asks nothing of the login item, so the
    // log gains no second register. The click after it requests unregister, which is refused too,
    // and both switch and stored value return to true.
    store.set(SettingsKeys::launchAtLogin, true);  // on, as left by an earlier run
    scheduler.runUntilIdle();
    pane->switchFor(SettingsKeys::launchAtLogin)->click();
    scheduler.runUntilIdle();
    EXPECT_TRUE(pane->switchFor(SettingsKeys::launchAtLogin)->isChecked());
    EXPECT_TRUE(store.boolean(SettingsKeys::launchAtLogin));
    EXPECT_EQ(loginItem.calls, (std::vector<std::string>{"register", "unregister"}));
}

TEST_F(GeneralPaneFixture, RecordingAHotkeySuspendsTheTapAndWritesTheCapitalisedText) {
    make();
    HotkeyInput* input = pane->hotkeyInputFor(SettingsKeys::caseSwitchHotkey);
    EXPECT_EQ(input->shownText(), "Ctrl+Shift+Z");  // the lower-case default, as this desktop names it
    input->toggleRecording();
    // A recording is reported twice over, to the pane's callback and to the static hook. Each must
    // get one true and later one false, since a missing false would leave the tap suspended.
    EXPECT_EQ(suspensions, (std::vector<bool>{true}));
    EXPECT_EQ(hubRecording, (std::vector<bool>{true}));
    EXPECT_EQ(input->shownText(), "Запись... (ESC для отмены)");
    // Events go straight to the field, each with the full modifier state. The key press completes
    // the hotkey and ends the recording, so no second toggle is needed.
    input->handleEvent({EventType::FlagsChanged, 59, kControl});
    input->handleEvent({EventType::FlagsChanged, 56, kControl | kShift});
    input->handleEvent({EventType::KeyDown, 6, kControl | kShift});
    EXPECT_EQ(store.string(SettingsKeys::caseSwitchHotkey), "Control+Shift+Z");
    EXPECT_EQ(suspensions, (std::vector<bool>{true, false}));
    EXPECT_EQ(hubRecording, (std::vector<bool>{true, false}));
}

TEST_F(GeneralPaneFixture, LeavingThePaneDuringARecordingEndsIt) {
    make();
    HotkeyInput* input = pane->hotkeyInputFor(SettingsKeys::translationHotkey);
    input->toggleRecording();
    // A recording that outlived the visible pane would keep the tap suspended with no field in
    // sight to stop it. It ends like a cancel, so nothing is stored.
    pane->hide();
    EXPECT_FALSE(input->isRecording());
    EXPECT_EQ(hubRecording, (std::vector<bool>{true, false}));
    EXPECT_EQ(suspensions, (std::vector<bool>{true, false}));
    EXPECT_FALSE(store.isStored(SettingsKeys::translationHotkey));
}

TEST(RecordingTapSuspender, SuspendsThroughTheHubOnlyOnceTheTapExists) {
    fakes::FakeHotkeyHost hub;
    fakes::FakeKeyboardTap tap;
    RecordingTapSuspender suspender(hub, tap);
    // With no tap created, both the start and the stop are swallowed. Neither counter can be
    // negative, so a sum of 0 proves that both are 0.
    suspender.recordingStateChanged(true);
    suspender.recordingStateChanged(false);
    EXPECT_EQ(hub.suspends + hub.resumes, 0);

    // What the callback does is of no interest here; creating the tap is what makes the suspender
    // start passing calls on.
    tap.create([](KeyEvent&) { return TapVerdict::Pass; });
    suspender.recordingStateChanged(true);
    EXPECT_TRUE(hub.isSuspended);
    suspender.recordingStateChanged(false);
    EXPECT_FALSE(hub.isSuspended);
    EXPECT_EQ(hub.suspends, 1);
    EXPECT_EQ(hub.resumes, 1);
}

} // namespace
} // namespace vextil

namespace vextil {
namespace {

// Lines a word-wrapped label needs at its width.
int linesOf(const QLabel* label) {
    // Rounds to the nearest number of lines, because the height need not be an exact multiple of
    // the spacing. With a spacing of 17, a height of 33 gives (33 + 8) / 17 = 2, where plain
    // division would give 1.
    const int height = label->heightForWidth(label->contentsRect().width());
    return (height + label->fontMetrics().lineSpacing() / 2) / label->fontMetrics().lineSpacing();
}

TEST_F(GeneralPaneFixture, HotkeyRowsInTheSettingsWindowKeepLabelsToTwoLinesAndTheirPlaceholdersWhole) {
    // Empty texts are stored on purpose: a key left unset shows its default hotkey, and the
    // placeholder would not appear.
    for (const char* key : {SettingsKeys::caseSwitchHotkey, SettingsKeys::layoutSwitchHotkey,
                            SettingsKeys::translationHotkey})
        store.set(key, std::string());
    make();
    pane->resize(399, 450);  // the detail area of the 600 x 450 window
    // Qt lays widgets out through posted events, so the sizes read below are settled only after
    // these have been handled.
    widgettest::processEvents();
    for (const char* key : {SettingsKeys::caseSwitchHotkey, SettingsKeys::layoutSwitchHotkey,
                            SettingsKeys::translationHotkey}) {
        HotkeyInput* input = pane->hotkeyInputFor(key);
        ASSERT_TRUE(input) << key;
        // The field has to be a direct child of its row; a container put between them would make
        // this cast null.
        auto* row = qobject_cast<SettingRow*>(input->parentWidget());
        ASSERT_TRUE(row) << key;
        for (const char* name : {"settingRowTitle", "settingRowDescription"}) {
            auto* label = row->labelWidget()->findChild<QLabel*>(QString::fromLatin1(name));
            ASSERT_TRUE(label) << key << " " << name;
            EXPECT_LE(linesOf(label), 2) << key << " " << name << ": " << label->text().toStdString();
            // The line count alone would miss a label that needs two lines but has room for one,
            // so the needed height is also compared with the height it got.
            EXPECT_LE(label->heightForWidth(label->contentsRect().width()), label->contentsRect().height())
                << key << " " << name << " is cut";
        }
        auto* shown = input->findChild<QLabel*>();
        ASSERT_TRUE(shown);
        // A shortened label would hold a different text, so equality shows that the placeholder
        // was not elided.
        EXPECT_EQ(shown->text(), QString::fromUtf8(GeneralSettingsPane::hotkeyPlaceholder)) << key;
        EXPECT_LE(widgettest::rectIn(input, pane.get()).right(), pane->width()) << key;
    }
}

} // namespace
} // namespace vextil
