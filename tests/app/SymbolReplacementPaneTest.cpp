/*
 * Runs the replacement list pane against a real store that writes to an in-memory settings store,
 * with time moved by hand. Clicks and typing go in through the pane's widgets, and results are
 * read back either from the live store or by decoding the saved bytes. The difference matters:
 * adding and deleting are saved at once, while typed text waits for the store's delay on the
 * manual scheduler. The counts rest on eight default pairs, each shown as a row of two text
 * fields.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "WidgetTestSupport.h"
#include "app/FocusAwareTextField.h"
#include "app/IconButton.h"
#include "app/StyledTextField.h"
#include "app/SymbolReplacementPane.h"
#include "core/NotificationCenter.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"
#include "keyboard/SymbolReplacementStore.h"
#include "model/RecordListCodec.h"

using namespace vextil;

namespace {

struct SymbolReplacementPaneTest : ::testing::Test {
    void SetUp() override { widgettest::widgetTestApplication(); }

    // The store takes the opposite of seed. The 0.3 seconds is the delay that the typing test
    // later advances the scheduler by. The returned store keeps using the fixture's members, so it
    // must not outlive them; as a local of the test body it is gone first.
    std::unique_ptr<SymbolReplacementStore> makeStore(bool seed) {
        return std::make_unique<SymbolReplacementStore>(settings, center, scheduler, !seed, Seconds(0.3));
    }
    // Decodes what was really written, not what the store holds in memory. A missing key gives an
    // empty list, so it cannot be told from a saved empty one here.
    std::vector<SymbolReplacement> stored() const {
        auto bytes = settings.data("symbolReplacements");
        return bytes ? decodeRecordList<SymbolReplacement>(*bytes).records : std::vector<SymbolReplacement>{};
    }
    // Visible fields in child order, which the tests read as trigger, replacement, trigger,
    // replacement down the rows. isVisibleTo asks whether a field would show inside the pane,
    // leaving out ones that are hidden.
    static std::vector<StyledTextField*> fields(QWidget* pane) {
        std::vector<StyledTextField*> out;
        for (auto* f : pane->findChildren<StyledTextField*>())
            if (f->isVisibleTo(pane)) out.push_back(f);
        return out;
    }
    static std::vector<IconButton*> deleteButtons(QWidget* pane) {
        std::vector<IconButton*> out;
        for (auto* b : pane->findChildren<IconButton*>())
            if (b->isVisibleTo(pane)) out.push_back(b);
        return out;
    }

    // The scheduler is declared first because the notification center keeps its address, and
    // members are destroyed in reverse order.
    fakes::ManualScheduler scheduler;
    NotificationCenter center{&scheduler};
    fakes::InMemoryKeyValueStore settings;
};

TEST_F(SymbolReplacementPaneTest, EmptyListShowsTheEmptyStateWithAddAndRestoreButtons) {
    // An empty list saved beforehand differs from no saved list: even with seeding asked for, the
    // defaults must not come back.
    settings.set("symbolReplacements", encodeRecordList(std::vector<SymbolReplacement>{}));
    auto store = makeStore(true);
    SymbolReplacementPane pane(*store);
    pane.show();
    EXPECT_TRUE(pane.showsEmptyState());
    EXPECT_TRUE(widgettest::showsText(&pane, QStringLiteral("Нет автоподмен")));
    EXPECT_TRUE(pane.addButton()->isVisibleTo(&pane));
    EXPECT_TRUE(pane.restoreButton()->isVisibleTo(&pane));
    EXPECT_EQ(pane.addButton()->text(), QStringLiteral("Добавить новую замену"));
    EXPECT_EQ(pane.restoreButton()->text(), QStringLiteral("Восстановить стандартные замены"));
}

TEST_F(SymbolReplacementPaneTest, AddingSavesAnEmptyPairAtOnceAndLeavesTheRestoreButtonAlone) {
    auto store = makeStore(true);
    SymbolReplacementPane pane(*store);
    pane.show();
    EXPECT_FALSE(pane.hasMissingDefaults());
    pane.addButton()->click();
    widgettest::processEvents();
    // Eight defaults plus the new pair make nine, and two fields for each give the 18 below. The
    // scheduler is not advanced, so the save did not wait for the delay.
    ASSERT_EQ(stored().size(), 9u);
    EXPECT_EQ(stored().back().symbol, "");
    EXPECT_EQ(stored().back().replacement, "");
    EXPECT_FALSE(pane.restoreButton()->isVisibleTo(&pane));
    EXPECT_EQ(fields(&pane).size(), 18u);
    EXPECT_TRUE(pane.showsIncompleteNotice()) << "a pair without texts does nothing, and the pane says so";
}

TEST_F(SymbolReplacementPaneTest, DeletingADefaultShowsRestoreWhichAppendsItWithItsFixedId) {
    auto store = makeStore(true);
    SymbolReplacementPane pane(*store);
    pane.show();
    // The first row shows the first default, so its id is noted before the row is deleted.
    // Restoring has to bring back that same id at the end of the list, not a new one at the front.
    const Uuid arrow = SymbolReplacementStore::defaultReplacements()[0].id;
    deleteButtons(&pane).front()->click();
    widgettest::processEvents();
    ASSERT_EQ(stored().size(), 7u);
    EXPECT_TRUE(pane.restoreButton()->isVisibleTo(&pane));

    pane.restoreButton()->click();
    widgettest::processEvents();
    ASSERT_EQ(stored().size(), 8u);
    EXPECT_EQ(stored().back().id, arrow);
    EXPECT_FALSE(pane.restoreButton()->isVisibleTo(&pane));
}

TEST_F(SymbolReplacementPaneTest, TypingChangesTheStoreAndIsSavedByItsDebounceOnly) {
    auto store = makeStore(true);
    SymbolReplacementPane pane(*store);
    pane.show();
    // The baseline is taken after the pane is shown, so writes made while seeding do not count.
    int writes = settings.writeCount();
    // Index 1 is the replacement half of the first row. Its default is an arrow, and typing "!"
    // after it gives the arrow followed by "!".
    StyledTextField* replacement = fields(&pane)[1];
    replacement->field()->setFocus();
    widgettest::typeText(replacement->field(), QStringLiteral("!"));
    EXPECT_EQ(store->replacements()[0].replacement, "\u2192!");
    EXPECT_EQ(settings.writeCount(), writes) << "the pane itself does not save typed text";
    EXPECT_FALSE(pane.restoreButton()->isVisibleTo(&pane)) << "an edited default is still present";
    EXPECT_EQ(fields(&pane)[1], replacement) << "the row being typed in is kept";

    // Moving time by the full delay lets the pending save run.
    scheduler.advance(Seconds(0.3));
    ASSERT_FALSE(stored().empty());
    EXPECT_EQ(stored()[0].replacement, "\u2192!");
}

TEST_F(SymbolReplacementPaneTest, LeavingThePaneKeepsTheStoreWorking) {
    auto store = makeStore(true);
    {
        // The pane goes away while the store lives on, so anything it registered with the store
        // must go with it, or the add below would reach a destroyed widget.
        SymbolReplacementPane pane(*store);
    }
    store->add(SymbolReplacement(Uuid::random(), "a", "b"));
    EXPECT_EQ(stored().size(), 9u);
}

TEST_F(SymbolReplacementPaneTest, AddedPairIsScrolledIntoViewWithTheCaretInItsTrigger) {
    auto store = makeStore(true);
    SymbolReplacementPane pane(*store);
    pane.resize(399, 450);  // the settings window's detail area
    pane.show();
    pane.activateWindow();
    widgettest::processEvents();
    pane.addReplacement();
    widgettest::processEvents();
    auto* list = pane.findChild<QScrollArea*>();
    ASSERT_TRUE(list);
    // Without something to scroll, the visibility check below would pass even if the pane never
    // moved the list.
    ASSERT_GT(list->verticalScrollBar()->maximum(), 0) << "the defaults alone fill more than the list shows";
    std::vector<StyledTextField*> all = fields(&pane);
    ASSERT_GE(all.size(), 2u);
    // The new pair is the last row, so its trigger is the second field from the end.
    StyledTextField* trigger = all[all.size() - 2];
    EXPECT_TRUE(trigger->text().isEmpty());
    EXPECT_TRUE(list->viewport()->rect().contains(widgettest::rectIn(trigger, list->viewport())));
    EXPECT_EQ(QApplication::focusWidget(), trigger->field());
}

} // namespace
