#include "app/UserDictionaryPane.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollArea>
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

// Pending changes are kept, not dropped: the valid words are written now, on
// the file queue after any save still running.
UserDictionaryPane::~UserDictionaryPane() {
    cancelPendingSave();
    if (!hasUnsavedChanges_ || readFailed_ || isLoading_) return;
    auto words = parseWords();
    std::erase_if(words, [&](const std::string& w) {
        return !deps_.userDictionary->isValid(deps_.userDictionary->normalize(w));
    });
    auto dictionary = deps_.userDictionary;
    auto* manager = deps_.dictionaryManager;
    Scheduler* scheduler = deps_.scheduler;
    fileQueue_->async([dictionary, words, manager, scheduler] {
        if (dictionary->saveWords(words).ok() && manager)
            scheduler->postMain([manager] { manager->reloadUserDictionary(); });
    });
}

void UserDictionaryPane::loadDictionary() {
    isLoading_ = true;
    refreshStatus();
    auto dictionary = deps_.userDictionary;
    Scheduler* scheduler = deps_.scheduler;
    std::weak_ptr<bool> alive = alive_;
    fileQueue_->async([dictionary, scheduler, alive, this] {
        auto words = dictionary->readWords();
        scheduler->postMain([alive, words = std::move(words), this] {
            if (alive.expired()) return;
            applyLoadedContent(words);
        });
    });
}

void UserDictionaryPane::applyLoadedContent(const Result<std::vector<std::string>>& words) {
    isLoading_ = false;
    readFailed_ = !words.ok();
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
    fileQueue_->async([dictionary, words = std::move(words), scheduler, alive, savedText, this] {
        Status<> status = dictionary->saveWords(words);
        scheduler->postMain([alive, status, savedText, this] {
            if (alive.expired()) return;
            finishSave(status, savedText);
        });
    });
}

void UserDictionaryPane::finishSave(const Status<>& status, const QString& savedText) {
    saving_ = false;
    saveFailed_ = !status.ok();
    if (status.ok()) {
        lastSaved_ = deps_.clock->wallTime();
        // Edits typed while the save ran are still unsaved and get their own save.
        hasUnsavedChanges_ = editor_->toPlainText() != savedText;
        if (hasUnsavedChanges_) scheduleSave();
        if (deps_.dictionaryManager) deps_.dictionaryManager->reloadUserDictionary();
    }
    refreshStatus();
}

void UserDictionaryPane::handleDictionariesReload() {
    if (!hasUnsavedChanges_ && !saving_) loadDictionary();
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
        if (!deps_.userDictionary->isValid(deps_.userDictionary->normalize(word))) invalid.push_back(number);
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
                  QStringLiteral(": слово может состоять только из букв, дефиса и апострофа и быть не длиннее 50 "
                                 "символов. Пока строка не исправлена, словарь не сохраняется.");
    } else if (saveFailed_) {
        problem = QStringLiteral("Не удалось сохранить словарь. Изменения не сохранены; попробуйте изменить текст "
                                 "еще раз.");
    }
    problem_->setText(problem);
    problem_->setVisible(!problem.isEmpty());
}

} // namespace vextil
