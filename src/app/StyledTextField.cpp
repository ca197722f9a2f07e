/*
 * Puts a frameless line edit inside a frame that paints its own rounded background and outline.
 * The inner field holds the text and the keyboard focus; the frame forwards its edits and copies
 * its focus state into focused_, from which the outline's width and colour follow at the next
 * paint.
 */
#include "app/StyledTextField.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/FocusAwareTextField.h"
#include "app/SettingsColors.h"
#include "app/SettingsFonts.h"

namespace vextil {

StyledTextField::StyledTextField(const QString& placeholder, Qt::Alignment alignment, TextFieldFontStyle fontStyle,
                                 qreal fontSize, QWidget* parent)
    : QFrame(parent), field_(new FocusAwareTextField(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 2, 4);
    layout->addWidget(field_);
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = field_->palette();
    // A transparent base lets the rounded background from paintEvent() show through; an opaque one
    // would cover it with a rectangle.
    pal.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(pal);
    field_->setPlaceholderText(placeholder);
    field_->setAlignment(alignment);
    setFontStyle(fontStyle, fontSize);
    setFocusProxy(field_);
    // QLineEdit emits textEdited for user input only, so text set through setText() does not come
    // back to listeners as an edit.
    connect(field_, &QLineEdit::textEdited, this, &StyledTextField::textEdited);
    connect(field_, &FocusAwareTextField::focusChanged, this, [this](bool focused) {
        if (focused_ == focused) return;
        // Set before the repaint and the signal, so that listeners asking for isFocused() or the
        // outline already get the new state.
        focused_ = focused;
        update();
        emit focusChanged(focused);
    });
}

QString StyledTextField::text() const { return field_->text(); }

void StyledTextField::setText(const QString& text) {
    // QLineEdit::setText() moves the caret to the end, so equal text must not be set again while
    // the user types.
    if (field_->text() != text) field_->setText(text);
}

void StyledTextField::setPlaceholder(const QString& placeholder) { field_->setPlaceholderText(placeholder); }

void StyledTextField::setFontStyle(TextFieldFontStyle style, qreal fontSize) {
    QFont font = style == TextFieldFontStyle::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                                         : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    SettingsFonts::setSize(font, fontSize);
    font.setWeight(QFont::Normal);
    field_->setFont(font);
}

void StyledTextField::setFieldAlignment(Qt::Alignment alignment) { field_->setAlignment(alignment); }

QColor StyledTextField::outlineColor() const {
    return focused_ ? SettingsColors::accent(palette()) : SettingsColors::separator(palette());
}

void StyledTextField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    qreal w = outlineWidth();
    // A pen paints half its width on either side of the path. With the 2 px outline a 100 px wide
    // frame gets a box from 1 to 99, and the stroke covers 0 to 100 without being clipped at the
    // edge.
    QRectF box = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    p.fillPath(path, SettingsColors::controlBackground(palette()));
    p.setPen(QPen(outlineColor(), w));
    p.drawPath(path);
}

} // namespace vextil
