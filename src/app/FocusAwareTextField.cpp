#include "app/FocusAwareTextField.h"

#include <QMetaObject>

namespace vextil {

FocusAwareTextField::FocusAwareTextField(QWidget* parent) : QLineEdit(parent) {}

void FocusAwareTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // Queued: the field may be gone by then, and the connection dies with it.
    QMetaObject::invokeMethod(this, [this] { emit focusChanged(true); }, Qt::QueuedConnection);
}

void FocusAwareTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    QMetaObject::invokeMethod(this, [this] { emit focusChanged(false); }, Qt::QueuedConnection);
}

} // namespace vextil
