/*
 * Shows the store's symbol pairs as rows of two text fields and sends each user action back to the
 * store. Data runs in a circle: a row or button calls the pane, the pane changes the store, and
 * the store's change handler calls refresh(), which brings the widgets into line. Rows are matched
 * to pairs by id and position, which decides between updating fields in place and building all
 * rows anew. The handler is installed by the constructor and cleared by the destructor, so it is
 * in force only while the pane exists.
 */
#include "app/SymbolReplacementPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/EmptyStateView.h"
#include "app/FocusAwareTextField.h"
#include "app/IconButton.h"
#include "app/LinkButton.h"
#include "app/SettingsColors.h"
#include "app/SettingsSectionHeader.h"
#include "app/StyledTextField.h"
#include "app/SymbolIcon.h"
#include "core/Text.h"
#include "keyboard/SymbolReplacementStore.h"

namespace vextil {
namespace {

// As the trigger index sees it: blank after trimming spaces and tabs.
bool isBlank(const std::string& s) { return text::trimSpacesAndTabs(s).empty(); }

} // namespace

// One pair: trigger field, arrow, replacement field, delete button.
class SymbolReplacementPane::Row : public QWidget {
public:
    Row(SymbolReplacementPane& pane, const SymbolReplacement& pair, QWidget* parent)
        : QWidget(parent), pane_(pane), id_(pair.id) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(4, 2, 4, 2);
        layout->setSpacing(12);
        symbol_ = new StyledTextField({}, Qt::AlignLeft, TextFieldFontStyle::system, 13, this);
        replacement_ = new StyledTextField({}, Qt::AlignLeft, TextFieldFontStyle::system, 13, this);
        symbol_->setText(QString::fromStdString(pair.symbol));
        replacement_->setText(QString::fromStdString(pair.replacement));
        symbol_->field()->setAccessibleName(QStringLiteral("Комбинация"));
        replacement_->field()->setAccessibleName(QStringLiteral("Замена"));
        auto* arrow = new QLabel(this);
        arrow->setPixmap(SymbolIcon::pixmap(QStringLiteral("arrow.right"), 11, SettingsColors::secondary(palette()),
                                            devicePixelRatioF()));
        auto* remove = new IconButton(QStringLiteral("minus.circle.fill"), [this] { pane_.deleteReplacement(id_); },
                                      QStringLiteral("Удалить замену"), true, this);
        layout->addWidget(symbol_, 1);
        layout->addWidget(arrow);
        layout->addWidget(replacement_, 1);
        layout->addWidget(remove);
        // Both fields send the whole pair, so editPair() needs no word on which of them changed.
        auto edited = [this] { pane_.editPair(id_, symbol_->text(), replacement_->text()); };
        connect(symbol_, &StyledTextField::textEdited, this, edited);
        connect(replacement_, &StyledTextField::textEdited, this, edited);
    }

    const Uuid& id() const { return id_; }
    StyledTextField* symbolField() const { return symbol_; }
    StyledTextField* replacementField() const { return replacement_; }
    // Fills the fields from the pair and has nothing to do with visibility, though the name hides
    // QWidget::show() within Row. Fields that already hold the text are left alone by
    // StyledTextField::setText().
    void show(const SymbolReplacement& pair) {
        symbol_->setText(QString::fromStdString(pair.symbol));
        replacement_->setText(QString::fromStdString(pair.replacement));
    }

private:
    SymbolReplacementPane& pane_;
    // The row's own copy of the id, which stays the same while the texts change; edits and
    // deletion find their pair by it, not by position.
    Uuid id_;
    StyledTextField* symbol_;
    StyledTextField* replacement_;
};

SymbolReplacementPane::SymbolReplacementPane(SymbolReplacementStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(new SettingsSectionHeader(
        QStringLiteral("Автозамена символов"),
        QStringLiteral("Перечислите через пробел в первом столбце комбинации символов, которые будут автоматически "
                       "заменены на символы во втором столбце. Используйте \"|\" для итогового положения курсора, "
                       "если необходимо."),
        this));

    emptyState_ = new EmptyStateView({QStringLiteral("character.textbox"), QStringLiteral("Нет автоподмен"),
                                      QStringLiteral("Добавьте пары символов для автоматической замены при вводе")},
                                     this);
    layout->addWidget(emptyState_, 1);

    listBox_ = new QScrollArea(this);
    auto* scroll = static_cast<QScrollArea*>(listBox_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::StyledPanel);
    auto* rowsHost = new QWidget();
    rowsLayout_ = new QVBoxLayout(rowsHost);
    rowsLayout_->setContentsMargins(4, 4, 4, 4);
    rowsLayout_->setSpacing(4);
    // The stretch stays the last item and pushes the rows to the top when they do not fill the
    // list.
    rowsLayout_->addStretch(1);
    scroll->setWidget(rowsHost);
    layout->addWidget(listBox_, 1);

    incompleteNotice_ = new QLabel(
        QStringLiteral("Пары с пустой комбинацией или пустой заменой не действуют: заполните оба столбца."), this);
    incompleteNotice_->setWordWrap(true);
    QPalette pal = incompleteNotice_->palette();
    pal.setColor(QPalette::WindowText, SettingsColors::orange());
    incompleteNotice_->setPalette(pal);
    layout->addWidget(incompleteNotice_);

    addButton_ = new LinkButton(QStringLiteral("plus.circle"), QStringLiteral("Добавить новую замену"),
                                SettingsColors::blue(), this);
    restoreButton_ = new LinkButton(QStringLiteral("arrow.clockwise.circle"),
                                    QStringLiteral("Восстановить стандартные замены"), SettingsColors::orange(), this);
    connect(addButton_, &QPushButton::clicked, this, &SymbolReplacementPane::addReplacement);
    connect(restoreButton_, &QPushButton::clicked, this, &SymbolReplacementPane::restoreDefaults);
    layout->addWidget(addButton_, 0, Qt::AlignLeft);
    layout->addWidget(restoreButton_, 0, Qt::AlignLeft);

    // Installed after all widgets exist, because refresh() touches the list, the notice and the
    // empty state.
    store_.setChangeHandler([this] { refresh(); });
    rebuildRows();
    // Needs its own call here: rebuildRows() has just made the rows match, so the refresh() below
    // takes the branch that does not check the defaults.
    checkMissingDefaults();
    refresh();
}

// The handler captures this pane, and the store lives longer, so a later change would otherwise
// call into a destroyed object.
SymbolReplacementPane::~SymbolReplacementPane() { store_.setChangeHandler({}); }

// isHidden() reports the state set by refresh() even before the window is shown; isVisible() would
// be false until then.
bool SymbolReplacementPane::showsEmptyState() const { return !emptyState_->isHidden(); }
bool SymbolReplacementPane::showsIncompleteNotice() const { return !incompleteNotice_->isHidden(); }

// The new pair is the last row, usually below what the list shows: it is
// scrolled into view with the caret in its trigger field.
void SymbolReplacementPane::addReplacement() {
    // The fresh id ties the new row to its pair while both texts are empty. The next call takes
    // the last row, so it relies on the change handler having built that row during add().
    store_.add(SymbolReplacement(Uuid::random(), "", ""));
    revealLastRow(true);
}

void SymbolReplacementPane::restoreDefaults() {
    store_.restoreMissingDefaults();
    // Scrolls to the end of the list but leaves the keyboard focus where it is.
    revealLastRow(false);
}

void SymbolReplacementPane::revealLastRow(bool focus) {
    if (rows_.empty()) return;
    // A further change may rebuild the rows before the timer fires. The guarded pointer then turns
    // null and the reveal is dropped; if the pane itself goes, the timer's context object cancels
    // the call.
    QPointer<Row> row = rows_.back();
    // Once the list has shown and laid out the new row: a hidden field takes no focus.
    QTimer::singleShot(0, this, [this, row, focus] {
        if (!row) return;
        auto* scroll = static_cast<QScrollArea*>(listBox_);
        // The list grows to hold the row only through layout requests still
        // queued; resizing it now brings the scroll range up to date.
        rowsLayout_->activate();
        scroll->widget()->adjustSize();
        scroll->ensureWidgetVisible(row, 0, 4);
        if (focus) row->symbolField()->field()->setFocus(Qt::OtherFocusReason);
    });
}

void SymbolReplacementPane::deleteReplacement(const Uuid& id) { store_.remove(id); }

// Typed text goes into the store's list; the store's debounce saves it.
void SymbolReplacementPane::editPair(const Uuid& id, const QString& symbol, const QString& replacement) {
    // A copy of the list: the change is made on it and handed back whole through
    // setReplacements().
    auto pairs = store_.replacements();
    auto it = std::find_if(pairs.begin(), pairs.end(), [&](const SymbolReplacement& p) { return p.id == id; });
    // The pair may be gone from the store by now; such an edit is dropped and does not bring the
    // pair back.
    if (it == pairs.end()) return;
    std::string newSymbol = text::nfc(symbol.toStdString());
    std::string newReplacement = text::nfc(replacement.toStdString());
    // Compared after normalisation, so a letter typed as base plus combining accent equals its
    // stored composed form, and the store is not written for it.
    if (it->symbol == newSymbol && it->replacement == newReplacement) return;
    it->symbol = std::move(newSymbol);
    it->replacement = std::move(newReplacement);
    store_.setReplacements(std::move(pairs));
}

// Rows are rebuilt only when pairs came, went or moved; a text edit only
// updates the fields that differ, so the field being typed in keeps its caret.
void SymbolReplacementPane::refresh() {
    const auto& pairs = store_.replacements();
    // The sizes are compared first because this form of std::equal does not check the end of
    // rows_. Order counts too: rows A, B against pairs B, A have equal sizes but differ at the
    // first id, so the rows are rebuilt.
    bool samePairs = pairs.size() == rows_.size() &&
                     std::equal(pairs.begin(), pairs.end(), rows_.begin(),
                                [](const SymbolReplacement& p, const Row* r) { return p.id == r->id(); });
    if (!samePairs) {
        rebuildRows();
        checkMissingDefaults();
    } else {
        for (size_t i = 0; i < rows_.size(); ++i) rows_[i]->show(pairs[i]);
    }
    // The list and the empty state take turns. With no pairs any_of() yields false, so the notice
    // about incomplete pairs stays hidden as well.
    emptyState_->setVisible(pairs.empty());
    listBox_->setVisible(!pairs.empty());
    incompleteNotice_->setVisible(std::any_of(pairs.begin(), pairs.end(), [](const SymbolReplacement& p) {
        return isBlank(p.symbol) || isBlank(p.replacement);
    }));
}

void SymbolReplacementPane::rebuildRows() {
    // Deferred: the delete button that asked for this is still on the stack.
    for (Row* row : rows_) {
        // Deletion waits for the event loop; without hiding, the old rows would stay on screen
        // next to the new ones until then.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    auto* host = rowsLayout_->parentWidget();
    for (const auto& pair : store_.replacements()) {
        auto* row = new Row(*this, pair, host);
        // Inserts just before the stretch. On the first build the layout holds only the stretch,
        // so count is 1 and the row goes to index 0. On a later build the old rows are still in
        // the layout, and the new ones follow them in store order.
        rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
        rows_.push_back(row);
    }
}

// Runs at construction and after a rebuild, not after a pure text edit, so the restore button does
// not come and go while the user types.
void SymbolReplacementPane::checkMissingDefaults() {
    hasMissingDefaults_ = !store_.missingDefaultReplacements().empty();
    restoreButton_->setVisible(hasMissingDefaults_);
}

} // namespace vextil
