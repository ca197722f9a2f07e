/*
 * Drives the tray menu through fakes and compares its items as lists of marked texts, so order,
 * separators, check marks and disabled items are covered together. Settings changes and
 * notifications are queued on a manual scheduler, and tests run it before reading the menu again.
 * The prompt list is also read afresh when the menu is about to open. The settings window, update
 * check, about box and quitting are callbacks that leave counts or texts in the fixture.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QSystemTrayIcon>

#include <sstream>

#include "WidgetTestSupport.h"
#include "app/TrayMenu.h"
#include "fakes/FakePromptStore.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"
#include "model/SettingsKeys.h"
#include "services/RequestManager.h"

namespace vextil {
namespace {

// Requests as the menu sees them; counts how often the menu asked.
struct FakeRequests final : RequestManagerProtocol {
    std::string startTask(const std::string&, std::shared_ptr<DataTaskProtocol>) override { return {}; }
    void completeTask(const std::string&) override {}
    void completeTask(const std::string&, const std::string&) override {}
    void cancelTask(const std::string&) override {}
    // Drops the active count to zero but posts no notification, so a test has to announce the
    // change itself.
    void cancelAll() override {
        ++cancels;
        active = 0;
    }
    bool hasActiveRequests() const override {
        // One question is taken as one rebuild of the menu, which lets a test count rebuilds. The
        // counter is mutable because the interface makes this method const.
        ++asked;
        return active > 0;
    }
    size_t activeRequestCount() const override { return active; }
    std::vector<std::string> activeRequestIds() const override { return {}; }
    size_t active = 0;
    int cancels = 0;
    mutable int asked = 0;
};

struct TrayMenuFixture : ::testing::Test {
    // The order of these members matters: the center uses the scheduler, the store uses the
    // center, and the tray uses them all. The tray stands last so that it would be destroyed
    // first.
    fakes::ManualScheduler scheduler;
    NotificationCenter center{&scheduler};
    fakes::InMemoryKeyValueStore store{&center};
    fakes::FakePromptStore prompts{scheduler};
    FakeRequests requests;
    std::ostringstream diagnostics;
    int settingsWindowsMade = 0;
    int updateChecks = 0;
    int quits = 0;
    QStringList abouts;
    std::unique_ptr<TrayMenu> tray;

    void SetUp() override {
        widgettest::widgetTestApplication();
        // One setting on and one off lets the expected menus show both a checked and an unchecked
        // item. Running the scheduler here delivers these changes before the tray exists, so they
        // do not count as rebuilds later.
        store.set(SettingsKeys::autoReplacementEnabled, true);
        store.set(SettingsKeys::listContinuationEnabled, false);
        scheduler.runUntilIdle();
        tray = std::make_unique<TrayMenu>(TrayMenu::Dependencies{
            .defaults = store,
            .notifications = center,
            .scheduler = scheduler,
            .requests = &requests,
            .prompts = &prompts,
            .paths = nullptr,
            .makeSettingsWindow =
                [this] {
                    ++settingsWindowsMade;
                    // Made without a parent, so closing it has to delete it; the settings test
                    // checks that it does.
                    auto* w = new QWidget;
                    w->setWindowTitle("Настройки");
                    return w;
                },
            .checkForUpdates = [this] { ++updateChecks; },
            .quit = [this] { ++quits; },
            .presentAbout = [this](const QString& title, const QString& text) { abouts << title << text; },
            .diagnostics = &diagnostics,
        });
    }
    void TearDown() override {
        // The tray goes while the objects it refers to are still alive, and the event pass then
        // handles what its destruction left queued.
        tray.reset();
        widgettest::processEvents();
    }

    // Action texts, "-" for separators, "[x]" before checked items, "(off)" after disabled ones.
    QStringList entries() const {
        QStringList out;
        for (QAction* a : tray->menu()->actions()) {
            if (a->isSeparator()) {
                out << "-";
                continue;
            }
            // Marks are put around the text in a fixed order, so a checked and disabled item would
            // read "[x] text (off)".
            QString t = (a->isChecked() ? "[x] " : "") + a->text();
            if (!a->isEnabled()) t += " (off)";
            out << t;
        }
        return out;
    }
    // Finds the first item with exactly this text, without the marks that entries() adds. A
    // missing item gives null, and the tests that call trigger() on the result count on the item
    // being there.
    QAction* action(const QString& text) const {
        for (QAction* a : tray->menu()->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
};

TEST_F(TrayMenuFixture, MenuWithoutRequestsOrPromptsHasTheFixedItemsInOrder) {
    tray->setupStatusItem();
    EXPECT_EQ(entries(), (QStringList{"О программе", "-", "[x] Автоподмена слов", "Автопродолжение списков", "-",
                                      "Проверить обновления...", "-", "Настройки...", "-", "Выйти"}));
    EXPECT_EQ(tray->statusItem()->toolTip(), TrayMenu::normalToolTip);
    EXPECT_EQ(tray->statusItem()->contextMenu(), tray->menu());
}

TEST_F(TrayMenuFixture, ActiveRequestAddsTheCancelItemUntilItIsCancelled) {
    requests.active = 1;
    tray->setupStatusItem();
    ASSERT_GE(entries().size(), 3);
    EXPECT_EQ(entries().mid(0, 3), (QStringList{"Отменить запрос", "-", "О программе"}));
    action("Отменить запрос")->trigger();
    EXPECT_EQ(requests.cancels, 1);
    // The fake has already zeroed its count, and this notification is what makes the menu look
    // again and drop the item.
    center.post(requestsChangedNotification);
    scheduler.runUntilIdle();
    EXPECT_EQ(entries().first(), "О программе");
}

TEST_F(TrayMenuFixture, LoadedPromptsAreListedWithTheirHotkeysInTheDesktopsNames) {
    // The three prompts cover a hotkey in the usual order, none at all, and one in lower case with
    // the modifiers swapped. The last reads "Ctrl+Shift+T" in the menu, and the one without a
    // hotkey gets no bullet.
    prompts.setPrompts({PromptModel("Исправить", "", "Control+Shift+S", "m"), PromptModel("Сократить", "", "", "m"),
                        PromptModel("Тон", "", "shift+control+t", "m")});
    tray->setupStatusItem();
    QStringList e = entries();
    int at = e.indexOf("Доступные промпты: (off)");
    // Above 0 rather than at least 0: the heading must exist and have an entry before it, which
    // the next line reads.
    ASSERT_GT(at, 0);
    EXPECT_EQ(e[at - 1], "-");
    EXPECT_EQ(e.mid(at + 1, 4), (QStringList{"  Исправить • Ctrl+Shift+S (off)", "  Сократить (off)",
                                             "  Тон • Ctrl+Shift+T (off)", "-"}));
}

TEST_F(TrayMenuFixture, PromptsTheStoreTookInAfterTheLastRebuildShowWhenTheMenuOpens) {
    prompts.setPrompts({PromptModel("Исправить", "", "Control+Shift+S", "m")});
    tray->setupStatusItem();
    // The pane's write rebuilt the menu; the store's reload lands afterwards.
    prompts.setPrompts({PromptModel("Исправить", "", "Control+Shift+S", "m"), PromptModel("Новый", "", "", "m")});
    // Emitting the signal by hand stands for opening the menu, without a popup that would wait for
    // input.
    emit tray->menu()->aboutToShow();
    QStringList e = entries();
    int at = e.indexOf("Доступные промпты: (off)");
    ASSERT_GT(at, 0);
    EXPECT_EQ(e.mid(at - 1, 5),
              (QStringList{"-", "Доступные промпты: (off)", "  Исправить • Ctrl+Shift+S (off)", "  Новый (off)", "-"}));
    // With the heading at index at and two prompts after it, at + 3 is the separator. The update
    // item follows directly, so refilling the section left no second separator behind.
    EXPECT_EQ(e.mid(at + 3, 2), (QStringList{"-", "Проверить обновления..."}));

    // Emptying the list must take away the heading and its separator too, giving exactly the menu
    // that has no prompts.
    prompts.setPrompts({});
    emit tray->menu()->aboutToShow();
    EXPECT_EQ(entries(), (QStringList{"О программе", "-", "[x] Автоподмена слов", "Автопродолжение списков", "-",
                                      "Проверить обновления...", "-", "Настройки...", "-", "Выйти"}));
    prompts.setPrompts({PromptModel("Тон", "", "", "m")});
    emit tray->menu()->aboutToShow();
    // The section comes back in its old place: index 4 is the separator after the two toggles,
    // then heading, prompt and closing separator.
    EXPECT_EQ(entries().mid(4, 4), (QStringList{"-", "Доступные промпты: (off)", "  Тон (off)", "-"}));
}

TEST_F(TrayMenuFixture, TogglingTwiceRestoresTheValueAndTheCheckMark) {
    tray->setupStatusItem();
    action("Автоподмена слов")->trigger();
    // The new value reaches the check mark through a queued notification. The item is looked up
    // again after each run because a rebuild may have replaced it.
    scheduler.runUntilIdle();
    EXPECT_FALSE(store.boolean(SettingsKeys::autoReplacementEnabled));
    EXPECT_FALSE(action("Автоподмена слов")->isChecked());
    action("Автоподмена слов")->trigger();
    scheduler.runUntilIdle();
    EXPECT_TRUE(store.boolean(SettingsKeys::autoReplacementEnabled));
    EXPECT_TRUE(action("Автоподмена слов")->isChecked());

    action("Автопродолжение списков")->trigger();
    scheduler.runUntilIdle();
    EXPECT_TRUE(store.boolean(SettingsKeys::listContinuationEnabled));
    EXPECT_TRUE(action("Автопродолжение списков")->isChecked());
}

TEST_F(TrayMenuFixture, SeveralSettingChangesInOnePassRebuildTheMenuOnce) {
    tray->setupStatusItem();
    // setupStatusItem has already asked about requests, so the difference from this point is what
    // counts.
    int before = requests.asked;
    store.set(SettingsKeys::autoReplacementEnabled, false);
    store.set(SettingsKeys::listContinuationEnabled, true);
    store.set(SettingsKeys::translationHotkey, std::string("Control+T"));
    scheduler.runUntilIdle();
    // Three settings changed before the scheduler ran, yet the menu asked about requests once: the
    // changes were merged into one rebuild.
    EXPECT_EQ(requests.asked - before, 1);
    EXPECT_EQ(entries().mid(2, 2), (QStringList{"Автоподмена слов", "[x] Автопродолжение списков"}));
}

TEST_F(TrayMenuFixture, ProcessingNotificationsSwapTheIconOnceTheItemExists) {
    center.post(TrayMenu::startProcessingNotification);
    scheduler.runUntilIdle();
    EXPECT_FALSE(tray->isProcessing());  // no item yet: nothing to change

    tray->setupStatusItem();
    center.post(TrayMenu::startProcessingNotification);
    scheduler.runUntilIdle();
    EXPECT_TRUE(tray->isProcessing());
    EXPECT_EQ(tray->iconState(), TrayMenu::IconState::processing);
    EXPECT_EQ(tray->statusItem()->toolTip(), TrayMenu::processingToolTip);
    center.post(TrayMenu::stopProcessingNotification);
    scheduler.runUntilIdle();
    EXPECT_FALSE(tray->isProcessing());
    EXPECT_EQ(tray->statusItem()->toolTip(), TrayMenu::normalToolTip);
}

TEST_F(TrayMenuFixture, PermissionItemHasItsOwnMenuAndIsReplacedByTheNormalOne) {
    tray->showPermissionRequiredStatusItem();
    // Until permission is given, the menu offers nothing but the notice and a way to quit.
    EXPECT_EQ(entries(), (QStringList{"⚠️ Требуются разрешения Accessibility (off)", "-", "Выйти"}));
    EXPECT_EQ(tray->statusItem()->toolTip(), TrayMenu::permissionToolTip);
    action("Выйти")->trigger();
    EXPECT_EQ(quits, 1);
    tray->setupStatusItem();
    EXPECT_EQ(tray->iconState(), TrayMenu::IconState::normal);
    EXPECT_EQ(entries().first(), "О программе");
}

TEST_F(TrayMenuFixture, MissingTrayIsReportedOnceAndTheProgramGoesOn) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this display has a tray";
    tray->showPermissionRequiredStatusItem();
    tray->setupStatusItem();
    std::string said = diagnostics.str();
    EXPECT_NE(said.find("no system tray"), std::string::npos);
    // The first and the last place where the text occurs are the same, so two calls that both
    // needed a tray produced one message.
    EXPECT_EQ(said.find("no system tray"), said.rfind("no system tray"));
    EXPECT_NE(tray->menu(), nullptr);
}

TEST_F(TrayMenuFixture, SettingsOpenOnceAndAfreshAfterClosing) {
    tray->setupStatusItem();
    action("Настройки...")->trigger();
    scheduler.runUntilIdle();
    // A QPointer turns null when its widget is destroyed, which is how the test sees below that
    // closing really deletes the window.
    QPointer<QWidget> first = tray->settingsWindow();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    center.post(TrayMenu::openSettingsNotification);
    scheduler.runUntilIdle();
    // The factory ran once: a request that arrives while the window is open reuses it.
    EXPECT_EQ(settingsWindowsMade, 1);
    EXPECT_EQ(tray->settingsWindow(), first.data());
    // Asked again while minimised (a second start of the program), it comes back.
    first->setWindowState(Qt::WindowMinimized);
    tray->openSettings();
    scheduler.runUntilIdle();
    EXPECT_FALSE(first->isMinimized());
    EXPECT_EQ(settingsWindowsMade, 1);

    first->close();
    // Deletion after close() happens on a later turn of the event loop, so the pointer is checked
    // after this pass.
    widgettest::processEvents();
    EXPECT_FALSE(first);
    tray->openSettings();
    scheduler.runUntilIdle();
    EXPECT_EQ(settingsWindowsMade, 2);
    tray->settingsWindow()->close();
}

TEST_F(TrayMenuFixture, AboutAndUpdateItemsRunTheirActions) {
    tray->setupStatusItem();
    action("О программе")->trigger();
    // The callback appends title and text, so one call leaves two entries.
    ASSERT_EQ(abouts.size(), 2);
    EXPECT_EQ(abouts[0], "Vextil");
    QStringList lines = abouts[1].split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "Переключение раскладки выделенного текста и AI обработка.");
    EXPECT_EQ(lines[1], "");
    EXPECT_TRUE(lines[3].startsWith("Поддержка: "));
    EXPECT_TRUE(lines[4].startsWith("Вебсайт: "));
    action("Проверить обновления...")->trigger();
    EXPECT_EQ(updateChecks, 1);
}

// Names are matched without regard to case, and several spellings lead to one: "Cmd" and "Command"
// give Super, "Option" gives Alt. Modifiers are also put in order, so "shift+control+t" becomes
// "Ctrl+Shift+T". An empty hotkey stays empty.
TEST(TrayMenuHotkeyDisplay, ShowsTheDesktopsModifierNames) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"Control+Shift+S", "Ctrl+Shift+S"},
        {"Ctrl+Cmd+K", "Ctrl+Super+K"},
        {"Option+Command+Return", "Alt+Super+Return"},
        {"shift+control+t", "Ctrl+Shift+T"},
        {"Option", "Alt"},
    };
    for (const auto& c : cases) EXPECT_EQ(TrayMenu::hotkeyDisplayString(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

} // namespace
} // namespace vextil
