/*
 * The form keeps its working values in title_, content_, hotkey_ and model_, and the widgets
 * mirror them. Widget signals go to the setters, which store the value, set edited_ and call
 * updateHasChanges; that compares with originalPrompt_ and decides whether the save button or the
 * validation message shows. save builds a cleaned-up prompt and hands it to onSave_, while
 * saveIfNeeded does so only for valid, unsaved changes. Header and form must both be built before
 * loadItem, which fills and shows or hides their widgets.
 */
#include "app/PromptEditor.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <array>

#include <QLineEdit>

#include "app/FocusAwareTextField.h"
#include "app/HotkeyInput.h"
#include "app/IconButton.h"
#include "app/SettingRow.h"
#include "app/SettingsColors.h"
#include "app/SettingsFonts.h"
#include "app/SettingsSectionHeader.h"
#include "app/StyledTextField.h"
#include "core/Text.h"

namespace vextil {
namespace {

// The label is what the picker shows; the value is kept as item data and is what goes into the
// prompt.
struct ModelChoice {
    const char* label;
    const char* value;
};
constexpr std::array<ModelChoice, 3> modelChoices = {{
    {"GPT-5.1", "gpt-5.1"},
    {"GPT-5 Mini", "gpt-5-mini"},
    {"GPT-5 Nano", "gpt-5-nano"},
}};

// Uses the same trim as save, so a text that passes this test is not trimmed away to nothing when
// it is stored.
bool isBlank(const std::string& s) { return text::trim(s).empty(); }

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    SettingsFonts::setSize(font, 13);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

} // namespace

PromptEditor::PromptEditor(PromptNavigationItem item, std::function<void()> onBack,
                           std::function<void(const PromptModel&)> onSave,
                           std::function<void(const PromptModel&)> onDelete, QWidget* parent)
    : QWidget(parent), item_(std::move(item)), onBack_(std::move(onBack)), onSave_(std::move(onSave)),
      onDelete_(std::move(onDelete)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QWidget(this);
    buildHeader(header);
    layout->addWidget(header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    auto* scroll = new QScrollArea(this);
    // The form follows the width of the viewport; with the horizontal scroll bar off, anything
    // wider could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(buildForm());
    layout->addWidget(scroll, 1);
    loadItem();
}

void PromptEditor::buildHeader(QWidget* host) {
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(20, 8, 20, 8);
    layout->setSpacing(12);
    layout->addWidget(new IconButton(QStringLiteral("chevron.left"), [this] { if (onBack_) onBack_(); },
                                     QStringLiteral("Назад"), false, host));
    // Shown whole: when the save button takes its room it wraps onto a
    // second line instead of being cut.
    auto* heading = new QLabel(
        item_.isNew() ? QStringLiteral("Новый промпт") : QStringLiteral("Редактировать промпт"), host);
    heading->setObjectName(QStringLiteral("promptEditorHeading"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    QFont font = heading->font();
    SettingsFonts::setSize(font, 13);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    layout->addWidget(heading, 1);
    // A new prompt has nothing to delete, so deleteButton_ stays null and users of deleteButton()
    // must allow for that.
    if (!item_.isNew()) {
        deleteButton_ = new IconButton(QStringLiteral("trash"), [this] { deletePrompt(); },
                                       QStringLiteral("Удалить промпт"), true, host);
        layout->addWidget(deleteButton_);
    }
    saveButton_ = new QPushButton(QStringLiteral("Сохранить"), host);
    saveButton_->setToolTip(QStringLiteral("Сохранить изменения"));
    saveButton_->setCursor(Qt::PointingHandCursor);
    // The colour is written into the style sheet as text, so a later palette change does not reach
    // this button.
    QColor accent = SettingsColors::accent(palette());
    saveButton_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                                              "border-radius: 6px; padding: 6px 12px; }")
                                   .arg(accent.name()));
    connect(saveButton_, &QPushButton::clicked, this, &PromptEditor::save);
    layout->addWidget(saveButton_);
}

QWidget* PromptEditor::buildForm() {
    // Made without a parent: the scroll area takes ownership in setWidget.
    auto* form = new QWidget();
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->setSpacing(8);

    layout->addWidget(sectionTitle(QStringLiteral("Основные настройки"), form));
    titleField_ = new StyledTextField(QStringLiteral("Название"), Qt::AlignLeft, TextFieldFontStyle::system, 13);
    titleField_->setMaximumWidth(200);
    titleField_->setMinimumWidth(160);
    connect(titleField_, &StyledTextField::textEdited, this, [this](const QString& t) { setTitle(t.toStdString()); });
    // Return in the title saves, as the window's default action would.
    connect(titleField_->field(), &QLineEdit::returnPressed, this, [this] {
        // The save button is shown exactly when a save is possible and needed, so its state serves
        // as the test. isHidden looks at the button's own flag, whether or not the window around
        // it is on screen.
        if (!saveButton_->isHidden()) {
            save();
            return;
        }
        // A save asked for that cannot be done says why.
        saveAttempted_ = true;
        // The message still needs a change to complain about: Return in an untouched existing
        // prompt shows nothing.
        updateHasChanges();
    });
    layout->addWidget(new SettingRow(QStringLiteral("Название промпта"),
                                     QStringLiteral("Краткое и понятное название для промпта"), titleField_, form));
    hotkeyField_ = new HotkeyInput(QString(), QStringLiteral("Нажмите для записи"));
    connect(hotkeyField_, &HotkeyInput::hotkeyStringChanged, this,
            [this](const QString& h) { setHotkey(h.toStdString()); });
    auto* hotkeyRow = new SettingRow(QStringLiteral("Горячая клавиша"),
                                     QStringLiteral("Комбинация клавиш для быстрого вызова промпта"), hotkeyField_,
                                     form);
    hotkeyRow->setStacksWhenNarrow(true);
    layout->addWidget(hotkeyRow);

    layout->addSpacing(8);
    layout->addWidget(new SettingsSectionHeader(
        QStringLiteral("Текст промпта"),
        QStringLiteral("Введите текст промпта. Используйте {{copied_text}} для вставки выделенного текста."), form));
    contentEditor_ = new QPlainTextEdit(form);
    contentEditor_->setMinimumHeight(150);
    contentEditor_->setToolTip(QStringLiteral("Введите текст промпта. Используйте переменную {{copied_text}}, в нее "
                                              "будет вставлен выделенный вами текст при отправке промпта."));
    connect(contentEditor_, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged also fires when code fills the editor. Without this check loading a prompt
        // would count as a user edit, and a new prompt would open with the validation message
        // showing.
        if (!showing_) setContent(contentEditor_->toPlainText().toStdString());
    });
    layout->addWidget(contentEditor_, 1);

    validation_ = new QLabel(QStringLiteral("Укажите название и текст промпта: без них промпт не сохранится."), form);
    validation_->setWordWrap(true);
    QPalette pal = validation_->palette();
    pal.setColor(QPalette::WindowText, SettingsColors::red());
    validation_->setPalette(pal);
    layout->addWidget(validation_);

    layout->addSpacing(8);
    layout->addWidget(sectionTitle(QStringLiteral("Параметры AI"), form));
    modelPicker_ = new QComboBox();
    modelPicker_->setMinimumWidth(150);
    for (const auto& choice : modelChoices)
        modelPicker_->addItem(QString::fromUtf8(choice.label), QString::fromUtf8(choice.value));
    // activated reports only the user's choice, not setCurrentIndex, so filling the picker needs
    // no guard.
    connect(modelPicker_, &QComboBox::activated, this,
            [this](int index) { setModel(modelPicker_->itemData(index).toString().toStdString()); });
    layout->addWidget(
        new SettingRow(QStringLiteral("Модель"), QStringLiteral("Модель OpenAI для обработки"), modelPicker_, form));
    return form;
}

// Goes back to the item given at construction, dropping whatever was typed since. originalPrompt_
// stays empty for a new prompt, and updateHasChanges takes that as the sign of one.
void PromptEditor::loadItem() {
    if (item_.prompt) {
        currentPrompt_ = originalPrompt_ = item_.prompt;
        title_ = item_.prompt->title;
        content_ = item_.prompt->content;
        hotkey_ = item_.prompt->hotkey;
        model_ = item_.prompt->model;
    } else {
        currentPrompt_.reset();
        originalPrompt_.reset();
        title_.clear();
        hotkey_.clear();
        // The template alone makes hasChanges_ true and the empty title makes canSave false, so at
        // opening only edited_ and saveAttempted_ hold the validation message back.
        content_ = newPromptTemplate;
        model_ = PromptModel::defaultModel;
    }
    showFields();
    updateHasChanges();
}

void PromptEditor::showFields() {
    showing_ = true;
    titleField_->setText(QString::fromStdString(title_));
    titleField_->field()->setCursorPosition(0);  // show the start of a long title
    hotkeyField_->setHotkeyString(QString::fromStdString(hotkey_));
    contentEditor_->setPlainText(QString::fromStdString(content_));
    // A stored model that is not offered shows no selection and is kept.
    modelPicker_->setCurrentIndex(modelPicker_->findData(QString::fromStdString(model_)));
    showing_ = false;
}

void PromptEditor::setTitle(const std::string& title) {
    edited_ = true;
    title_ = title;
    titleField_->setText(QString::fromStdString(title));
    updateHasChanges();
}

void PromptEditor::setContent(const std::string& content) {
    edited_ = true;
    content_ = content;
    // setPlainText resets the cursor and the undo history, so text that came from the editor
    // itself must not be written back on each keystroke.
    if (contentEditor_->toPlainText().toStdString() != content) {
        showing_ = true;
        contentEditor_->setPlainText(QString::fromStdString(content));
        showing_ = false;
    }
    updateHasChanges();
}

void PromptEditor::setHotkey(const std::string& hotkey) {
    edited_ = true;
    hotkey_ = hotkey;
    // A value that came from the field is not sent back to it.
    if (hotkeyField_->hotkeyString().toStdString() != hotkey)
        hotkeyField_->setHotkeyString(QString::fromStdString(hotkey));
    updateHasChanges();
}

void PromptEditor::setModel(const std::string& model) {
    edited_ = true;
    model_ = model;
    modelPicker_->setCurrentIndex(modelPicker_->findData(QString::fromStdString(model)));
    updateHasChanges();
}

// The hotkey may be empty; only title and text are required.
bool PromptEditor::canSave() const { return !isBlank(title_) && !isBlank(content_); }

// Compares the raw fields, so an added space counts as a change and typing the old value back
// undoes it. A hotkey or model alone does not make a new prompt changed. Clearing the title of an
// existing prompt gives hasChanges_ true and canSave false: the button goes and the message
// appears.
void PromptEditor::updateHasChanges() {
    if (originalPrompt_)
        hasChanges_ = title_ != originalPrompt_->title || content_ != originalPrompt_->content ||
                      hotkey_ != originalPrompt_->hotkey || model_ != originalPrompt_->model;
    else
        hasChanges_ = !title_.empty() || !content_.empty();
    saveButton_->setVisible(canSave() && hasChanges_);
    // Said, not silently dropped: a blank title or text cannot be saved. Not
    // before the user did anything: a new prompt opens without its title.
    validation_->setVisible((edited_ || saveAttempted_) && hasChanges_ && !canSave());
}

// Does not check canSave itself; the callers here do. An existing prompt keeps its id, by which
// the owner finds the record to replace, while a new one gets a random id.
void PromptEditor::save() {
    Uuid id = currentPrompt_ ? currentPrompt_->id : Uuid::random();
    // Title and text are trimmed and then normalised, so "  Fix  " is stored as "Fix". The fields
    // themselves keep what was typed.
    PromptModel prompt(id, text::nfc(text::trim(title_)), text::nfc(text::trim(content_)),
                       text::trim(hotkey_), model_);
    // Cleared before the callback: the owner may close the editor from it, and that calls
    // saveIfNeeded, which would otherwise save again, with a second id for a new prompt.
    hasChanges_ = false;
    saveButton_->setVisible(false);
    validation_->setVisible(false);
    if (onSave_) onSave_(prompt);
}

void PromptEditor::saveIfNeeded() {
    // Deleting leaves the fields and hasChanges_ as they were, so without this flag leaving the
    // editor could bring the deleted prompt back.
    if (deleted_) return;
    if (canSave() && hasChanges_) save();
}

void PromptEditor::deletePrompt() {
    if (!currentPrompt_ || !onDelete_) return;
    // Set before the callback, because the owner may leave the editor, and so call saveIfNeeded,
    // from within it.
    deleted_ = true;
    onDelete_(*currentPrompt_);
}

} // namespace vextil
