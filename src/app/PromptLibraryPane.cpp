/*
 * The pane holds a working copy of the prompt list in allPrompts_ and switches a stack between the
 * list page and an editor. User changes are made on a copy of that list and go through setPrompts,
 * which rebuilds the rows, writes the settings and posts a notification if anything differs. The
 * editor gets only callbacks: saving leads to upsertPrompt, deleting to deletePrompt, and both
 * then to closeEditor. Prompts are matched by id, except in deletePrompts, which takes positions.
 */
#include "app/PromptLibraryPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/EmptyStateView.h"
#include "app/IconButton.h"
#include "app/LinkButton.h"
#include "app/PromptEditor.h"
#include "app/SettingRow.h"
#include "app/SettingsColors.h"
#include "app/SettingsSectionHeader.h"
#include "core/HotkeyDisplayText.h"
#include "core/NotificationCenter.h"
#include "core/Text.h"
#include "keyboard/PromptStoreProtocol.h"
#include "model/KeyValueStoreProtocol.h"
#include "model/SettingsKeys.h"
#include "services/PromptManager.h"

namespace vextil {
namespace {

// A prompt's row: the whole row opens the editor.
class PromptRow : public QWidget {
public:
    // The same callback goes to the chevron button and to the row itself, so either opens the
    // prompt. A prompt without a hotkey gets no badge.
    PromptRow(const PromptModel& prompt, std::function<void()> open, QWidget* parent)
        : QWidget(parent), open_(std::move(open)) {
        auto* control = new QWidget();
        auto* layout = new QHBoxLayout(control);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        if (!prompt.hotkey.empty()) {
            auto* badge = new QLabel(QString::fromStdString(HotkeyDisplayText::of(prompt.hotkey)), control);
            badge->setObjectName(QStringLiteral("hotkeyBadge"));
            badge->setTextFormat(Qt::PlainText);
            badge->setStyleSheet(QStringLiteral("QLabel { font-family: monospace; font-size: 11px; padding: 4px 8px; "
                                                "background: %1; border: 1px solid %2; border-radius: 6px; }")
                                     .arg(SettingsColors::controlBackground(palette()).name(),
                                          SettingsColors::separator(palette()).name()));
            layout->addWidget(badge, 0, Qt::AlignVCenter);  // its own height, not the row's
        }
        layout->addWidget(new IconButton(QStringLiteral("chevron.right"), open_, {}, false, control));
        auto* rowLayout = new QVBoxLayout(this);
        rowLayout->setContentsMargins(6, 2, 6, 2);
        rowLayout->addWidget(new SettingRow(QString::fromStdString(prompt.title),
                                            QString::fromStdString(PromptLibraryPane::contentPreview(prompt.content)),
                                            control));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Acts on release and only inside the row, so a press can be called off by dragging away.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && open_) open_();
    }

private:
    std::function<void()> open_;
};

} // namespace

PromptLibraryPane::PromptLibraryPane(PromptStoreProtocol& store, std::vector<PromptModel> presets,
                                     KeyValueStoreProtocol& defaults, NotificationCenter& center, QWidget* parent)
    : QWidget(parent), store_(store), presets_(std::move(presets)), defaults_(defaults), center_(center) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);

    listPage_ = new QWidget(stack_);
    auto* layout = new QVBoxLayout(listPage_);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(new SettingsSectionHeader(
        QStringLiteral("Доступные промпты"),
        QStringLiteral("Создавайте и управляйте промптами для AI обработки текста. Каждый промпт может иметь свою "
                       "горячую клавишу."),
        listPage_));
    emptyState_ = new EmptyStateView({QStringLiteral("brain.head.profile"), QStringLiteral("Нет промптов"),
                                      QStringLiteral("Создайте первый промпт для настройки AI обработки текста")},
                                     listPage_);
    layout->addWidget(emptyState_, 1);
    auto* scroll = new QScrollArea(listPage_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::StyledPanel);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* host = new QWidget();
    rowsLayout_ = new QVBoxLayout(host);
    rowsLayout_->setContentsMargins(4, 4, 4, 4);
    rowsLayout_->setSpacing(2);
    // The stretch stays the last item and pushes the rows to the top; rebuildRows relies on it
    // being there.
    rowsLayout_->addStretch(1);
    scroll->setWidget(host);
    rowsBox_ = scroll;
    layout->addWidget(rowsBox_, 1);
    addButton_ = new LinkButton(QStringLiteral("plus.circle"), QStringLiteral("Добавить новый промпт"),
                                SettingsColors::blue(), listPage_);
    restoreButton_ = new LinkButton(QStringLiteral("arrow.clockwise.circle"),
                                    QStringLiteral("Восстановить предустановленные промпты"), SettingsColors::orange(),
                                    listPage_);
    connect(addButton_, &QPushButton::clicked, this, &PromptLibraryPane::startNewPrompt);
    connect(restoreButton_, &QPushButton::clicked, this, &PromptLibraryPane::restoreMissingSeedPrompts);
    layout->addWidget(addButton_, 0, Qt::AlignLeft);
    layout->addWidget(restoreButton_, 0, Qt::AlignLeft);
    stack_->addWidget(listPage_);
    // Comes last because it shows or hides the empty state, the rows and the restore button, which
    // must all exist.
    loadFromStore();
}

// This save can write the settings and post a notification, so defaults_ and center_ must outlive
// the pane.
PromptLibraryPane::~PromptLibraryPane() {
    // The pane still exists here, so the editor's last save reaches the settings.
    if (editor_) editor_->saveIfNeeded();
}

void PromptLibraryPane::loadFromStore() {
    // Shown as the store holds them; not written back until the user changes something.
    allPrompts_ = store_.loadedPrompts();
    rebuildRows();
    checkMissingSeedPrompts();
}

// isHidden tells what was set on the view itself, so the answer is right even while the pane is
// not on screen.
bool PromptLibraryPane::showsEmptyState() const { return !emptyState_->isHidden(); }

// Only the id counts: a preset the user has rewritten is still present. With presets A and B and a
// list of A and C, B is missing and the button shows.
void PromptLibraryPane::checkMissingSeedPrompts() {
    hasMissingSeedPrompts_ = std::any_of(presets_.begin(), presets_.end(), [&](const PromptModel& preset) {
        return std::none_of(allPrompts_.begin(), allPrompts_.end(),
                            [&](const PromptModel& p) { return p.id == preset.id; });
    });
    restoreButton_->setVisible(hasMissingSeedPrompts_);
}

void PromptLibraryPane::restoreMissingSeedPrompts() {
    auto prompts = allPrompts_;
    // Missing presets are appended in their own order; those still in the list keep their place
    // and the user's edits. The test runs on the growing copy, so an id that occurs twice among
    // the presets is added once.
    for (const auto& preset : presets_)
        if (std::none_of(prompts.begin(), prompts.end(), [&](const PromptModel& p) { return p.id == preset.id; }))
            prompts.push_back(preset);
    setPrompts(std::move(prompts));
    checkMissingSeedPrompts();
}

void PromptLibraryPane::upsertPrompt(const PromptModel& prompt) {
    auto prompts = allPrompts_;
    auto it = std::find_if(prompts.begin(), prompts.end(), [&](const PromptModel& p) { return p.id == prompt.id; });
    // A known prompt is replaced in place and keeps its position; an unknown id goes to the end.
    if (it != prompts.end()) *it = prompt;
    else prompts.push_back(prompt);
    setPrompts(std::move(prompts));
}

void PromptLibraryPane::deletePrompt(const Uuid& id) {
    auto prompts = allPrompts_;
    std::erase_if(prompts, [&](const PromptModel& p) { return p.id == id; });
    setPrompts(std::move(prompts));
    // The prompt removed may have been a preset, and then the restore button has to appear.
    checkMissingSeedPrompts();
}

void PromptLibraryPane::deletePrompts(const std::set<size_t>& offsets) {
    auto prompts = allPrompts_;
    // Goes from the highest offset down, so that the lower ones stay valid. For {1, 3}, erasing 1
    // first would make offset 3 point at what was item 4. Offsets past the end are ignored.
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it)
        if (*it < prompts.size()) prompts.erase(prompts.begin() + static_cast<ptrdiff_t>(*it));
    setPrompts(std::move(prompts));
    checkMissingSeedPrompts();
}

// Only a real change is written and announced.
void PromptLibraryPane::setPrompts(std::vector<PromptModel> prompts) {
    // Compares the whole list, order included. Saving a prompt that ends up equal to the stored
    // one therefore touches neither rows nor settings.
    if (prompts == allPrompts_) return;
    // rebuildRows and savePrompts both read allPrompts_, so it must hold the new list before they
    // run.
    allPrompts_ = std::move(prompts);
    rebuildRows();
    savePrompts();
}

// Records the store could not read stay in the key (the store keeps them
// aside for the version that wrote them): the pane never writes them away.
void PromptLibraryPane::savePrompts() {
    defaults_.set(SettingsKeys::customPrompts,
                  PromptManager::storedForm(allPrompts_, defaults_.data(SettingsKeys::customPrompts)));
    // Posted after the write, so that an observer reading the key finds the new list.
    center_.post(promptsDidChangeNotification);
}

void PromptLibraryPane::startEditing(const PromptModel& prompt) { openEditor(PromptNavigationItem::edit(prompt)); }

void PromptLibraryPane::startNewPrompt() { openEditor(PromptNavigationItem::makeNew()); }

void PromptLibraryPane::openEditor(PromptNavigationItem item) {
    // An editor still open is left properly first, which saves its valid changes. The item is held
    // by value, so rebuilding the list on the way does not affect it.
    closeEditor();
    auto* editor = new PromptEditor(
        std::move(item), [this] { closeEditor(); },
        [this](const PromptModel& p) {
            // The list is updated before the editor closes, so the list page that comes back
            // already shows the result.
            upsertPrompt(p);
            closeEditor();
        },
        [this](const PromptModel& p) {
            deletePrompt(p.id);
            closeEditor();
        },
        stack_);
    editor_ = editor;
    stack_->addWidget(editor);
    stack_->setCurrentWidget(editor);
}

void PromptLibraryPane::closeEditor() {
    // Also ends the nested call. Going back with unsaved changes runs closeEditor, saveIfNeeded,
    // save and the save callback, which calls closeEditor again; editor_ is null by then, so the
    // inner call returns and the outer one finishes the removal.
    if (!editor_) return;
    PromptEditor* editor = editor_;
    editor_ = nullptr;  // the leave-time save below may call back here
    editor->saveIfNeeded();
    stack_->setCurrentWidget(listPage_);
    // removeWidget neither deletes the editor nor takes it from its parent, hence the hiding and
    // deleting below.
    stack_->removeWidget(editor);
    editor->hide();
    editor->deleteLater();  // its button may still be on the stack
}

std::string PromptLibraryPane::contentPreview(const std::string& content) {
    // 80 characters are shown whole; 81 or more become the first 80 and three dots.
    if (text::characterCount(content) >= 81) return text::prefix(content, 80) + "...";
    if (content.empty()) return "Пустой промпт";
    return content;
}

void PromptLibraryPane::rebuildRows() {
    // Deferred: a row may be the one that asked for this.
    auto* host = rowsLayout_->parentWidget();
    for (QWidget* row : rows_) {
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    for (const auto& prompt : allPrompts_) {
        // The callback owns a copy of the prompt, since a reference into allPrompts_ would dangle
        // once the list is replaced. The copy does not go stale, as each change of the list builds
        // new rows.
        auto* row = new PromptRow(prompt, [this, prompt] { startEditing(prompt); }, host);
        // Inserted just before the stretch. Old rows awaiting deletion may still be counted: with
        // two of them the count is 3, and the first new row goes to index 2, after them.
        rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
        rows_.push_back(row);
    }
    // Exactly one of the two is shown, and they share the same place on the page.
    emptyState_->setVisible(allPrompts_.empty());
    rowsBox_->setVisible(!allPrompts_.empty());
}

} // namespace vextil
