/*
 * Lays out a label and a control in one box layout whose direction can flip from side by side to
 * stacked. When stacking is enabled, each resize measures the texts against the room left beside
 * the control, and the arrangement is changed only if the answer differs from the current one. The
 * measurement finds the texts by the object names that label() assigns, so the names must match in
 * both places. A custom label without them has nothing to measure and stays beside its control.
 */
#include "app/SettingRow.h"

#include <QBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "app/SettingsColors.h"
#include "app/SettingsFonts.h"
#include "app/ToggleSwitch.h"

namespace vextil {

namespace {

// rowMargin and besideSpacing feed both the layout and the width sum in labelFitsBeside(); a
// different value in either place would make the row flip at the wrong width.
constexpr int rowMargin = 4;
constexpr int besideSpacing = 12;
constexpr int belowSpacing = 6;

} // namespace

// Both widgets must be non-null. The stretch of 1 gives spare width to the label, while the
// control keeps its own size at the trailing edge.
SettingRow::SettingRow(QWidget* label, QWidget* content, QWidget* parent)
    : QWidget(parent), label_(label), content_(content) {
    layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout_->setContentsMargins(rowMargin, rowMargin, rowMargin, rowMargin);
    layout_->setSpacing(besideSpacing);
    label_->setParent(this);
    content_->setParent(this);
    layout_->addWidget(label_, 1);
    layout_->addWidget(content_, 0, Qt::AlignRight | Qt::AlignVCenter);
}

// Turning this off puts the control back beside the label at once. Turning it on decides
// immediately if the row has a width, otherwise at the first resize.
void SettingRow::setStacksWhenNarrow(bool stacks) {
    stacksWhenNarrow_ = stacks;
    if (!stacks) placeControl(false);
    else if (width() > 0) placeControl(!labelFitsBeside());
}

void SettingRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Decided by the width alone, which the stacking does not change.
    if (stacksWhenNarrow_) placeControl(!labelFitsBeside());
}

// Returning early when nothing changes keeps a resize from invalidating the layout again and
// again.
void SettingRow::placeControl(bool below) {
    if (below == stacked_) return;
    stacked_ = below;
    layout_->setDirection(below ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    layout_->setSpacing(below ? belowSpacing : besideSpacing);
    layout_->setAlignment(content_, below ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
}

namespace {

// Lines the text takes wrapped at word breaks into `width`.
int wrappedLines(const QString& text, const QFontMetrics& metrics, int width) {
    // Starts at one, so an empty text still counts as a line.
    int lines = 1, used = 0;
    const int space = metrics.horizontalAdvance(QLatin1Char(' '));
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        const int advance = metrics.horizontalAdvance(word);
        // With a space of 4 and a width of 100, words of 60, 30 and 20 fill 60, then 94, and the
        // third would reach 118, so it opens line two. The used > 0 test keeps a word wider than
        // the line from leaving an empty line before it.
        if (used > 0 && used + space + advance > width) {
            ++lines;
            used = advance;
        } else {
            used += (used > 0 ? space : 0) + advance;
        }
    }
    return lines;
}

} // namespace

// The title on one line and the description on at most two, beside the control.
bool SettingRow::labelFitsBeside() const {
    // A few pixels of slack for the label's own rounding.
    const int control = std::max(content_->sizeHint().width(), content_->minimumWidth());
    // A row 400 wide with a control of 120 leaves 400 - 8 - 12 - 120 - 4 = 256. The result can be
    // negative in a very narrow row; then every word after the first counts as a new line.
    const int room = width() - 2 * rowMargin - besideSpacing - control - 4;
    if (auto* title = label_->findChild<QLabel*>(QStringLiteral("settingRowTitle")))
        if (wrappedLines(title->text(), title->fontMetrics(), room) > 1) return false;
    if (auto* description = label_->findChild<QLabel*>(QStringLiteral("settingRowDescription")))
        if (wrappedLines(description->text(), description->fontMetrics(), room) > 2) return false;
    return true;
}

SettingRow::SettingRow(const QString& title, const QString& description, QWidget* content, QWidget* parent)
    : SettingRow(label(title, description), content, parent) {}

SettingRow* SettingRow::withSwitch(const QString& title, const QString& description, bool isOn,
                                   std::function<void(bool)> onToggled, QWidget* parent) {
    auto* toggle = new ToggleSwitch();
    // Set before the signal is connected, so showing the initial state does not call onToggled.
    toggle->setChecked(isOn);
    toggle->setAccessibleName(title);
    // The switch is also the context object, so the connection and the stored callback go away
    // with it.
    QObject::connect(toggle, &QAbstractButton::toggled, toggle,
                     [onToggled = std::move(onToggled)](bool on) {
                         if (onToggled) onToggled(on);
                     });
    return new SettingRow(title, description, toggle, parent);
}

QWidget* SettingRow::label(const QString& title, const QString& description, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* titleLabel = new QLabel(title, box);
    titleLabel->setObjectName(QStringLiteral("settingRowTitle"));
    // QLabel otherwise guesses the format, and a title containing tags would be rendered as rich
    // text.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    // A long unbreakable word (a placeholder in a prompt's preview) is cut at
    // the label's edge instead of widening the row past its form.
    titleLabel->setMinimumWidth(1);
    QFont font = titleLabel->font();
    SettingsFonts::setSize(font, 13);
    font.setWeight(QFont::Medium);
    titleLabel->setFont(font);
    layout->addWidget(titleLabel);
    if (!description.isEmpty()) {
        auto* descriptionLabel = new QLabel(description, box);
        descriptionLabel->setObjectName(QStringLiteral("settingRowDescription"));
        descriptionLabel->setTextFormat(Qt::PlainText);
        descriptionLabel->setWordWrap(true);
        descriptionLabel->setMinimumWidth(1);
        QFont small = descriptionLabel->font();
        SettingsFonts::setSize(small, 11);
        descriptionLabel->setFont(small);
        QPalette pal = descriptionLabel->palette();
        pal.setColor(QPalette::WindowText, SettingsColors::secondary(pal));
        descriptionLabel->setPalette(pal);
        layout->addWidget(descriptionLabel);
    }
    return box;
}

} // namespace vextil
