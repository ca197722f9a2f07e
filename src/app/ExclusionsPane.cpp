/*
 * Shows the store's exclusion list as rows with switches, or an empty state when there are none.
 * User actions change the store rather than the rows; the store's change handler then calls
 * refresh, which brings rows, switches, selection and visibility into line. Rows find their entry
 * by id, not by position, so they stay valid when the list is replaced. The store holds a callback
 * into this pane, set in the constructor and cleared in the destructor.
 */
#include "app/ExclusionsPane.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ApplicationIcon.h"
#include "app/EmptyStateView.h"
#include "app/ProgramSelector.h"
#include "app/SettingRow.h"
#include "app/SettingsColors.h"
#include "app/SettingsFonts.h"
#include "app/SettingsSectionHeader.h"
#include "app/ToggleSwitch.h"
#include "keyboard/ExclusionStore.h"
#include "platform/ApplicationCatalog.h"

namespace vextil {
namespace {

const QString subtitleText = QStringLiteral(
    "Добавьте программы, для которых нужно отключить принудительное переключение по горячей клавише.");

// Drops one closing full stop, so "abc." becomes "abc"; the empty state shows the subtitle without
// it.
QString noFullStop(QString s) { return s.endsWith('.') ? s.chopped(1) : s; }

} // namespace

// One entry: icon and name on the left, its switch on the right; a click
// anywhere on the row selects it.
class ExclusionsPane::Row : public QWidget {
public:
    // The program reference is used only while the row is built. Only the id is kept, since the
    // store's list may be replaced while the row lives.
    Row(ExclusionsPane& pane, const ExcludedProgram& program, QWidget* parent)
        : QWidget(parent), pane_(pane), id_(program.id) {
        auto* label = new QWidget();
        auto* labelLayout = new QHBoxLayout(label);
        labelLayout->setContentsMargins(0, 0, 0, 0);
        labelLayout->setSpacing(12);
        auto* icon = new QLabel(label);
        icon->setFixedSize(24, 24);
        icon->setPixmap(ApplicationIcon::forEntry(pane.catalog_.application(program.bundleIdentifier), palette())
                            .pixmap(QSize(24, 24), devicePixelRatioF()));
        auto* name = new QLabel(QString::fromStdString(program.name), label);
        name->setTextFormat(Qt::PlainText);
        QFont font = name->font();
        SettingsFonts::setSize(font, 13);
        font.setWeight(QFont::Medium);
        name->setFont(font);
        labelLayout->addWidget(icon);
        labelLayout->addWidget(name, 1);
        toggle_ = new ToggleSwitch();
        toggle_->setChecked(program.isEnabled);
        toggle_->setAccessibleName(QString::fromStdString(program.name));
        // Connected after setChecked, so showing the initial state is not reported to the store as
        // a user's change.
        connect(toggle_, &QAbstractButton::toggled, this, [this](bool on) { pane_.setEnabled(id_, on); });
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 0, 6, 0);
        layout->addWidget(new SettingRow(label, toggle_));
        setAttribute(Qt::WA_StyledBackground, false);
    }

    const Uuid& id() const { return id_; }
    ToggleSwitch* toggle() const { return toggle_; }
    void setSelected(bool selected) {
        selected_ = selected;
        update();
    }
    void showEnabled(bool enabled) {
        if (toggle_->isChecked() == enabled) return;
        // Signals are blocked because this shows what the store already holds; a toggled signal
        // would send it back through the pane's setEnabled.
        QSignalBlocker block(toggle_);
        toggle_->setChecked(enabled);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) pane_.tapRow(id_);
    }
    void paintEvent(QPaintEvent*) override {
        if (!selected_) return;
        QColor fill = SettingsColors::accent(palette());
        fill.setAlphaF(0.05f);
        QPainter(this).fillRect(rect(), fill);
    }

private:
    ExclusionsPane& pane_;
    Uuid id_;
    ToggleSwitch* toggle_;
    bool selected_ = false;
};

ExclusionsPane::ExclusionsPane(ExclusionStore& store, ApplicationCatalog& catalog, QWidget* parent)
    : QWidget(parent), store_(store), catalog_(catalog) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(new SettingsSectionHeader(QStringLiteral("Исключения"), subtitleText, this));

    auto add = [this](const ProgramInfo& program) { addProgram(program); };
    emptyState_ = new EmptyStateView(
        {QStringLiteral("app.badge.checkmark"), QStringLiteral("Нет исключенных программ"), noFullStop(subtitleText)},
        this);
    emptySelector_ = new ProgramSelector(catalog_, add);
    emptyState_->addAction(emptySelector_);
    layout->addWidget(emptyState_, 1);

    listBox_ = new QWidget(this);
    auto* listLayout = new QVBoxLayout(listBox_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(listBox_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::StyledPanel);
    auto* rowsHost = new QWidget();
    rowsLayout_ = new QVBoxLayout(rowsHost);
    rowsLayout_->setContentsMargins(0, 4, 0, 4);
    rowsLayout_->setSpacing(0);
    rowsLayout_->addStretch(1);
    scroll->setWidget(rowsHost);
    listLayout->addWidget(scroll, 1);
    auto* bar = new QHBoxLayout();
    listSelector_ = new ProgramSelector(catalog_, add);
    removeButton_ = new QPushButton(QStringLiteral("Удалить из списка"), listBox_);
    connect(removeButton_, &QPushButton::clicked, this, &ExclusionsPane::removeSelectedProgram);
    bar->addWidget(listSelector_);
    bar->addWidget(removeButton_);
    bar->addStretch(1);
    listLayout->addLayout(bar);
    layout->addWidget(listBox_, 1);

    setFocusPolicy(Qt::ClickFocus);
    // Set before the first fill. The handler captures this, which is why the destructor has to
    // replace it with an empty one.
    store_.setChangeHandler([this] { refresh(); });
    // With the rows built first, refresh finds the same entries and only sets the switches, the
    // visible half and the remove button.
    rebuildRows();
    refresh();
}

ExclusionsPane::~ExclusionsPane() { store_.setChangeHandler({}); }

// Asks isHidden rather than isVisible, because isVisible is also false while the pane itself is
// not on screen.
bool ExclusionsPane::showsEmptyState() const { return !emptyState_->isHidden(); }

void ExclusionsPane::addProgram(const ProgramInfo& program) {
    store_.add(ExcludedProgram(program.bundleIdentifier, program.name, std::nullopt, true));
}

// The store removes by position, so the selected id is first turned into an offset: with A, B, C
// listed and B selected, the offset is 1. An id that is no longer listed removes nothing.
void ExclusionsPane::removeSelectedProgram() {
    if (!selectedProgramId_) return;
    const auto& programs = store_.programs();
    auto it = std::find_if(programs.begin(), programs.end(),
                           [&](const ExcludedProgram& p) { return p.id == *selectedProgramId_; });
    if (it == programs.end()) return;
    size_t offset = static_cast<size_t>(it - programs.begin());
    // Cleared before the removal, so a refresh started by the store already sees no selection and
    // hides the remove button.
    selectedProgramId_.reset();
    store_.remove({offset});
}

void ExclusionsPane::tapRow(const Uuid& id) {
    if (selectedProgramId_ == id) selectedProgramId_.reset();
    else selectedProgramId_ = id;
    // The pane takes the keyboard focus so that Delete and Backspace reach its keyPressEvent after
    // a click on a row.
    setFocus(Qt::MouseFocusReason);
    updateSelection();
}

void ExclusionsPane::setEnabled(const Uuid& id, bool enabled) {
    // A copy is edited and handed back whole. An unknown id or an unchanged state returns early,
    // so the store is not written for nothing.
    auto programs = store_.programs();
    auto it = std::find_if(programs.begin(), programs.end(), [&](const ExcludedProgram& p) { return p.id == id; });
    if (it == programs.end() || it->isEnabled == enabled) return;
    it->isEnabled = enabled;
    store_.setPrograms(std::move(programs));
}

void ExclusionsPane::keyPressEvent(QKeyEvent* event) {
    // The list's own delete action.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && selectedProgramId_) {
        removeSelectedProgram();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The store changed: rows are rebuilt only when entries came or went, so a
// switch is never deleted while it reports its own toggle.
void ExclusionsPane::refresh() {
    const auto& programs = store_.programs();
    // Order counts too: A, B against B, A is a different list and rebuilds the rows. The size test
    // comes first, which keeps std::equal from reading past the end of rows_.
    bool sameEntries = programs.size() == rows_.size() &&
                       std::equal(programs.begin(), programs.end(), rows_.begin(),
                                  [](const ExcludedProgram& p, const Row* r) { return p.id == r->id(); });
    if (!sameEntries) rebuildRows();
    // Indexing both lists by i relies on the step above: after it, rows_ matches the programs one
    // for one and in order.
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i]->showEnabled(programs[i].isEnabled);
    // The selected entry may have been removed by something other than this pane's own button, and
    // then the selection must not outlive it.
    if (selectedProgramId_ &&
        std::none_of(programs.begin(), programs.end(), [&](const auto& p) { return p.id == *selectedProgramId_; }))
        selectedProgramId_.reset();
    emptyState_->setVisible(programs.empty());
    listBox_->setVisible(!programs.empty());
    updateSelection();
}

void ExclusionsPane::rebuildRows() {
    for (Row* row : rows_) {
        row->hide();
        // Deletion waits for the event loop, as this can run inside an event of one of these rows.
        // Until then the old row is hidden so that it takes no room beside the new ones.
        row->deleteLater();
    }
    rows_.clear();
    auto* host = rowsLayout_->parentWidget();
    for (const auto& program : store_.programs()) {
        auto* row = new Row(*this, program, host);
        // The last layout item is the stretch that pushes rows to the top, so each row goes just
        // before it: the first at index 0 with a count of 1, the next at 1.
        rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
        rows_.push_back(row);
    }
}

void ExclusionsPane::updateSelection() {
    // An empty selection compares unequal to every id, so this also clears the highlight of all
    // rows.
    for (Row* row : rows_) row->setSelected(selectedProgramId_ == row->id());
    removeButton_->setVisible(selectedProgramId_.has_value());
}

} // namespace vextil
