#pragma once
#include <QLineEdit>

namespace vextil {

// A single-line field that reports gaining and losing the keyboard focus,
// one turn of the event loop after the change.
class FocusAwareTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit FocusAwareTextField(QWidget* parent = nullptr);

signals:
    void focusChanged(bool focused);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace vextil
