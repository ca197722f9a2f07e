/*
 * Drives the exclusions pane as a user would, through its buttons, rows and switches, over
 * in-memory settings and a fixed list of applications. The pane edits an ExclusionStore, which
 * saves the encoded list under one settings key. The tests read that key back, so they see what
 * was saved and not only what is on screen, and they compare write counts where nothing should
 * have been saved.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QListWidget>
#include <QPushButton>

#include "fakes/FakeApplicationCatalog.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "WidgetTestSupport.h"
#include "app/EmptyStateView.h"
#include "app/ExclusionsPane.h"
#include "app/ProgramSelector.h"
#include "app/SettingsSectionHeader.h"
#include "app/ToggleSwitch.h"
#include "keyboard/ExclusionStore.h"
#include "model/RecordListCodec.h"

using namespace vextil;

namespace {

struct ExclusionsPaneTest : ::testing::Test {
    void SetUp() override {
        // Qt needs an application object before the first widget is constructed, so this comes
        // before anything else.
        widgettest::widgetTestApplication();
        catalog.entries = {{"org.gnome.gedit", "Текстовый редактор", "", "/usr/share/applications/org.gnome.gedit.desktop"},
                           {"firefox-esr", "Firefox ESR", "firefox-esr", "/usr/share/applications/firefox-esr.desktop"}};
    }

    std::vector<ExcludedProgram> stored() const {
        // A key that was never written gives an empty vector, just like a stored empty list; the
        // removal test reads the raw bytes to tell the two apart.
        auto bytes = settings.data("excludedPrograms");
        return bytes ? decodeRecordList<ExcludedProgram>(*bytes).records : std::vector<ExcludedProgram>{};
    }
    std::unique_ptr<ExclusionsPane> openPane() {
        auto pane = std::make_unique<ExclusionsPane>(store, catalog);
        pane->show();
        return pane;
    }
    // Opens the selector's chooser and picks the row with that name.
    static void choose(ProgramSelector* selector, const QString& name) {
        selector->click();
        // The dialog is still open when click() returns, which lets the test pick a row in it from
        // outside.
        QDialog* chooser = selector->chooser();
        // A failed ASSERT returns from this helper only, and the calling test carries on with its
        // own checks.
        ASSERT_NE(chooser, nullptr);
        auto* list = chooser->findChild<QListWidget*>();
        auto found = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        list->setCurrentItem(found.front());
        chooser->accept();
        widgettest::processEvents();
    }

    fakes::InMemoryKeyValueStore settings;
    fakes::FakeApplicationCatalog catalog;
    // Built from settings, so it has to stay declared after it.
    ExclusionStore store{settings};
};

TEST_F(ExclusionsPaneTest, EmptyListShowsHeaderAndEmptyStateWithItsAddButtonAndWritesNothing) {
    auto pane = openPane();
    EXPECT_TRUE(pane->showsEmptyState());
    // isVisibleTo() asks whether the widget would show along with the pane, so the answer does not
    // depend on the window really being on screen.
    EXPECT_TRUE(pane->emptyStateSelector()->isVisibleTo(pane.get()));
    EXPECT_FALSE(pane->listSelector()->isVisibleTo(pane.get()));
    EXPECT_TRUE(widgettest::showsText(pane.get(), QStringLiteral("Нет исключенных программ")));
    EXPECT_TRUE(widgettest::showsText(
        pane.get(),
        QStringLiteral("Добавьте программы, для которых нужно отключить принудительное переключение по горячей клавише")));
    EXPECT_EQ(pane->findChild<SettingsSectionHeader*>()->title(), QStringLiteral("Исключения"));
    EXPECT_EQ(pane->emptyStateSelector()->text(), QStringLiteral("Добавить программу"));
    EXPECT_EQ(settings.writeCount(), 0);
}

TEST_F(ExclusionsPaneTest, ChosenApplicationIsSavedOnceAndTheListReplacesTheEmptyState) {
    auto pane = openPane();
    choose(pane->emptyStateSelector(), QStringLiteral("Текстовый редактор"));
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].bundleIdentifier, "org.gnome.gedit");
    EXPECT_EQ(stored()[0].name, "Текстовый редактор");
    EXPECT_TRUE(stored()[0].isEnabled);
    EXPECT_FALSE(pane->showsEmptyState());
    EXPECT_TRUE(pane->listSelector()->isVisibleTo(pane.get()));
    EXPECT_FALSE(pane->removeButton()->isVisibleTo(pane.get()));

    // Comparing the count before and after shows that a duplicate causes no write at all, not even
    // one of an unchanged list.
    int writes = settings.writeCount();
    choose(pane->listSelector(), QStringLiteral("Текстовый редактор"));
    EXPECT_EQ(store.programs().size(), 1u) << "an application already listed is not added again";
    EXPECT_EQ(settings.writeCount(), writes);
}

TEST_F(ExclusionsPaneTest, RemoveButtonAppearsForTheSelectedRowAndRemovesExactlyIt) {
    store.add(ExcludedProgram("org.gnome.gedit", "Gedit", std::nullopt, true));
    store.add(ExcludedProgram("firefox-esr", "Firefox", std::nullopt, true));
    auto pane = openPane();
    // The id is copied while both entries exist; after the removal below, index 1 would be out of
    // range.
    const Uuid firefox = store.programs()[1].id;

    pane->tapRow(firefox);
    EXPECT_TRUE(pane->removeButton()->isVisibleTo(pane.get()));
    pane->tapRow(firefox);
    EXPECT_FALSE(pane->selectedProgramId().has_value()) << "tapping the selected row deselects it";
    EXPECT_FALSE(pane->removeButton()->isVisibleTo(pane.get()));

    // The second tap cleared the selection, so the row has to be selected again before the button
    // has something to remove.
    pane->tapRow(firefox);
    pane->removeButton()->click();
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].bundleIdentifier, "org.gnome.gedit");
    EXPECT_FALSE(pane->removeButton()->isVisibleTo(pane.get()));

    pane->tapRow(store.programs()[0].id);
    pane->removeSelectedProgram();
    EXPECT_TRUE(pane->showsEmptyState());
    auto bytes = settings.data("excludedPrograms");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "[]") << "an emptied list is stored, not removed";
}

TEST_F(ExclusionsPaneTest, SwitchingAnEntryOffKeepsItListedAndSavesAtOnce) {
    store.add(ExcludedProgram("org.gnome.gedit", "Gedit", std::nullopt, true));
    auto pane = openPane();
    auto* toggle = pane->findChild<ToggleSwitch*>();
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    widgettest::processEvents();
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_FALSE(stored()[0].isEnabled);
    // The switch is looked up again instead of through the old pointer, which stays correct even
    // if the pane rebuilt its rows after the save.
    EXPECT_EQ(pane->findChildren<ToggleSwitch*>().size(), 1) << "the row survives its own switch";
    EXPECT_FALSE(pane->findChild<ToggleSwitch*>()->isChecked());
}

TEST_F(ExclusionsPaneTest, ChooserCancelledAddsNothing) {
    auto pane = openPane();
    pane->emptyStateSelector()->click();
    pane->emptyStateSelector()->chooser()->reject();
    widgettest::processEvents();
    EXPECT_TRUE(store.programs().empty());
    EXPECT_EQ(settings.writeCount(), 0);
}

TEST_F(ExclusionsPaneTest, PaneLeavesTheStoreWithoutAHandlerThatPointsAtIt) {
    {
        // The inner scope destroys the pane while the store lives on. A handler left in the store
        // would then run on a destroyed object at the next add().
        auto pane = openPane();
    }
    store.add(ExcludedProgram("org.gnome.gedit", "Gedit", std::nullopt, true));  // must not reach the dead pane
    EXPECT_EQ(store.programs().size(), 1u);
}

} // namespace
