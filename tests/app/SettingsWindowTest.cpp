/*
 * Exercises the settings window's sidebar, pane switching and stores, and then the two-slide
 * onboarding window. The settings tests replace the real panes with labels that show the section
 * title and count how often they are built. Selecting a section builds its pane anew, while the
 * stores belong to the window and survive the switch. Closing the window writes out a symbol edit
 * that is still pending.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "WidgetTestSupport.h"
#include "app/OnboardingWindow.h"
#include "app/SettingsWindow.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"

namespace vextil {
namespace {

struct SettingsWindowFixture : ::testing::Test {
    // The window is given the store, centre and scheduler, so they are declared before it and
    // outlive it; the store in turn needs the centre.
    fakes::ManualScheduler scheduler;
    NotificationCenter center{&scheduler};
    fakes::InMemoryKeyValueStore store{&center};
    std::map<SettingsSection, int> built;
    std::unique_ptr<SettingsWindow> window;

    void SetUp() override {
        widgettest::widgetTestApplication();
        window = std::make_unique<SettingsWindow>(store, center, scheduler);
        // Factories are registered before the window is shown, so the first pane displayed is
        // already a label. The section is captured by value because the factory runs long after
        // the loop has moved on.
        for (SettingsSection s : allSettingsSections)
            window->setPaneFactory(s, [this, s](SettingsWindow&) {
                ++built[s];
                return new QLabel(QString::fromUtf8(title(s).data()));
            });
        window->show();
    }
    // Destroys the window while the objects it was given are still alive, then runs whatever it
    // left in the event queue.
    void TearDown() override {
        window.reset();
        widgettest::processEvents();
    }
    // The unchecked cast holds because the factories set above build nothing but labels.
    QString paneText() const { return static_cast<QLabel*>(window->currentPane())->text(); }
};

TEST_F(SettingsWindowFixture, OpensOnTheGeneralPaneWithItsRowHighlighted) {
    EXPECT_EQ(window->windowTitle(), "Настройки");
    EXPECT_EQ(window->selectedSection(), SettingsSection::general);
    EXPECT_EQ(paneText(), "Общие");
    EXPECT_TRUE(window->sidebarRow(SettingsSection::general)->isChecked());
    for (SettingsSection s : {SettingsSection::exclusions, SettingsSection::prompts, SettingsSection::dictionary,
                              SettingsSection::symbolReplacement})
        EXPECT_FALSE(window->sidebarRow(s)->isChecked());
}

TEST_F(SettingsWindowFixture, SidebarListsTheSectionsInOrderWithTheirTitles) {
    QStringList titles;
    // Starts below zero so that a first row placed at y = 0 also passes the strictly increasing
    // check.
    int lastY = -1;
    for (SettingsSection s : allSettingsSections) {
        auto* row = window->sidebarRow(s);
        titles << row->text();
        EXPECT_GT(row->y(), lastY);
        lastY = row->y();
    }
    EXPECT_EQ(titles, (QStringList{"Общие", "Исключения", "Промпты", "Словарь", "Автоподмена"}));
}

TEST_F(SettingsWindowFixture, ClickingTheEmptySpaceOfARowSelectsItsSectionWithAFreshPane) {
    auto* row = window->sidebarRow(SettingsSection::dictionary);
    // Four pixels from the right edge, away from the text, to show that the row responds across
    // its width.
    const QPointF at(row->width() - 4, row->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, row->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    // A release names the button that went up but lists none as still held, hence the empty set of
    // buttons.
    QMouseEvent release(QEvent::MouseButtonRelease, at, row->mapToGlobal(at), Qt::LeftButton, {}, {});
    QCoreApplication::sendEvent(row, &press);
    QCoreApplication::sendEvent(row, &release);
    EXPECT_EQ(window->selectedSection(), SettingsSection::dictionary);
    EXPECT_EQ(paneText(), "Словарь");
    EXPECT_TRUE(row->isChecked());
    EXPECT_FALSE(window->sidebarRow(SettingsSection::general)->isChecked());

    // The section was built once by the click. Leaving and coming back builds it again, so the
    // count of 2 shows that panes are not kept for reuse.
    window->selectSection(SettingsSection::general);
    window->selectSection(SettingsSection::dictionary);
    EXPECT_EQ(built[SettingsSection::dictionary], 2);
}

TEST_F(SettingsWindowFixture, SwitchingSectionsKeepsTheStores) {
    // Compares addresses, not contents: a store created anew with equal data would fail, and edits
    // not yet written would have been lost with the old one.
    ExclusionStore* exclusions = &window->exclusionStore();
    SymbolReplacementStore* symbols = &window->symbolReplacementStore();
    window->selectSection(SettingsSection::symbolReplacement);
    window->selectSection(SettingsSection::prompts);
    window->selectSection(SettingsSection::symbolReplacement);
    EXPECT_EQ(&window->exclusionStore(), exclusions);
    EXPECT_EQ(&window->symbolReplacementStore(), symbols);
}

TEST_F(SettingsWindowFixture, ClosingSavesASymbolEditStillWaiting) {
    // Finishes work already scheduled, so that it cannot be mistaken for the write made by
    // closing.
    scheduler.runUntilIdle();
    auto edited = window->symbolReplacementStore().replacements();
    ASSERT_FALSE(edited.empty());
    edited.front().replacement = "→→";
    window->symbolReplacementStore().setReplacements(edited);
    // Read after the edit but without running the scheduler. If the edit had been written at once,
    // this would equal the later value and the last check would fail; the difference shows that
    // closing did the write.
    auto before = store.data(SymbolReplacementStore::storageKey);
    window->close();
    auto after = store.data(SymbolReplacementStore::storageKey);
    ASSERT_TRUE(after);
    EXPECT_NE(before, after);
}

TEST(OnboardingWindowTest, NextThenBackReturnsToTheFirstSlideAndSkipOrDoneClose) {
    widgettest::widgetTestApplication();
    int closes = 0;
    // The callback just counts, so the window stays usable after Skip and the test can go on with
    // it.
    OnboardingWindow window([&] { ++closes; }, {}, {});
    window.present(false);
    EXPECT_EQ(window.size(), QSize(524, 413));
    EXPECT_EQ(window.leftButton()->text(), "Пропустить");
    EXPECT_EQ(window.rightButton()->text(), "Далее");
    window.rightButton()->click();
    EXPECT_EQ(window.currentSlide(), 1);
    EXPECT_EQ(window.leftButton()->text(), "Назад");
    EXPECT_EQ(window.rightButton()->text(), "Готово");
    window.leftButton()->click();
    EXPECT_EQ(window.currentSlide(), 0);
    EXPECT_EQ(closes, 0);
    window.leftButton()->click();  // Skip
    EXPECT_EQ(closes, 1);
    // Skip left the window on the first slide, so it takes two clicks on the right button: one to
    // move on, one to finish.
    window.rightButton()->click();
    window.rightButton()->click();  // Done
    EXPECT_EQ(closes, 2);
}

TEST(OnboardingWindowTest, SitsCentredOneHundredFiftyBelowTheMiddle) {
    // Half of the 524 by 413 window is 262 by 206 in whole pixels. On this screen that gives x =
    // 960 - 262 = 698 and y = 540 - 206 + 150 = 484.
    QPoint at = OnboardingWindow::placement(QRect(0, 0, 1920, 1080));
    EXPECT_EQ(at, QPoint(960 - 262, 540 - 206 + 150));
}

} // namespace
} // namespace vextil
