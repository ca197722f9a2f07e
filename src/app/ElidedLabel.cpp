/*
 * Keeps the full text apart from QLabel's own text, which holds only what fits the present width.
 * Changes of text, width or font all end in showElided, which cuts afresh from the full text.
 */
#include "app/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>

namespace vextil {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), fullText_(text) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    showElided();
}

void ElidedLabel::setFullText(const QString& text) {
    fullText_ = text;
    updateGeometry();
    showElided();
}

QSize ElidedLabel::minimumSizeHint() const {
    // Room for the ellipsis; the full width stays the size hint.
    QFontMetrics fm(font());
    return {fm.horizontalAdvance(QStringLiteral("…")) * 3, fm.height()};
}

QSize ElidedLabel::sizeHint() const {
    QFontMetrics fm(font());
    // Measures the full text, not the shown one; otherwise a label once cut would ask for less
    // room and not grow back.
    return {fm.horizontalAdvance(fullText_) + 1, fm.height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    showElided();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        showElided();
    }
}

void ElidedLabel::showElided() {
    QString shown = QFontMetrics(font()).elidedText(fullText_, Qt::ElideRight, contentsRect().width());
    if (shown != text()) QLabel::setText(shown);
    // The tooltip appears only while something is cut off.
    setToolTip(shown == fullText_ ? QString() : fullText_);
}

} // namespace vextil
