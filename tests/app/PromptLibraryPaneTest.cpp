/*
 * Drives the prompt list pane and its editor against in-memory fakes and checks what reaches
 * storage. A change goes from the editor or a pane call into the pane's list, then as JSON into
 * the settings under "customPrompts", then out as a notification. Pane tests fill the fake store
 * before opening the pane, since the settings are where the pane writes and not where the fake
 * store gets its prompts. The editor tests work without a pane and collect saved prompts from a
 * callback instead.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "WidgetTestSupport.h"
#include "app/IconButton.h"
#include "app/PromptEditor.h"
#include "app/PromptLibraryPane.h"
#include "core/NotificationCenter.h"
#include "fakes/FakePromptStore.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"
#include "model/RecordListCodec.h"

using namespace vextil;

namespace {

// Builds a prompt with a fixed id. The parse result is dereferenced unchecked, so the id must be a
// well-formed UUID.
PromptModel preset(const char* id, const char* title, const char* hotkey) {
    return PromptModel(*Uuid::parse(id), title, "Текст {{copied_text}}", hotkey, "gpt-5-mini");
}

struct PromptLibraryPaneTest : ::testing::Test {
    void SetUp() override {
        widgettest::widgetTestApplication();
        // Delivery on the posting thread lets a test read the count right after a change, without
        // running the scheduler first.
        observer = center.observe(promptsDidChangeNotification, Delivery::PosterThread,
                                  [this](const Notification&) { ++announcements; });
    }
    // The pane gets its prompts from the store when it opens, so a test that wants a filled list
    // calls setPrompts before this.
    std::unique_ptr<PromptLibraryPane> openPane() {
        auto pane = std::make_unique<PromptLibraryPane>(store, presets, settings, center);
        pane->show();
        return pane;
    }
    // Decodes the bytes in the settings instead of asking the pane, so a check sees what was
    // really written. A missing key and a stored empty list both give an empty vector; a test that
    // must tell them apart reads the bytes itself.
    std::vector<PromptModel> stored() const {
        auto bytes = settings.data("customPrompts");
        return bytes ? decodeRecordList<PromptModel>(*bytes).records : std::vector<PromptModel>{};
    }

    // Member order matters: the centre and the store take the scheduler when they are built, so it
    // comes first and is destroyed after them.
    fakes::ManualScheduler scheduler;
    NotificationCenter center{&scheduler};
    fakes::InMemoryKeyValueStore settings;
    fakes::FakePromptStore store{scheduler};
    std::vector<PromptModel> presets = {preset("6810839C-BD9C-4C64-9151-C3DCE30DEF29", "Краткое изложение",
                                               "Control+Shift+S"),
                                        preset("A4BF9230-6ED9-4966-846D-61CDAEC9CBEF", "Оптимизация промптов",
                                               "Control+Shift+P")};
    // Declared after the centre so that it is destroyed before it, while the centre it is
    // registered with still exists.
    ObserverToken observer;
    int announcements = 0;
};

TEST_F(PromptLibraryPaneTest, StoreWithoutPromptsShowsEmptyStateAndRestoreAndWritesNothing) {
    auto pane = openPane();
    EXPECT_TRUE(pane->showsEmptyState());
    EXPECT_TRUE(widgettest::showsText(pane.get(), QStringLiteral("Нет промптов")));
    EXPECT_TRUE(pane->addButton()->isVisibleTo(pane.get()));
    EXPECT_TRUE(pane->restoreButton()->isVisibleTo(pane.get()));
    EXPECT_EQ(settings.writeCount(), 0);
    EXPECT_EQ(announcements, 0);
}

TEST_F(PromptLibraryPaneTest, OpeningWithPromptsShowsThemWithHotkeyBadgesAndWritesNothing) {
    // Filling the fake store does not touch the settings, so the write count below covers the pane
    // alone.
    store.setPrompts(presets);
    auto pane = openPane();
    EXPECT_FALSE(pane->showsEmptyState());
    EXPECT_FALSE(pane->hasMissingSeedPrompts());
    EXPECT_EQ(pane->rows().size(), 2u);
    // Named as this desktop names the keys; the stored text stays as it is.
    EXPECT_TRUE(widgettest::showsText(pane.get(), QStringLiteral("Ctrl+Shift+S")));
    EXPECT_FALSE(widgettest::showsText(pane.get(), QStringLiteral("Control+Shift+S")));
    EXPECT_EQ(settings.writeCount(), 0) << "what the store read is not rewritten until the user changes it";
}

TEST_F(PromptLibraryPaneTest, DeletingAPresetShowsRestoreWhichAppendsItAndAnnouncesEachChange) {
    store.setPrompts(presets);
    auto pane = openPane();
    // The argument is a list of positions, not ids: {0} takes out the first preset and leaves the
    // second, which moves up to position 0.
    pane->deletePrompts({0});
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].id, presets[1].id);
    EXPECT_TRUE(pane->restoreButton()->isVisibleTo(pane.get()));
    EXPECT_EQ(announcements, 1);

    pane->restoreButton()->click();
    // The order is now second preset, then first. Restoring adds the missing preset after what is
    // there and does not put it back in its old place.
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored()[1].id, presets[0].id) << "restored at the end with its fixed id";
    EXPECT_FALSE(pane->restoreButton()->isVisibleTo(pane.get()));
    EXPECT_EQ(announcements, 2);
}

// The store keeps records it cannot read (from a newer version, say) aside in
// the key; the pane's writes keep them too, whatever it changes.
TEST_F(PromptLibraryPaneTest, UnreadableStoredRecordsSurviveThePanesWrites) {
    // The numeric id and the absent fields keep this record from decoding as a prompt, so the
    // codec returns it among the rejected ones.
    const nlohmann::json unreadable = {{"id", 7}, {"title", "из новой версии"}};
    const std::string list = nlohmann::json::array({presets[0].toJson(), unreadable}).dump();
    settings.set("customPrompts", Bytes(list.begin(), list.end()));
    // The fake store is built without the settings, so the readable record has to be handed to it
    // separately from the raw bytes above.
    store.setPrompts({presets[0]});
    auto pane = openPane();
    pane->upsertPrompt(PromptModel(Uuid::random(), "Мой", "Текст", "", "gpt-5-mini"));
    // With the new prompt the list holds two entries. The first call removes the preset, the
    // second removes the new prompt that moved up to position 0. Together with the insert that
    // makes three changes and three announcements.
    pane->deletePrompts({0});
    pane->deletePrompts({0});
    EXPECT_EQ(announcements, 3);
    auto stored = decodeRecordList<PromptModel>(*settings.data("customPrompts"));
    EXPECT_TRUE(stored.records.empty());
    // No readable prompt is left, yet the rejected record is still in the key, unchanged. A write
    // that encoded just the pane's own list would have lost it.
    EXPECT_EQ(stored.rejected, std::vector<nlohmann::json>{unreadable});
}

TEST_F(PromptLibraryPaneTest, DeletingTheLastPromptStoresAnEmptyList) {
    store.setPrompts({presets[0]});
    auto pane = openPane();
    pane->deletePrompt(presets[0].id);
    auto bytes = settings.data("customPrompts");
    ASSERT_TRUE(bytes);
    // The key stays, holding an empty list, instead of being removed. That keeps "the user deleted
    // everything" distinct from "nothing was ever stored".
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "[]");
    EXPECT_TRUE(pane->showsEmptyState());
}

TEST_F(PromptLibraryPaneTest, EditedPromptKeepsItsPlaceAndANewOneIsAppended) {
    store.setPrompts(presets);
    auto pane = openPane();
    pane->startEditing(presets[0]);
    ASSERT_TRUE(pane->editor());
    pane->editor()->setTitle("Кратко");
    pane->editor()->saveButton()->click();
    // Runs what the save may have left in the event queue before checking that the editor is gone.
    widgettest::processEvents();
    EXPECT_FALSE(pane->editor());
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored()[0].title, "Кратко");
    EXPECT_EQ(stored()[0].id, presets[0].id);

    pane->startNewPrompt();
    pane->editor()->setTitle("  Перевод  ");
    pane->editor()->saveButton()->click();
    ASSERT_EQ(stored().size(), 3u);
    EXPECT_EQ(stored()[2].title, "Перевод");
    // The new-prompt template ends in two line breaks; saving trims them off, just as it trims the
    // spaces around the title.
    EXPECT_EQ(stored()[2].content, "Выполни следующую задачу с текстом {{copied_text}}:");
    EXPECT_NE(stored()[2].id, presets[0].id);
}

TEST_F(PromptLibraryPaneTest, SavingOnlyWhiteSpaceChangesWritesNothing) {
    store.setPrompts(presets);
    auto pane = openPane();
    pane->startEditing(presets[0]);
    // Trimming turns this title back into the stored one, so the prompt to be saved equals the old
    // one and the write is skipped.
    pane->editor()->setTitle(presets[0].title + "  ");
    pane->closeEditor();  // the back button: a valid change is saved on leaving
    EXPECT_EQ(settings.writeCount(), 0);
    EXPECT_EQ(announcements, 0);
}

TEST_F(PromptLibraryPaneTest, BackSavesValidChangesAndDropsABlankTitle) {
    store.setPrompts(presets);
    auto pane = openPane();
    pane->startEditing(presets[1]);
    pane->editor()->setModel("gpt-5.1");
    pane->closeEditor();
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored()[1].model, "gpt-5.1");

    // The model change above has already written, so the count is compared with this value and not
    // with zero.
    int writes = settings.writeCount();
    pane->startEditing(pane->allPrompts()[0]);
    // Three spaces trim to an empty title, which makes the edit invalid. Leaving then discards it,
    // and the list keeps the old title.
    pane->editor()->setTitle("   ");
    EXPECT_TRUE(pane->editor()->validationMessage()->isVisibleTo(pane->editor()));
    pane->closeEditor();
    EXPECT_EQ(settings.writeCount(), writes);
    EXPECT_EQ(pane->allPrompts()[0].title, presets[0].title);
}

TEST_F(PromptLibraryPaneTest, DeletingFromTheEditorRemovesThePromptWithoutSavingItsEdits) {
    store.setPrompts(presets);
    auto pane = openPane();
    pane->startEditing(presets[0]);
    // This edit is valid and would be saved on an ordinary close. Deleting must bypass that save,
    // or the removed prompt would be written back and two records would remain.
    pane->editor()->setTitle("Изменено");
    pane->editor()->deletePrompt();
    widgettest::processEvents();
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].id, presets[1].id);
    EXPECT_FALSE(pane->editor());
}

TEST_F(PromptLibraryPaneTest, PaneGoingAwayWithAnOpenEditorSavesItsValidChanges) {
    store.setPrompts(presets);
    {
        auto pane = openPane();
        pane->startEditing(presets[0]);
        pane->editor()->setHotkey("Control+Option+K");
    }
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored()[0].hotkey, "Control+Option+K");
}

TEST_F(PromptLibraryPaneTest, RowsWithALongUnbreakableWordStayInsideTheListWithTheirOpenButton) {
    // Seventy letters without a space give word wrap no place to break. A row that demanded the
    // full width of that word would grow wider than the list.
    store.setPrompts({PromptModel(*Uuid::parse("6810839C-BD9C-4C64-9151-C3DCE30DEF29"), "Краткое изложение",
                                  "Сделай " + std::string(70, 'w'), "Control+Shift+S", "gpt-5-mini")});
    auto pane = openPane();
    pane->resize(399, 450);  // the settings window's detail area
    // The resize takes full effect once the layout has run, so events are processed before any
    // geometry is read.
    widgettest::processEvents();
    auto* list = pane->findChild<QScrollArea*>();
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    ASSERT_EQ(pane->rows().size(), 1u);
    auto* open = pane->rows()[0]->findChild<IconButton*>();
    ASSERT_TRUE(open);
    // The button's rectangle is mapped into the viewport's coordinates, so being contained there
    // means the whole button is in view, not just part of it.
    EXPECT_TRUE(list->viewport()->rect().contains(widgettest::rectIn(open, list->viewport())))
        << "the chevron is not pushed out of sight";
}

TEST(PromptContentPreviewTest, CutsAfterEightyCharactersAndNamesAnEmptyText) {
    // The limit is inclusive: 80 characters come back unchanged, while 81 are cut to the first 80
    // with three dots added.
    std::string eighty(80, 'a');
    EXPECT_EQ(PromptLibraryPane::contentPreview(eighty), eighty);
    EXPECT_EQ(PromptLibraryPane::contentPreview(eighty + "b"), eighty + "...");
    std::string cyrillic;
    // This letter takes two bytes in UTF-8, so 81 of them are 162 bytes and the cut after 80
    // characters falls at byte 160. Counting bytes would cut after 40 letters.
    for (int i = 0; i < 81; ++i) cyrillic += "ж";
    EXPECT_EQ(PromptLibraryPane::contentPreview(cyrillic), cyrillic.substr(0, 160) + "...")
        << "characters, not bytes";
    EXPECT_EQ(PromptLibraryPane::contentPreview(""), "Пустой промпт");
    EXPECT_EQ(PromptLibraryPane::contentPreview("a\nb"), "a\nb");
}

// Runs the editor without a pane. The save callback appends to a list, and the other two callbacks
// do nothing, so saves are what the tests can observe from outside.
struct PromptEditorTest : ::testing::Test {
    void SetUp() override { widgettest::widgetTestApplication(); }
    std::unique_ptr<PromptEditor> make(PromptNavigationItem item) {
        auto e = std::make_unique<PromptEditor>(
            std::move(item), [] {}, [this](const PromptModel& p) { saved.push_back(p); },
            [](const PromptModel&) {});
        e->show();
        return e;
    }
    std::vector<PromptModel> saved;
};

TEST_F(PromptEditorTest, NewPromptOpensWithTemplateAndShowsSaveOnceTheTitleIsNotBlank) {
    auto editor = make(PromptNavigationItem::makeNew());
    EXPECT_EQ(editor->content(), "Выполни следующую задачу с текстом {{copied_text}}:\n\n");
    // The size is in bytes: 30 Cyrillic letters take 60, and the 5 spaces, the 15-character
    // placeholder, the colon and two line breaks add 23.
    EXPECT_EQ(std::string(PromptEditor::newPromptTemplate).size(), 83u);
    EXPECT_EQ(editor->model(), "gpt-5-mini");
    EXPECT_EQ(editor->modelPicker()->currentText(), QStringLiteral("GPT-5 Mini"));
    // A new prompt counts as changed from the start, yet the save button is hidden. The button
    // needs both a change and a title that is not blank.
    EXPECT_TRUE(editor->hasChanges());
    EXPECT_FALSE(editor->saveButton()->isVisibleTo(editor.get()));
    EXPECT_FALSE(editor->deleteButton());

    editor->setTitle("   ");
    EXPECT_FALSE(editor->canSave());
    EXPECT_TRUE(editor->validationMessage()->isVisibleTo(editor.get()));
    // With a blank title this drops the edit quietly: the callback does not run.
    editor->saveIfNeeded();
    EXPECT_TRUE(saved.empty());

    // The title is judged after trimming, so a leading space does no harm as long as something is
    // left.
    editor->setTitle(" x");
    EXPECT_TRUE(editor->saveButton()->isVisibleTo(editor.get()));
    EXPECT_FALSE(editor->validationMessage()->isVisibleTo(editor.get()));
}

TEST_F(PromptEditorTest, UnchangedPromptHasNoSaveButtonAndChangingBackHidesItAgain) {
    PromptModel p(Uuid::random(), "Т", "Текст", "Control+Shift+S", "gpt-5-nano");
    auto editor = make(PromptNavigationItem::edit(p));
    EXPECT_FALSE(editor->hasChanges());
    EXPECT_FALSE(editor->saveButton()->isVisibleTo(editor.get()));
    editor->setContent("Текст2");
    EXPECT_TRUE(editor->saveButton()->isVisibleTo(editor.get()));
    // Whether there are changes is decided by comparing with the original prompt, not by a flag
    // set on the first edit, so typing the old text back clears it.
    editor->setContent("Текст");
    EXPECT_FALSE(editor->saveButton()->isVisibleTo(editor.get()));
}

TEST_F(PromptEditorTest, SaveTrimsTextsKeepsInnerLineBreaksTheIdAndAnUnofferedModel) {
    PromptModel p(Uuid::random(), "Т", "Текст", "", "gpt-4o");
    auto editor = make(PromptNavigationItem::edit(p));
    EXPECT_EQ(editor->modelPicker()->currentIndex(), -1) << "a model not offered shows no selection";
    // Trimming takes the line break and two spaces in front and the space and line break at the
    // end; the break between the two words stays.
    editor->setContent("\n  первая\nвторая \n");
    editor->setHotkey(" Control+Shift+Z ");
    editor->save();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].id, p.id);
    EXPECT_EQ(saved[0].content, "первая\nвторая");
    EXPECT_EQ(saved[0].hotkey, "Control+Shift+Z");
    // The picker had no selection, but the editor holds the model itself, so a save does not
    // replace it with one the picker offers.
    EXPECT_EQ(saved[0].model, "gpt-4o");
    // The fields still differ from the prompt the editor was opened with, so the comparison must
    // now be against the saved one. Without that, leaving the editor would save a second time.
    EXPECT_FALSE(editor->hasChanges());
}

TEST_F(PromptEditorTest, HeaderWithTheSaveButtonFitsTheSettingsWindowWithItsTitleWhole) {
    PromptModel p(Uuid::random(), "Т", "Текст", "", "gpt-5-mini");
    auto editor = make(PromptNavigationItem::edit(p));
    editor->resize(399, 450);  // the settings window's detail area
    // A changed title brings up the save button, which puts the header in its most crowded state
    // before the widths are measured.
    editor->setTitle("Т2");
    widgettest::processEvents();
    auto* heading = editor->findChild<QLabel*>(QStringLiteral("promptEditorHeading"));
    ASSERT_TRUE(heading);
    ASSERT_TRUE(editor->saveButton()->isVisibleTo(editor.get()));
    const QRect title = widgettest::rectIn(heading, editor.get());
    const QRect trash = widgettest::rectIn(editor->deleteButton(), editor.get());
    const QRect save = widgettest::rectIn(editor->saveButton(), editor.get());
    // Strict comparisons from left to right prove the order of heading, delete button and save
    // button, and also that none of them overlap.
    EXPECT_LT(title.right(), trash.left());
    EXPECT_LT(trash.right(), save.left());
    EXPECT_LE(editor->minimumSizeHint().width(), 399) << "nothing is squeezed or clipped at the window's edge";
    EXPECT_LE(save.right(), editor->width());
    // Every word of it in sight: no ellipsis, no line cut off below.
    EXPECT_EQ(heading->text(), QStringLiteral("Редактировать промпт"));
    // Asks how tall the text gets when wrapped at the label's present width; if that exceeds the
    // label's height, the last line would be cut off.
    EXPECT_LE(heading->heightForWidth(heading->contentsRect().width()), heading->contentsRect().height());
    // The height check misses a single word wider than the label, so the words are measured one by
    // one.
    for (const QString& word : heading->text().split(' '))
        EXPECT_LE(heading->fontMetrics().horizontalAdvance(word), heading->contentsRect().width()) << word.toStdString();
}

TEST_F(PromptEditorTest, ANewPromptOpensWithoutAWarningThatComesWithTheFirstEditOrAFailedSave) {
    {
        auto editor = make(PromptNavigationItem::makeNew());
        widgettest::processEvents();
        EXPECT_FALSE(editor->canSave());
        EXPECT_FALSE(editor->validationMessage()->isVisibleTo(editor.get())) << "nothing typed yet";
        auto* text = editor->findChild<QPlainTextEdit*>();
        ASSERT_NE(text, nullptr);
        // The typed character goes in at the cursor, so moving to the end makes it an addition
        // after the template.
        text->moveCursor(QTextCursor::End);
        widgettest::typeText(text, QStringLiteral("!"));
        EXPECT_TRUE(editor->validationMessage()->isVisibleTo(editor.get())) << "edited, and still no title";
    }
    {
        auto editor = make(PromptNavigationItem::makeNew());
        auto* title = editor->findChild<QLineEdit*>();
        ASSERT_NE(title, nullptr);
        // Sent without any typing before it, so the warning can come from the refused save alone
        // and not from an edit.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(title, &enter);
        EXPECT_TRUE(editor->validationMessage()->isVisibleTo(editor.get())) << "Return asked to save";
        EXPECT_TRUE(saved.empty());
    }
}

TEST_F(PromptEditorTest, TypingInTheTextEditorIsAChange) {
    PromptModel p(Uuid::random(), "Т", "Текст", "", "gpt-5-mini");
    auto editor = make(PromptNavigationItem::edit(p));
    auto* text = editor->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    text->moveCursor(QTextCursor::End);
    // Goes through the text widget's own input and not setContent, which proves that typing
    // reaches the editor's content and its change check.
    widgettest::typeText(text, QStringLiteral("!"));
    EXPECT_EQ(editor->content(), "Текст!");
    EXPECT_TRUE(editor->hasChanges());
}

TEST(PromptNavigationItemTest, EqualityAndHashFollowTheCaseAndThePrompt) {
    PromptModel a(Uuid::random(), "A", "", "", "gpt-5-mini");
    PromptModel renamed = a;
    renamed.title = "B";
    EXPECT_EQ(PromptNavigationItem::makeNew(), PromptNavigationItem::makeNew());
    EXPECT_NE(PromptNavigationItem::edit(a), PromptNavigationItem::makeNew());
    EXPECT_NE(PromptNavigationItem::edit(a), PromptNavigationItem::edit(renamed));
    std::hash<PromptNavigationItem> h;
    // The two items are unequal but hash alike, which a hash permits: equal items must share a
    // hash, unequal ones may. A hash container still keeps them apart by equality.
    EXPECT_EQ(h(PromptNavigationItem::edit(a)), h(PromptNavigationItem::edit(renamed)));
}

} // namespace
