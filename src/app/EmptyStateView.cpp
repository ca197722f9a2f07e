/*
 * Builds a centred column of image, title and description once, in the constructor, and lets
 * callers append actions below it. The image is the part that is rendered again later: its pixmap
 * has the palette's colour drawn into it, so a palette change has to produce a new one.
 */
#include "app/EmptyStateView.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "app/SettingsColors.h"
#include "app/SettingsFonts.h"
#include "app/SymbolIcon.h"

namespace vextil {

EmptyStateView::EmptyStateView(EmptyStateConfig config, QWidget* parent)
    : QWidget(parent), config_(std::move(config)), image_(new QLabel(this)), layout_(new QVBoxLayout(this)) {
    layout_->setSpacing(16);
    layout_->setAlignment(Qt::AlignCenter);
    image_->setAlignment(Qt::AlignCenter);
    paintImage();
    layout_->addWidget(image_, 0, Qt::AlignHCenter);

    // Reads the member, because the constructor's parameter has already been moved from.
    auto* title = new QLabel(config_.title, this);
    title->setObjectName(QStringLiteral("emptyStateTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont headline = title->font();
    SettingsFonts::setSize(headline, 13);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    layout_->addWidget(title, 0, Qt::AlignHCenter);

    auto* description = new QLabel(config_.description, this);
    description->setObjectName(QStringLiteral("emptyStateDescription"));
    description->setTextFormat(Qt::PlainText);
    // Without wrapping, a long description would force its full length on the pane as a minimum
    // width.
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    QFont sub = description->font();
    SettingsFonts::setSize(sub, 11);
    description->setFont(sub);
    // This is a copy of the label's palette, so the new colour counts only once it is set back.
    QPalette pal = description->palette();
    pal.setColor(QPalette::WindowText, SettingsColors::secondary(pal));
    description->setPalette(pal);
    layout_->addWidget(description);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void EmptyStateView::addAction(QWidget* action) { layout_->addWidget(action, 0, Qt::AlignHCenter); }

void EmptyStateView::paintImage() {
    image_->setPixmap(SymbolIcon::pixmap(config_.systemImage, 48, SettingsColors::secondary(palette()),
                                         devicePixelRatioF()));
}

void EmptyStateView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) paintImage();
    QWidget::changeEvent(event);
}

} // namespace vextil
