#include "app/UserDictionaryPane.h"

#include <map>
#include <set>

#include <QDateTime>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/SettingsColors.h"
#include "app/SettingsFonts.h"
#include "app/SettingsSectionHeader.h"
#include "core/Text.h"
#include "engine/DictionaryManagerProtocol.h"
#include "engine/UserDictionaryProtocol.h"

namespace vextil {
namespace {

QLabel* smallLabel(const QString& text, QWidget* parent, qreal size = 10) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    SettingsFonts::setSize(font, size);
    label->setFont(font);
    return label;
}

void setColor(QLabel* label, const QColor& color) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

// The word a line of the editor stands for (normalised), or "" for blank
// lines, comments and lines that are no word.
std::string lineWord(const UserDictionaryProtocol& dictionary, std::string_view line) {
    std::string word = text::trim(line);
    if (word.empty() || word[0] == '#') return {};
    word = dictionary.normalize(word);
    return dictionary.isValid(word) ? word : std::string();
}

// A typed line the pane writes: a valid word that begins with a letter (the
// analyses find a word by its first letter, so one that begins with "-" or
// "'" would be kept and never used).
bool acceptedLine(const UserDictionaryProtocol& dictionary, std::string_view line) {
    std::string word = text::trim(line);
    return !lineWord(dictionary, word).empty() && text::isLetter(text::firstCodePoint(word));
}

std::map<std::string, int> counted(const std::vector<std::string>& words) {
    std::map<std::string, int> counts;
    for (const auto& w : words) ++counts[w];
    return counts;
}

// The editor's changes since `base` (the list its text was loaded from or last
// saved as) laid onto `current` (the file now): a word the editor added or
// removed takes the editor's lines (as typed), every other word keeps what the
// file holds, so words that arrived in the file meanwhile stay.
// Answers whether the editor changed anything.
bool mergeEdits(const UserDictionaryProtocol& dictionary, const std::vector<std::string>& base,
                const std::vector<std::string>& typed, std::vector<std::string>& current) {
    std::vector<std::string> edited;
    for (const auto& w : typed) edited.push_back(dictionary.normalize(w));
    const auto before = counted(base), after = counted(edited);
    std::set<std::string> changed;
    for (const auto& [word, n] : after)
        if (auto it = before.find(word); it == before.end() || it->second != n) changed.insert(word);
    for (const auto& [word, n] : before)
        if (!after.count(word)) changed.insert(word);
    std::erase_if(current, [&](const std::string& w) { return changed.count(dictionary.normalize(w)) != 0; });
    for (size_t i = 0; i < typed.size(); ++i)
        if (changed.count(edited[i])) current.push_back(typed[i]);
    return !changed.empty();
}

QString joinLines(const std::vector<std::string>& words) {
    std::string joined;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i) joined += '\n';
        joined += words[i];
    }
    return QString::fromStdString(joined);
}

} // namespace

UserDictionaryPane::UserDictionaryPane(Dependencies deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)) {
    fileQueue_ = deps_.scheduler->makeSerialQueue("com.vextil.dictionaryEditor");
    lastSaved_ = deps_.clock->wallTime();

    // The editor alone is 300 high: the pane scrolls rather than squeeze it
    // into the window and lay the footer and the word count over it.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(new SettingsSectionHeader(
        QStringLiteral("Пользовательский словарь"),
        QStringLiteral("Добавляйте английские и русские слова в поле ниже, которые будут учитываться при автоподмене "
                       "слов при вводе. Каждое новое слово должно быть введено с новой строки."),
        this));

    auto* status = new QHBoxLayout();
    status->addStretch(1);
    badgeDot_ = new QLabel(this);
    badgeDot_->setFixedSize(6, 6);
    badge_ = smallLabel({}, this);
    status->addWidget(badgeDot_, 0, Qt::AlignVCenter);
    status->addWidget(badge_, 0, Qt::AlignVCenter);
    layout->addLayout(status);

    // Above the editor: below it, the 300 px editor keeps it out of the
    // window until the pane is scrolled.
    problem_ = smallLabel({}, this, 11);
    problem_->setWordWrap(true);
    setColor(problem_, SettingsColors::red());
    layout->addWidget(problem_);

    editor_ = new QPlainTextEdit(this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    SettingsFonts::setSize(mono, 12);
    editor_->setFont(mono);
    editor_->setMinimumHeight(300);
    editor_->setAccessibleName(QStringLiteral("Пользовательский словарь"));
    connect(editor_, &QPlainTextEdit::textChanged, this, &UserDictionaryPane::textDidChange);
    layout->addWidget(editor_, 1);

    auto* footer = new QHBoxLayout();
    auto* format = smallLabel(QStringLiteral("Формат: одно слово на строку"), this);
    setColor(format, SettingsColors::secondary(palette()));
    footerState_ = smallLabel({}, this);
    footer->addWidget(format);
    footer->addStretch(1);
    footer->addWidget(footerState_);
    layout->addLayout(footer);


    auto* total = new QHBoxLayout();
    auto* totalTitle = smallLabel(QStringLiteral("Всего слов"), this, 13);
    QFont medium = totalTitle->font();
    medium.setWeight(QFont::Medium);
    totalTitle->setFont(medium);
    auto* totalDescription = smallLabel(QStringLiteral("Количество слов в пользовательском словаре"), this, 11);
    setColor(totalDescription, SettingsColors::secondary(palette()));
    auto* totalTexts = new QVBoxLayout();
    totalTexts->setSpacing(2);
    totalTexts->addWidget(totalTitle);
    totalTexts->addWidget(totalDescription);
    count_ = smallLabel(QStringLiteral("0"), this, 13);
    QFont semibold = count_->font();
    semibold.setWeight(QFont::DemiBold);
    count_->setFont(semibold);
    setColor(count_, SettingsColors::accent(palette()));
    total->addLayout(totalTexts);
    total->addStretch(1);
    total->addWidget(count_);
    layout->addLayout(total);

    reloadObserver_ = deps_.center->observe(dictionariesDidReloadNotification, Delivery::MainThread,
                                            [this](const Notification&) { handleDictionariesReload(); });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) handleApplicationActivated();
        });
    loadDictionary();
}

// Pending changes are kept, not dropped: the valid words are merged in now, on
// the file queue after any save still running.
UserDictionaryPane::~UserDictionaryPane() {
    cancelPendingSave();
    if (!hasUnsavedChanges_ || readFailed_ || isLoading_) return;
    auto words = parseWords();
    std::erase_if(words, [&](const std::string& w) { return !acceptedLine(*deps_.userDictionary, w); });
    auto dictionary = deps_.userDictionary;
    auto* manager = deps_.dictionaryManager;
    Scheduler* scheduler = deps_.scheduler;
    fileQueue_->async([dictionary, base = baseWords_, words, manager, scheduler] {
        auto saved = dictionary->updateWords([&](std::vector<std::string>& current) {
            return mergeEdits(*dictionary, base, words, current);
        });
        if (saved.ok() && manager) scheduler->postMain([manager] { manager->reloadUserDictionary(); });
    });
}

void UserDictionaryPane::loadDictionary() {
    isLoading_ = true;
    refreshStatus();
    readFile([this](const Result<std::vector<std::string>>& words) { applyLoadedContent(words); });
}

void UserDictionaryPane::readFile(std::function<void(const Result<std::vector<std::string>>&)> then) {
    auto dictionary = deps_.userDictionary;
    Scheduler* scheduler = deps_.scheduler;
    std::weak_ptr<bool> alive = alive_;
    fileQueue_->async([dictionary, scheduler, alive, then = std::move(then)] {
        auto words = dictionary->readWords();
        scheduler->postMain([alive, words = std::move(words), then] {
            if (alive.expired()) return;
            then(words);
        });
    });
}

void UserDictionaryPane::applyLoadedContent(const Result<std::vector<std::string>>& words) {
    isLoading_ = false;
    readFailed_ = !words.ok();
    baseWords_ = words.ok() ? words.value() : std::vector<std::string>{};
    isProgrammaticUpdate_ = true;
    editor_->setPlainText(words.ok() ? joinLines(words.value()) : QString());
    isProgrammaticUpdate_ = false;
    // A file that could not be read must not be replaced by what the editor shows.
    editor_->setReadOnly(readFailed_);
    hasUnsavedChanges_ = false;
    saveFailed_ = false;
    lastSaved_ = deps_.clock->wallTime();
    refreshStatus();
}

// A reload brings into the editor only what changed in the file, line by line,
// so that the user's text, comments, order, caret and focus stay as they are;
// after the pane's own save nothing changed and nothing is touched.
void UserDictionaryPane::applyReloadedContent(const Result<std::vector<std::string>>& words) {
    if (hasUnsavedChanges_ || saving_ || isLoading_ || !words.ok()) return;
    if (readFailed_) return applyLoadedContent(words);
    const UserDictionaryProtocol& dictionary = *deps_.userDictionary;
    auto surplus = counted(words.value());  // file words the editor lacks, as counts
    std::vector<QTextBlock> extra;          // editor lines of words the file no longer holds
    for (QTextBlock block = editor_->document()->begin(); block.isValid(); block = block.next()) {
        std::string word = lineWord(dictionary, block.text().toStdString());
        if (word.empty()) continue;
        if (auto it = surplus.find(word); it != surplus.end() && it->second > 0) --it->second;
        else extra.push_back(block);
    }
    std::vector<std::string> missing;
    for (const auto& w : words.value())
        if (auto& n = surplus[w]; n > 0) {
            missing.push_back(w);
            --n;
        }
    baseWords_ = words.value();
    if (extra.empty() && missing.empty()) return;

    isProgrammaticUpdate_ = true;
    QTextCursor cursor(editor_->document());
    cursor.beginEditBlock();
    for (auto it = extra.rbegin(); it != extra.rend(); ++it) {
        cursor.setPosition(it->position());
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        // The line and one line break go.
        if (it->next().isValid()) cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        else if (it->previous().isValid()) {
            cursor.setPosition(it->previous().position() + it->previous().length() - 1);
            cursor.setPosition(it->position() + it->length() - 1, QTextCursor::KeepAnchor);
        }
        cursor.removeSelectedText();
    }
    cursor.movePosition(QTextCursor::End);
    for (const auto& w : missing) {
        if (!cursor.block().text().isEmpty()) cursor.insertText(QStringLiteral("\n"));
        cursor.insertText(QString::fromStdString(w));
    }
    cursor.endEditBlock();
    isProgrammaticUpdate_ = false;
    lastSaved_ = deps_.clock->wallTime();
    refreshStatus();
}

void UserDictionaryPane::textDidChange() {
    if (isProgrammaticUpdate_) return;
    hasUnsavedChanges_ = true;
    scheduleSave();
    refreshStatus();
}

void UserDictionaryPane::scheduleSave() {
    cancelPendingSave();
    std::weak_ptr<bool> alive = alive_;
    saveTask_ = deps_.scheduler->postMainAfter(Seconds(saveDebounceSeconds), [this, alive] {
        if (alive.expired()) return;
        saveTask_.reset();
        savePendingChanges();
    });
}

void UserDictionaryPane::cancelPendingSave() {
    if (saveTask_) saveTask_->cancel();
    saveTask_.reset();
}

void UserDictionaryPane::savePendingChanges() {
    // A save already running reschedules itself when the text moved on.
    if (hasUnsavedChanges_ && !saving_ && !readFailed_) saveDictionary();
}

void UserDictionaryPane::saveDictionary() {
    if (!invalidLines().empty()) {
        refreshStatus();  // named to the user; nothing is written until fixed
        return;
    }
    saving_ = true;
    const QString savedText = editor_->toPlainText();
    auto words = parseWords();
    auto dictionary = deps_.userDictionary;
    Scheduler* scheduler = deps_.scheduler;
    std::weak_ptr<bool> alive = alive_;
    // Only the pane's own changes are written, onto the file as it is now:
    // a list the synchronisation wrote since the pane loaded keeps its words.
    fileQueue_->async([dictionary, base = baseWords_, words = std::move(words), scheduler, alive, savedText, this] {
        auto saved = dictionary->updateWords([&](std::vector<std::string>& current) {
            return mergeEdits(*dictionary, base, words, current);
        });
        Status<> status = saved.ok() ? Status<>::success({}) : Status<>::failure(saved.error());
        std::vector<std::string> savedWords;
        for (const auto& w : words) savedWords.push_back(dictionary->normalize(w));
        scheduler->postMain([alive, status, savedText, savedWords = std::move(savedWords), this] {
            if (alive.expired()) return;
            finishSave(status, savedText, savedWords);
        });
    });
}

void UserDictionaryPane::finishSave(const Status<>& status, const QString& savedText,
                                    const std::vector<std::string>& savedWords) {
    saving_ = false;
    saveFailed_ = !status.ok();
    if (status.ok()) {
        baseWords_ = savedWords;
        lastSaved_ = deps_.clock->wallTime();
        // Edits typed while the save ran are still unsaved and get their own save.
        hasUnsavedChanges_ = editor_->toPlainText() != savedText;
        if (hasUnsavedChanges_) scheduleSave();
        if (deps_.dictionaryManager) deps_.dictionaryManager->reloadUserDictionary();
    }
    refreshStatus();
}

// Read behind whatever the file queue holds, so the answer is never older
// than the change announced; a save still to come merges it in anyway.
void UserDictionaryPane::handleDictionariesReload() {
    if (hasUnsavedChanges_ || saving_) return;
    readFile([this](const Result<std::vector<std::string>>& words) { applyReloadedContent(words); });
}

void UserDictionaryPane::handleApplicationActivated() {
    if (deps_.performSync) deps_.performSync();
}

std::vector<std::string> UserDictionaryPane::parseWords() const {
    std::vector<std::string> words;
    for (const auto& line : text::splitLines(editor_->toPlainText().toStdString())) {
        std::string word = text::nfc(text::trim(line));
        if (!word.empty() && word[0] != '#') words.push_back(std::move(word));
    }
    return words;
}

std::vector<int> UserDictionaryPane::invalidLines() const {
    std::vector<int> invalid;
    int number = 0;
    for (const auto& line : text::splitLines(editor_->toPlainText().toStdString())) {
        ++number;
        std::string word = text::trim(line);
        if (word.empty() || word[0] == '#') continue;
        if (!acceptedLine(*deps_.userDictionary, word)) invalid.push_back(number);
    }
    return invalid;
}

int UserDictionaryPane::wordCount() const {
    int count = 0;
    for (const auto& line : text::splitLines(editor_->toPlainText().toStdString()))
        if (!text::trim(line).empty()) ++count;
    return count;
}

QString UserDictionaryPane::text() const { return editor_->toPlainText(); }

void UserDictionaryPane::setText(const QString& text) { editor_->setPlainText(text); }

QString UserDictionaryPane::problemText() const { return problem_->isHidden() ? QString() : problem_->text(); }

QString UserDictionaryPane::badgeText() const { return badge_->text(); }

void UserDictionaryPane::refreshStatus() {
    QColor dot;
    if (isLoading_) {
        badge_->setText(QStringLiteral("Загрузка..."));
        setColor(badge_, SettingsColors::secondary(palette()));
        dot = Qt::transparent;
    } else if (hasUnsavedChanges_) {
        badge_->setText(QStringLiteral("Изменения"));
        setColor(badge_, SettingsColors::orange());
        dot = SettingsColors::orange();
    } else {
        badge_->setText(QStringLiteral("Сохранено"));
        setColor(badge_, SettingsColors::secondary(palette()));
        dot = SettingsColors::green();
    }
    badgeDot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(dot.name(QColor::HexArgb)));
    editor_->setEnabled(!isLoading_);
    if (hasUnsavedChanges_) {
        footerState_->setText(QStringLiteral("Несохраненные изменения"));
        setColor(footerState_, SettingsColors::orange());
    } else {
        QTime time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(lastSaved_.count() * 1000)).time();
        footerState_->setText(QStringLiteral("Последнее сохранение: ") + QLocale().toString(time, QLocale::ShortFormat));
        setColor(footerState_, SettingsColors::secondary(palette()));
    }
    count_->setText(QString::number(wordCount()));

    QString problem;
    if (readFailed_) {
        problem = QStringLiteral("Не удалось прочитать файл словаря. Редактирование отключено, чтобы не потерять "
                                 "сохраненные слова.");
    } else if (auto invalid = invalidLines(); !invalid.empty() && hasUnsavedChanges_) {
        QStringList numbers;
        for (size_t i = 0; i < invalid.size() && i < 5; ++i) numbers << QString::number(invalid[i]);
        if (invalid.size() > 5) numbers << QStringLiteral("…");
        problem = (invalid.size() == 1 ? QStringLiteral("Строка ") : QStringLiteral("Строки ")) +
                  numbers.join(QStringLiteral(", ")) +
                  QStringLiteral(": слово может состоять только из букв, дефиса и апострофа, должно начинаться с "
                                 "буквы и быть не длиннее 50 символов. Пока строка не исправлена, словарь не "
                                 "сохраняется.");
    } else if (saveFailed_) {
        problem = QStringLiteral("Не удалось сохранить словарь. Изменения не сохранены; попробуйте изменить текст "
                                 "еще раз.");
    }
    problem_->setText(problem);
    problem_->setVisible(!problem.isEmpty());
}

} // namespace vextil
