#pragma once
#include <functional>

#include <QPoint>
#include <QWidget>

class QLabel;
class QPushButton;
class QPropertyAnimation;

namespace vextil {

// The small borderless window shown at start when the keyboard permission is
// missing: two picture slides that say what to do, with Skip/Next and
// Back/Done. It floats above other windows, can be dragged by its background,
// and takes keyboard focus like any window.
class OnboardingWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 524;
    static constexpr int contentHeight = 413;
    static constexpr int slideWidth = 500;
    static constexpr int slideHeight = 330;

    // onClose: run when the user finishes or skips; the owner closes the window.
    // slideImages: the two slide pictures (files); a missing one shows an empty slide.
    OnboardingWindow(std::function<void()> onClose, const QString& slide1, const QString& slide2,
                     QWidget* parent = nullptr);

    // Places the window (centred, 150 px below the middle of the screen),
    // shows it and, unless under the test harness, brings it to the front.
    void present(bool activate);

    int currentSlide() const { return currentSlide_; }
    void setCurrentSlide(int slide);
    QPushButton* leftButton() const { return leftButton_; }
    QPushButton* rightButton() const { return rightButton_; }
    // Where the window goes on a screen with this available area.
    static QPoint placement(const QRect& available);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void leftClicked();
    void rightClicked();
    void updateButtons();
    QPoint slidePosition(int index) const;

    std::function<void()> onClose_;
    int currentSlide_ = 0;
    QWidget* slideArea_;
    QLabel* slides_[2];
    QPropertyAnimation* animations_[2];
    QPushButton* leftButton_;
    QPushButton* rightButton_;
    QPoint dragOffset_;
};

} // namespace vextil
