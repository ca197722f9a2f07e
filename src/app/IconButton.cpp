/*
 * Paints a symbol button that reacts to the pointer. Enter and leave events go to setHovered,
 * which flips the hover flag at once and starts an animation; its steps move hoverLevel_ and
 * repaint. The symbol's colour follows the flag, the background's strength follows the level.
 */
#include "app/IconButton.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "app/SettingsColors.h"
#include "app/SymbolIcon.h"

namespace vextil {
namespace {
constexpr int symbolSize = 14;
constexpr int padding = 8;
} // namespace

IconButton::IconButton(const QString& icon, std::function<void()> action, const QString& help, bool isDestructive,
                       QWidget* parent)
    : QAbstractButton(parent), icon_(icon), destructive_(isDestructive), animation_(new QVariantAnimation(this)) {
    setToolTip(help);
    setAccessibleName(help);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    animation_->setDuration(200);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        hoverLevel_ = v.toReal();
        update();
    });
    // An empty action is allowed; the click then does nothing here.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

// 14 + 2 * 8 makes a square of 30.
QSize IconButton::sizeHint() const { return {symbolSize + 2 * padding, symbolSize + 2 * padding}; }

QColor IconButton::iconColor() const {
    return destructive_ && hovered_ ? SettingsColors::red() : SettingsColors::secondary(palette());
}

void IconButton::setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    animation_->stop();
    // Starts from the level reached so far: leaving at 0.4 fades from 0.4 to 0, without a jump to
    // 1.
    animation_->setStartValue(hoverLevel_);
    animation_->setEndValue(hovered ? 1.0 : 0.0);
    animation_->start();
    update();
}

void IconButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hoverLevel_ > 0) {
        QColor fill = SettingsColors::primary(palette());
        // Half way through the fade the alpha is 0.08 * 0.5 = 0.04.
        fill.setAlphaF(static_cast<float>(0.08 * hoverLevel_));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(path, fill);
    }
    // Rendered for the screen's pixel ratio, then drawn into a 14 by 14 logical square, centred
    // whatever the button's size.
    QPixmap pm = SymbolIcon::pixmap(icon_, symbolSize, iconColor(), devicePixelRatioF());
    QRect target(QPoint(0, 0), QSize(symbolSize, symbolSize));
    target.moveCenter(rect().center());
    p.drawPixmap(target, pm);
}

} // namespace vextil
