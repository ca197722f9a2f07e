/*
 * Puts a busy bar and a push button in one row and forwards clicks to the callback given at
 * construction. The bar and the button are switched separately, so showing progress does not
 * disable the button.
 */
#include "app/ActionButtonControl.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

namespace vextil {

ActionButtonControl::ActionButtonControl(bool showsProgress, const QString& title, bool disabled,
                                         std::function<void()> action, QWidget* parent)
    : QWidget(parent), progress_(new QProgressBar(this)), button_(new QPushButton(title, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    progress_->setRange(0, 0);  // busy
    progress_->setTextVisible(false);
    progress_->setFixedSize(32, 8);
    layout->addWidget(progress_, 0, Qt::AlignVCenter);
    layout->addWidget(button_, 0, Qt::AlignVCenter);
    button_->setEnabled(!disabled);
    connect(button_, &QPushButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function throws, so a control made without an action simply
        // ignores clicks.
        if (action) action();
    });
    setShowsProgress(showsProgress);
}

void ActionButtonControl::setShowsProgress(bool shows) { progress_->setVisible(shows); }
void ActionButtonControl::setButtonDisabled(bool disabled) { button_->setEnabled(!disabled); }
// isVisible() would also be false while the parent window is not shown.
bool ActionButtonControl::showsProgress() const { return !progress_->isHidden(); }

} // namespace vextil
