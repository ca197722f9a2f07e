#pragma once
#include <functional>

#include <QAbstractButton>
#include <QColor>
#include <QString>

class QVariantAnimation;

namespace vextil {

// A flat button showing one symbol image (14, semibold) padded 8, with a
// faint rounded background while the pointer is over it; a destructive
// button turns its symbol red while hovered.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(const QString& icon, std::function<void()> action, const QString& help = {},
               bool isDestructive = false, QWidget* parent = nullptr);

    bool isHovered() const { return hovered_; }
    bool isDestructive() const { return destructive_; }
    // The colour the symbol is drawn in now.
    QColor iconColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);

    QString icon_;
    bool destructive_;
    bool hovered_ = false;
    qreal hoverLevel_ = 0;  // 0..1, follows hovered_ over 0.2 s
    QVariantAnimation* animation_;
};

} // namespace vextil
