/*
 * Drives a settings pane for the user's word list under virtual time and checks what reaches the
 * stored words, the editor text and the status messages. The fixture gives each pane one
 * ManualScheduler as both scheduler and clock. A typical test sets the text, advances past the
 * two-second save delay, drains the queue and then inspects the file or the fake. Some tests use a
 * real UserDictionary on a temporary file, others a scripted list in memory that can refuse reads
 * or writes. A successful save makes the manager post a reload on the shared center, which the
 * pane observes too, so its own saves come back to it as reloads.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <utility>

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "fakes/TempDir.h"
#include "WidgetTestSupport.h"
#include "app/UserDictionaryPane.h"
#include "core/NotificationCenter.h"
#include "engine/UserDictionary.h"
#include "fakes/FakeDictionary.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"

using namespace vextil;

namespace {

// A word list in memory whose reads and writes can be made to fail.
class ScriptedUserDictionary final : public UserDictionaryProtocol {
public:
    // Returns the list even while readFails is set; only readWords reports the failure.
    std::vector<std::string> loadWords() const override { return words; }
    Result<std::vector<std::string>> readWords() const override {
        if (readFails) return Result<std::vector<std::string>>::failure("read");
        return Result<std::vector<std::string>>::success(words);
    }
    // The attempt is counted before anything can fail, so `saves` includes refused writes. The
    // stored list changes only on success.
    Status<> saveWords(const std::vector<std::string>& w) override {
        ++saves;
        // std::exchange empties the member before the callback runs, so a save started from inside
        // the callback would not run it again. The callback sees the old `words`, since the new
        // list is stored further down.
        if (duringSave) std::exchange(duringSave, {})();
        if (writeFails) return Status<>::failure("write");
        words = w;
        return Status<>::success({});
    }
    Status<> addWord(std::string_view) override { return Status<>::success({}); }
    Status<> removeWord(std::string_view) override { return Status<>::success({}); }
    // Normalising and validating go to the real UserDictionary rules, so the fake accepts and
    // rejects the same lines as the real list does.
    std::string normalize(std::string_view w) const override { return UserDictionary::normalized(w); }
    bool isValid(std::string_view w) const override { return UserDictionary::valid(w); }
    int64_t localTimestamp() const override { return 0; }
    std::string currentHash() const override { return {}; }
    // Both shapes of the server-list call, so the fake fits either version of the interface.
    void applyServerWords(std::vector<std::string>, int64_t, Completion) {}
    // Neither overload is marked override, because the one that the interface lacks would then
    // fail to compile.
    void applyServerWords(std::vector<std::string>, int64_t, Completion, bool) {}

    std::vector<std::string> words;
    bool readFails = false;
    bool writeFails = false;
    int saves = 0;
    std::function<void()> duringSave;  // runs once, inside the next save
};

// Announces every user-word reload, as the real manager does.
class ReloadingManager final : public fakes::FakeDictionary {
public:
    explicit ReloadingManager(NotificationCenter& c) : FakeDictionary({}, {}), center(c) {}
    // The post makes a pane that has just saved receive the notice of its own reload, the same
    // notice it gets when words change elsewhere.
    void reloadUserDictionary() override {
        ++reloads;
        center.post(dictionariesDidReloadNotification);
    }
    // Held by reference, so the center must outlive the manager; the fixture ensures this by
    // declaring the center first.
    NotificationCenter& center;
    int reloads = 0;
};

// Return needs its real key code for the editor to start a new line, whereas typeText sends key
// code 0 and only a character. sendEvent delivers at once, so the events can live on the stack.
void pressReturn(QWidget* target) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(target, &release);
}

struct UserDictionaryPaneTest : ::testing::Test {
    // Qt requires the application object to exist before the first widget is constructed.
    void SetUp() override { widgettest::widgetTestApplication(); }

    // Shows the pane and drains the queue before handing it over, so a test starts from the loaded
    // text with no opening work left to run.
    std::unique_ptr<UserDictionaryPane> openPane(std::shared_ptr<UserDictionaryProtocol> dictionary) {
        UserDictionaryPane::Dependencies deps;
        deps.userDictionary = std::move(dictionary);
        deps.dictionaryManager = &manager;
        deps.center = &center;
        // Timers and the time the pane reads come from the same object, so one advance() moves
        // both together.
        deps.scheduler = &scheduler;
        deps.clock = &scheduler;
        deps.performSync = [this] { ++syncs; };
        auto pane = std::make_unique<UserDictionaryPane>(std::move(deps));
        pane->show();
        scheduler.runUntilIdle();
        return pane;
    }
    // A file that cannot be opened yields an empty string, so a file not yet created looks the
    // same as an empty one.
    static std::string fileText(const std::filesystem::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Declaration order matters: the center takes the scheduler's address and the manager takes
    // the center, so each is built after what it uses and destroyed before it.
    fakes::ManualScheduler scheduler;
    NotificationCenter center{&scheduler};
    fakes::InMemoryKeyValueStore settings;
    ReloadingManager manager{center};
    int syncs = 0;
};

TEST_F(UserDictionaryPaneTest, OpensWithTheLowerCasedTrimmedWordsOfTheFileInFileOrder) {
    vextil::testing::TempDir dir;
    vextil::testing::TempDir::write(dir.path() / "user.txt", "# comment\n\n  Ёжик \nzebra\nWord1\napple\nzebra\n");
    auto dictionary = std::make_shared<UserDictionary>(settings, scheduler, dir.path() / "user.txt");
    auto pane = openPane(dictionary);
    // Seven lines become four words: the comment, the blank line and Word1, which holds a digit,
    // drop out, while the second zebra stays.
    EXPECT_EQ(pane->text(), QStringLiteral("ёжик\nzebra\napple\nzebra"));
    EXPECT_FALSE(pane->hasUnsavedChanges()) << "loading is not an edit";
    EXPECT_EQ(pane->badgeText(), QStringLiteral("Сохранено"));
    EXPECT_EQ(pane->wordCount(), 4);
}

TEST_F(UserDictionaryPaneTest, SavesTwoSecondsAfterTheLastChangeThroughTheUserDictionary) {
    vextil::testing::TempDir dir;
    auto dictionary = std::make_shared<UserDictionary>(settings, scheduler, dir.path() / "user.txt");
    auto pane = openPane(dictionary);
    pane->setText(QStringLiteral("Привет\n# заметка"));
    EXPECT_EQ(pane->wordCount(), 2) << "comment lines are counted";
    EXPECT_EQ(pane->badgeText(), QStringLiteral("Изменения"));
    scheduler.advance(Seconds(1.5));
    pane->setText(QStringLiteral("Привет\nмир\n# заметка"));
    // The second change came at 1.5 s and restarted the delay. At 3.4 s only 1.9 s have passed
    // since then, so nothing is written; the next 0.2 s bring it to 2.1 s and the save runs.
    scheduler.advance(Seconds(1.9));
    EXPECT_EQ(fileText(dir.path() / "user.txt"), "") << "each change postpones the save";
    scheduler.advance(Seconds(0.2));
    scheduler.runUntilIdle();
    // The comment line stays in the editor but is not written to the file.
    EXPECT_EQ(fileText(dir.path() / "user.txt"), "Привет\nмир\n") << "saved as typed, sorted";
    EXPECT_TRUE(settings.boolean("dictionary_modified"));
    EXPECT_EQ(manager.reloads, 1);
    EXPECT_FALSE(pane->hasUnsavedChanges());
    EXPECT_EQ(pane->text(), QStringLiteral("Привет\nмир\n# заметка")) << "the reload after the save changes nothing";
}

// The user types on while the pane saves by itself: its own save and the
// reload that follows it neither take the focus away, nor move the caret, nor
// rewrite the text (comments, order and capitals stay as typed).
TEST_F(UserDictionaryPaneTest, TheReloadAfterItsOwnSaveLeavesTheEditorAlone) {
    vextil::testing::TempDir dir;
    vextil::testing::TempDir::write(dir.path() / "user.txt", "мир\n");
    auto dictionary = std::make_shared<UserDictionary>(settings, scheduler, dir.path() / "user.txt");
    auto pane = openPane(dictionary);
    pane->activateWindow();
    // hasFocus() is true only inside the active window, so the pane is activated and queued events
    // are run before the focus is asserted.
    QApplication::setActiveWindow(pane.get());
    pane->editor()->setFocus(Qt::MouseFocusReason);
    widgettest::processEvents();
    ASSERT_TRUE(pane->editor()->hasFocus());
    pane->editor()->moveCursor(QTextCursor::End);
    for (const QString& line : {QStringLiteral("Привет"), QStringLiteral("# заметка"), QStringLiteral("zebra")}) {
        pressReturn(pane->editor());
        widgettest::typeText(pane->editor(), line);
    }
    // Takes the caret off the last line and into the comment line, so that replacing the text
    // during the reload would show up as a changed position.
    pane->editor()->moveCursor(QTextCursor::Up);
    const int caret = pane->editor()->textCursor().position();

    scheduler.advance(Seconds(2.0));
    scheduler.runUntilIdle();
    widgettest::processEvents();
    ASSERT_EQ(manager.reloads, 1) << "saved, and the words reloaded";
    // The file is sorted by code point, which puts Latin before Cyrillic and capital П before
    // small м, while the editor keeps the typed order.
    EXPECT_EQ(fileText(dir.path() / "user.txt"), "zebra\nПривет\nмир\n");

    const QString typed = QStringLiteral("мир\nПривет\n# заметка\nzebra");
    EXPECT_EQ(pane->text(), typed);
    EXPECT_TRUE(pane->editor()->isEnabled());
    EXPECT_TRUE(pane->editor()->hasFocus());
    EXPECT_EQ(pane->editor()->textCursor().position(), caret);
    EXPECT_FALSE(pane->hasUnsavedChanges());
    widgettest::typeText(pane->editor(), QStringLiteral("!"));
    EXPECT_EQ(pane->text().count(QLatin1Char('!')), 1) << "the next key lands in the editor";
}

// The synchronisation writes the file (a download, or its merge) while the
// user's edits wait for their save: the save lays the user's changes onto the
// file as it is then, and the editor then shows the words that arrived.
TEST_F(UserDictionaryPaneTest, ASaveKeepsWordsThatArrivedInTheFileMeanwhile) {
    // The save applies the difference between `loaded` and `edited` to `arrived`. In the last case
    // a, b became a, b, d, so the change is only "add d"; the file now holds a, and the result is
    // a, d. The word b is not brought back, because the user did not add it.
    struct Case {
        const char* name;
        std::vector<std::string> loaded;
        QString edited;
        std::vector<std::string> arrived;
        std::vector<std::string> expected;
    } cases[] = {
        {"added here, another added there", {"a"}, "a\nb", {"a", "c"}, {"a", "b", "c"}},
        {"removed here, another added there", {"a", "b"}, "b", {"a", "b", "c"}, {"b", "c"}},
        {"the same word added on both sides", {"a"}, "a\nc", {"a", "c"}, {"a", "c"}},
        {"added here, another removed there", {"a", "b"}, "a\nb\nd", {"a"}, {"a", "d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vextil::testing::TempDir dir;
        const auto path = dir.path() / "user.txt";
        auto own = std::make_shared<UserDictionary>(settings, scheduler, path);
        ASSERT_TRUE(own->saveWords(c.loaded).ok());
        auto pane = openPane(own);
        pane->setText(c.edited);
        scheduler.advance(Seconds(1.0));

        // A second object over the same file and settings plays the synchronisation. The pane
        // hears of its write only through the notification posted below.
        UserDictionary sync(settings, scheduler, path);
        sync.applyServerWords(c.arrived, 42);
        center.post(dictionariesDidReloadNotification);
        scheduler.runUntilIdle();
        EXPECT_EQ(pane->text(), c.edited) << "the user's text is kept while it waits for its save";

        // Completes the two seconds begun by setText; the reload notice in between has not
        // restarted the delay.
        scheduler.advance(Seconds(1.0));
        scheduler.runUntilIdle();
        auto inFile = own->loadWords();
        // Both sides are sorted before comparing, so these cases fix which words survive a merge
        // but not their order.
        std::sort(inFile.begin(), inFile.end());
        EXPECT_EQ(inFile, c.expected);
        auto shown = pane->text().split(QLatin1Char('\n'));
        shown.sort();
        QStringList expected;
        for (const auto& w : c.expected) expected << QString::fromStdString(w);
        EXPECT_EQ(shown, expected);
        EXPECT_FALSE(pane->hasUnsavedChanges());
    }
}

TEST_F(UserDictionaryPaneTest, InvalidLinesAreNamedAndBlockTheSaveUntilFixed) {
    auto dictionary = std::make_shared<ScriptedUserDictionary>();
    auto pane = openPane(dictionary);
    // A word that begins with "-" or "'" would never be found as typed.
    pane->setText(QStringLiteral("слово\nдва слова\nword1\n-то\n'til"));
    scheduler.advance(Seconds(2.0));
    scheduler.runUntilIdle();
    // One invalid line holds back the whole timed save, so even the valid first word is not
    // written yet.
    EXPECT_EQ(dictionary->saves, 0);
    EXPECT_TRUE(pane->hasUnsavedChanges());
    EXPECT_TRUE(pane->problemText().startsWith(QStringLiteral("Строки 2, 3, 4, 5:"))) << pane->problemText().toStdString();
    EXPECT_TRUE(pane->problemText().contains(QStringLiteral("должно начинаться с буквы")));

    pane->setText(QStringLiteral("слово\nдва-слова\ndon't"));
    scheduler.advance(Seconds(2.0));
    scheduler.runUntilIdle();
    // The pane passes the words on in editor order; the sorting seen with a real file is done by
    // UserDictionary.
    EXPECT_EQ(dictionary->words, (std::vector<std::string>{"слово", "два-слова", "don't"}));
    EXPECT_TRUE(pane->problemText().isEmpty());
}

TEST_F(UserDictionaryPaneTest, FailedWriteKeepsTheChangesUnsavedAndSaysSo) {
    auto dictionary = std::make_shared<ScriptedUserDictionary>();
    auto pane = openPane(dictionary);
    dictionary->writeFails = true;
    pane->setText(QStringLiteral("слово"));
    scheduler.advance(Seconds(2.0));
    scheduler.runUntilIdle();
    EXPECT_EQ(dictionary->saves, 1);
    EXPECT_TRUE(pane->hasUnsavedChanges());
    EXPECT_EQ(pane->badgeText(), QStringLiteral("Изменения"));
    EXPECT_TRUE(pane->problemText().startsWith(QStringLiteral("Не удалось сохранить словарь")));
    // The reload follows only a successful save, so a refused write leaves the manager untouched.
    EXPECT_EQ(manager.reloads, 0);

    dictionary->writeFails = false;
    // A further edit starts a new delay, and the save that then succeeds clears both the unsaved
    // state and the message.
    pane->setText(QStringLiteral("слово\nещё"));
    scheduler.advance(Seconds(2.0));
    scheduler.runUntilIdle();
    EXPECT_FALSE(pane->hasUnsavedChanges());
    EXPECT_TRUE(pane->problemText().isEmpty());
}

TEST_F(UserDictionaryPaneTest, UnreadableFileLocksTheEditorSoItIsNeverOverwritten) {
    auto dictionary = std::make_shared<ScriptedUserDictionary>();
    dictionary->readFails = true;
    auto pane = openPane(dictionary);
    EXPECT_TRUE(pane->editor()->isReadOnly());
    EXPECT_TRUE(pane->problemText().startsWith(QStringLiteral("Не удалось прочитать файл словаря")));
    // Closing a pane can itself trigger a save, so the count is checked only after the pane is
    // gone.
    pane.reset();
    EXPECT_EQ(dictionary->saves, 0);
}

TEST_F(UserDictionaryPaneTest, ChangesPendingWhenThePaneGoesAwayAreSaved) {
    auto dictionary = std::make_shared<ScriptedUserDictionary>();
    auto pane = openPane(dictionary);
    pane->setText(QStringLiteral("один\nдва 2"));
    scheduler.advance(Seconds(0.5));
    // Closing saves without waiting for the remaining 1.5 s. Unlike the timed save, it does not
    // let an invalid line block it: "два 2" is dropped and "один" is written.
    pane.reset();
    scheduler.runUntilIdle();
    EXPECT_EQ(dictionary->words, (std::vector<std::string>{"один"})) << "the valid words are kept";
    EXPECT_EQ(manager.reloads, 1);
}

TEST_F(UserDictionaryPaneTest, ReloadElsewhereReplacesTheTextOnlyWithoutUnsavedChanges) {
    auto dictionary = std::make_shared<ScriptedUserDictionary>();
    dictionary->words = {"старое"};
    auto pane = openPane(dictionary);
    dictionary->words = {"новое"};
    center.post(dictionariesDidReloadNotification);
    scheduler.runUntilIdle();
    EXPECT_EQ(pane->text(), QStringLiteral("новое"));
    EXPECT_EQ(dictionary->saves, 0) << "a reload schedules no save";

    // From here an edit is waiting for its save, so the same notification that replaced the text
    // above must now leave it alone.
    pane->setText(QStringLiteral("моё"));
    dictionary->words = {"с сервера"};
    center.post(dictionariesDidReloadNotification);
    scheduler.runUntilIdle();
    EXPECT_EQ(pane->text(), QStringLiteral("моё"));
}

TEST_F(UserDictionaryPaneTest, EditsTypedWhileASaveRunsGetTheirOwnSave) {
    auto dictionary = std::make_shared<ScriptedUserDictionary>();
    auto pane = openPane(dictionary);
    pane->setText(QStringLiteral("а"));
    // Runs inside saveWords, after the pane has handed over its list. That save therefore stores
    // only "а", and the pane must notice that its text has changed since.
    dictionary->duringSave = [&] { pane->setText(QStringLiteral("а\nб")); };
    scheduler.advance(Seconds(2.0));
    scheduler.runUntilIdle();
    EXPECT_EQ(dictionary->words, (std::vector<std::string>{"а"}));
    EXPECT_TRUE(pane->hasUnsavedChanges()) << "the text moved on while the save ran";
    // The edit made during the save started its own two-second delay, which ends here and stores
    // both words.
    scheduler.advance(Seconds(2.0));
    scheduler.runUntilIdle();
    EXPECT_EQ(dictionary->words, (std::vector<std::string>{"а", "б"}));
    EXPECT_FALSE(pane->hasUnsavedChanges());
}

TEST_F(UserDictionaryPaneTest, EmptiedEditorSavesAnEmptyListAndActivationStartsASync) {
    auto dictionary = std::make_shared<ScriptedUserDictionary>();
    dictionary->words = {"слово"};
    auto pane = openPane(dictionary);
    pane->setText(QString());
    scheduler.advance(Seconds(2.0));
    scheduler.runUntilIdle();
    // An emptied editor counts as a change to save, not as nothing to do, and so clears the stored
    // list.
    EXPECT_EQ(dictionary->saves, 1);
    EXPECT_TRUE(dictionary->words.empty());
    pane->handleApplicationActivated();
    // A count of one also shows that neither opening the pane nor saving asked for a sync.
    EXPECT_EQ(syncs, 1);
}

TEST_F(UserDictionaryPaneTest, FooterAndWordCountLieBelowTheEditorInTheSettingsWindow) {
    auto dictionary = std::make_shared<ScriptedUserDictionary>();
    auto pane = openPane(dictionary);
    pane->resize(399, 450);  // the settings window's detail area
    widgettest::processEvents();
    // Finds the first label with exactly this text. It gives nullptr when there is none, which the
    // assertion below catches before the pointers are used.
    auto label = [&](const char* text) -> QWidget* {
        for (auto* l : pane->findChildren<QLabel*>())
            if (l->text() == QString::fromUtf8(text)) return l;
        return nullptr;
    };
    QWidget* format = label("Формат: одно слово на строку");
    QWidget* total = label("Всего слов");
    ASSERT_TRUE(format && total);
    const QRect editor = widgettest::rectIn(pane->editor(), pane.get());
    EXPECT_GE(editor.height(), 300);
    // All rectangles are mapped into the pane's coordinates, so widgets with different parents can
    // be compared. QRect::bottom() is the last row inside, so a greater top means no overlap.
    EXPECT_GT(widgettest::rectIn(format, pane.get()).top(), editor.bottom());
    EXPECT_GT(widgettest::rectIn(total, pane.get()).top(), widgettest::rectIn(format, pane.get()).bottom());
}

TEST_F(UserDictionaryPaneTest, AnInvalidLineIsReportedWhereTheOpenPaneShowsIt) {
    auto dictionary = std::make_shared<ScriptedUserDictionary>();
    auto pane = openPane(dictionary);
    pane->resize(399, 450);  // the settings window's detail area
    pane->setText(QStringLiteral("слово\nдва слова"));
    widgettest::processEvents();
    ASSERT_FALSE(pane->problemText().isEmpty());
    QLabel* problem = nullptr;
    // Finds the label by the message it shows, so the test does not depend on the label's name or
    // place in the layout.
    for (auto* l : pane->findChildren<QLabel*>())
        if (l->text() == pane->problemText()) problem = l;
    ASSERT_TRUE(problem);
    // The whole label must lie inside the pane's own rectangle; a partly cut-off message fails.
    EXPECT_TRUE(pane->rect().contains(widgettest::rectIn(problem, pane.get())))
        << "seen without scrolling the pane";
}

} // namespace
