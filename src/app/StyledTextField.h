#pragma once
#include <QColor>
#include <QFrame>
#include <QString>

#include "app/TextFieldFontStyle.h"

namespace vextil {

class FocusAwareTextField;

// A borderless single-line field on the control background in a rounded
// frame, outlined in the accent colour (2 px) while focused and with the
// separator colour (1 px) otherwise.
class StyledTextField : public QFrame {
    Q_OBJECT
public:
    explicit StyledTextField(const QString& placeholder = {}, Qt::Alignment alignment = Qt::AlignLeft,
                             TextFieldFontStyle fontStyle = TextFieldFontStyle::system, qreal fontSize = 13,
                             QWidget* parent = nullptr);

    QString text() const;
    // Replaces the field's text when it differs (the caret stays put otherwise).
    void setText(const QString& text);
    void setPlaceholder(const QString& placeholder);
    void setFontStyle(TextFieldFontStyle style, qreal fontSize);
    void setFieldAlignment(Qt::Alignment alignment);

    bool isFocused() const { return focused_; }
    qreal outlineWidth() const { return focused_ ? 2.0 : 1.0; }
    QColor outlineColor() const;
    FocusAwareTextField* field() const { return field_; }

signals:
    // Every change the user makes.
    void textEdited(const QString& text);
    void focusChanged(bool focused);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FocusAwareTextField* field_;
    bool focused_ = false;
};

} // namespace vextil
