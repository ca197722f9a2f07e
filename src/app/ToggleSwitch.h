#pragma once
#include <QAbstractButton>

namespace vextil {

// An on/off switch (a checkable button drawn as a track with a knob).
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vextil
