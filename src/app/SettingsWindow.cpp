/*
 * Shows a fixed-size window with a sidebar of sections and one pane at a time. A click on a row or
 * a new factory for the current section leads to showPane(), which destroys the old pane and
 * builds the next one from that section's factory. The window owns the stores that panes can reach
 * through the reference handed to the factory, so the stores are created before any pane and
 * outlive the last one.
 */
#include "app/SettingsWindow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/SettingsColors.h"
#include "app/SettingsFonts.h"
#include "app/SymbolIcon.h"

namespace vextil {
namespace {

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

SettingsSidebarRow::SettingsSidebarRow(SettingsSection section, QWidget* parent)
    : QAbstractButton(parent), section_(section) {
    setCheckable(true);
    setText(qs(vextil::title(section)));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    SettingsFonts::setSize(f, 13);
    setFont(f);
}

// Width is padding 12, icon 16, gap 8, text, padding 12: a text of 60 gives 108. A font 17 high
// gives a height of 29. paintEvent() uses the same offsets, so change them together.
QSize SettingsSidebarRow::sizeHint() const {
    QFontMetrics fm(font());
    return {12 + 16 + 8 + fm.horizontalAdvance(text()) + 12, std::max(16, fm.height()) + 12};
}

void SettingsSidebarRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, SettingsColors::accent(palette()));
    }
    const QColor iconColor = selected ? QColor(Qt::white) : SettingsColors::accent(palette());
    const QColor textColor = selected ? QColor(Qt::white) : SettingsColors::primary(palette());
    const int iconTop = (height() - 16) / 2;
    p.drawPixmap(12, iconTop, SymbolIcon::pixmap(qs(vextil::icon(section_)), 16, iconColor, devicePixelRatioF()));
    p.setPen(textColor);
    p.setFont(font());
    // The text starts at 36, after padding, icon and gap; a row 184 wide leaves it 184 - 36 - 12 =
    // 136.
    p.drawText(QRect(12 + 16 + 8, 0, width() - 36 - 12, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

SettingsWindow::SettingsWindow(KeyValueStoreProtocol& defaults, NotificationCenter& center, Scheduler& scheduler,
                               QWidget* parent)
    : QWidget(parent, Qt::Window), defaults_(defaults) {
    setWindowTitle(windowTitleText);
    setFixedSize(600, 450);

    exclusionStore_ = std::make_unique<ExclusionStore>(defaults, true);
    exclusionStore_->load();
    symbolReplacementStore_ = std::make_unique<SymbolReplacementStore>(defaults, center, scheduler, false, Seconds(0.3));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* sidebar = new QWidget(this);
    sidebar->setObjectName("settingsSidebar");
    sidebar->setFixedWidth(200);
    sidebar->setAutoFillBackground(true);
    QPalette sidebarPalette = sidebar->palette();
    sidebarPalette.setColor(QPalette::Window, palette().color(QPalette::Window).darker(104));
    sidebar->setPalette(sidebarPalette);
    auto* rows = new QVBoxLayout(sidebar);
    rows->setContentsMargins(8, 8, 8, 8);
    rows->setSpacing(4);
    for (SettingsSection section : allSettingsSections) {
        auto* row = new SettingsSidebarRow(section, sidebar);
        // The enum value is the array index here and for the factories, so section values must
        // stay within the bounds of both arrays.
        rows_[static_cast<size_t>(section)] = row;
        // clicked, unlike toggled, is not emitted by setChecked(), so showPane() can update the
        // rows without calling itself again.
        connect(row, &QAbstractButton::clicked, this, [this, section] { selectSection(section); });
        rows->addWidget(row);
    }
    rows->addStretch(1);
    layout->addWidget(sidebar);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedWidth(1);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText, SettingsColors::separator(palette()));
    divider->setPalette(dividerPalette);
    layout->addWidget(divider);

    auto* detail = new QWidget(this);
    detailLayout_ = new QVBoxLayout(detail);
    detailLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(detail, 1);

    // Comes last because showPane() uses the rows and detailLayout_. A section without a factory
    // shows a blank widget.
    showPane();
}

// Members are destroyed after this body but before QWidget deletes its children, so a pane left to
// Qt would outlive the stores.
SettingsWindow::~SettingsWindow() {
    // The panes may refer to the stores: they go first.
    delete pane_;
    pane_ = nullptr;
}

// Replacing the factory of the section on screen rebuilds its pane at once; for other sections it
// takes effect when they are selected.
void SettingsWindow::setPaneFactory(SettingsSection section, PaneFactory factory) {
    factories_[static_cast<size_t>(section)] = std::move(factory);
    if (section == selectedSection_) showPane();
}

SettingsSidebarRow* SettingsWindow::sidebarRow(SettingsSection section) const {
    return rows_[static_cast<size_t>(section)];
}

void SettingsWindow::selectSection(SettingsSection section) {
    selectedSection_ = section;
    showPane();
}

void SettingsWindow::showPane() {
    // Also corrects a click on the row already selected: a checkable button unchecks itself then,
    // and this checks it again.
    for (SettingsSection s : allSettingsSections) rows_[static_cast<size_t>(s)]->setChecked(s == selectedSection_);
    if (pane_) {
        pane_->hide();  // a pane leaving the screen ends what it runs (a hotkey recording)
        // Deleted at once, not with deleteLater(), so anything its destructor saves is done before
        // the next factory runs.
        delete pane_;
        pane_ = nullptr;
    }
    const auto& factory = factories_[static_cast<size_t>(selectedSection_)];
    // A factory may also return null, which gets the same blank widget; adding the pane to the
    // layout then makes it a child of the detail area.
    pane_ = factory ? factory(*this) : nullptr;
    if (!pane_) pane_ = new QWidget;
    detailLayout_->addWidget(pane_);
    pane_->show();
}

// Flushes before the close is handled, so a pending save does not depend on the scheduler running
// later.
void SettingsWindow::closeEvent(QCloseEvent* event) {
    symbolReplacementStore_->flushPendingSave();
    QWidget::closeEvent(event);
}

} // namespace vextil
