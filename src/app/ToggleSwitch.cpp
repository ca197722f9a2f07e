/*
 * Paints a checkable button as a rounded track with a white knob at the right when checked and at
 * the left otherwise; clicking and the checked state come from QAbstractButton.
 */
#include "app/ToggleSwitch.h"

#include <QPainter>

#include "app/SettingsColors.h"

namespace vextil {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize ToggleSwitch::sizeHint() const { return {38, 22}; }

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor on = SettingsColors::accent(palette());
    QColor off = SettingsColors::separator(palette());
    if (!isEnabled()) {
        on.setAlphaF(0.4f);
        off.setAlphaF(0.4f);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? on : off);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob keeps 2 px from the track's edges. At 38 by 22 the track is 36 by 20 from (1, 1),
    // so d is 16 and x is 3 when off and 37 - 2 - 16 = 19 when on.
    qreal d = track.height() - 4;
    qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(on, 1));
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    }
}

} // namespace vextil
