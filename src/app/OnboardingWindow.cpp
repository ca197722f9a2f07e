/*
 * A fixed-size frameless window pages between two pictures that sit side by side in a clipped
 * area. currentSlide_ drives it all: slidePosition turns it into coordinates, setCurrentSlide
 * animates both labels there, and updateButtons words the two buttons to match. The buttons either
 * change the slide or run onClose_; nothing here closes the window itself. The background and the
 * dragging are done by hand, since a frameless window has no title bar to move it by.
 */
#include "app/OnboardingWindow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vextil {
namespace {

constexpr int slideRadius = 16;
constexpr int windowRadius = 24;

// A slide area that clips its pictures to its rounded shape and outlines it.
class SlideArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // A mask clips child widgets too, which painting in the parent cannot do. It is tied to the
    // widget's size, so it is rebuilt on every resize.
    void resizeEvent(QResizeEvent*) override {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), slideRadius, slideRadius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), palette().color(QPalette::Base));
    }
};

// Drawn above the pictures: the 1 px border in the fixed grey.
class SlideOutline : public QWidget {
public:
    // The outline covers the whole slide area, so it lets mouse events through to what lies
    // beneath.
    explicit SlideOutline(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(220, 220, 220), 1));
        // A 1 px pen is centred on its path, so the half-pixel inset keeps the whole stroke
        // inside: at width 500 the sides run at 0.5 and 499.5 and fill exactly the first and last
        // pixel columns.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), slideRadius, slideRadius);
    }
};

} // namespace

OnboardingWindow::OnboardingWindow(std::function<void()> onClose, const QString& slide1, const QString& slide2,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      onClose_(std::move(onClose)) {
    // Without this the corners left out by the rounded path in paintEvent would show as opaque.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(contentWidth, contentHeight);
    setWindowTitle("Vextil");

    auto* layout = new QVBoxLayout(this);
    // The margins must agree with the fixed sizes: 12 + 500 + 12 is contentWidth, and 12 + 330 +
    // 20 + 20 leaves 31 of the 413 px height for the button row.
    layout->setContentsMargins(12, 12, 12, 20);
    layout->setSpacing(20);
    layout->setAlignment(Qt::AlignHCenter);

    slideArea_ = new SlideArea(this);
    slideArea_->setFixedSize(slideWidth, slideHeight);
    const QString files[2] = {slide1, slide2};
    for (int i = 0; i < 2; ++i) {
        slides_[i] = new QLabel(slideArea_);
        slides_[i]->setFixedSize(slideWidth, slideHeight);
        slides_[i]->setScaledContents(true);
        QPixmap picture(files[i]);
        if (!picture.isNull()) slides_[i]->setPixmap(picture);
        // currentSlide_ is still 0 here, so the first label starts at x 0 and the second at 500,
        // just past the right edge.
        slides_[i]->move(slidePosition(i));
        animations_[i] = new QPropertyAnimation(slides_[i], "pos", this);
        animations_[i]->setDuration(300);
        animations_[i]->setEasingCurve(QEasingCurve::InOutQuad);
    }
    auto* outline = new SlideOutline(slideArea_);
    outline->setFixedSize(slideWidth, slideHeight);
    outline->raise();
    layout->addWidget(slideArea_, 0, Qt::AlignHCenter);

    auto* buttons = new QWidget(this);
    buttons->setFixedWidth(slideWidth);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(8, 0, 8, 0);
    leftButton_ = new QPushButton(buttons);
    rightButton_ = new QPushButton(buttons);
    for (QPushButton* b : {leftButton_, rightButton_}) {
        b->setMinimumWidth(80);
        b->setMinimumHeight(30);
    }
    rightButton_->setDefault(true);  // the prominent one
    row->addWidget(leftButton_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(rightButton_, 0, Qt::AlignVCenter);
    layout->addWidget(buttons, 0, Qt::AlignHCenter);
    connect(leftButton_, &QPushButton::clicked, this, &OnboardingWindow::leftClicked);
    connect(rightButton_, &QPushButton::clicked, this, &OnboardingWindow::rightClicked);
    updateButtons();
}

// With slide 0 shown the two positions are 0 and 500, with slide 1 they are -500 and 0. The labels
// stay one width apart, so they move like one strip.
QPoint OnboardingWindow::slidePosition(int index) const {
    // The shown slide sits in place; the other lies just outside, to its side.
    if (index == 0) return {currentSlide_ != 0 ? -slideWidth : 0, 0};
    return {currentSlide_ != 1 ? slideWidth : 0, 0};
}

void OnboardingWindow::setCurrentSlide(int slide) {
    if (slide != 0 && slide != 1) return;
    currentSlide_ = slide;
    for (int i = 0; i < 2; ++i) {
        animations_[i]->stop();
        // Starting from where the label is now, not from its resting place, lets a change made in
        // mid-animation turn round without a jump.
        animations_[i]->setStartValue(slides_[i]->pos());
        animations_[i]->setEndValue(slidePosition(i));
        animations_[i]->start();
    }
    updateButtons();
}

void OnboardingWindow::updateButtons() {
    leftButton_->setText(currentSlide_ == 0 ? "Пропустить" : "Назад");
    rightButton_->setText(currentSlide_ == 0 ? "Далее" : "Готово");
}

void OnboardingWindow::leftClicked() {
    if (currentSlide_ == 0) {
        if (onClose_) onClose_();
    } else {
        setCurrentSlide(0);
    }
}

void OnboardingWindow::rightClicked() {
    if (currentSlide_ == 0) {
        setCurrentSlide(1);
    } else if (onClose_) {
        onClose_();
    }
}

QPoint OnboardingWindow::placement(const QRect& available) {
    // QRect::center rounds down for even sizes, hence the + 1. On a 1920 x 1080 area at the
    // origin, x is 959 + 1 - 262 = 698, the same gap on both sides, and y is 539 + 1 - 206 + 150 =
    // 484.
    return {available.center().x() + 1 - contentWidth / 2, available.center().y() + 1 - contentHeight / 2 + 150};
}

void OnboardingWindow::present(bool activate) {
    // Moved before it is shown, so it does not appear elsewhere first. Without a screen the
    // position is left as it is.
    if (QScreen* screen = QGuiApplication::primaryScreen()) move(placement(screen->availableGeometry()));
    show();
    if (activate) {
        raise();
        activateWindow();
    }
}

void OnboardingWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), windowRadius, windowRadius);
    p.fillPath(path, palette().color(QPalette::Window));
}

void OnboardingWindow::mousePressEvent(QMouseEvent* event) {
    // Remembers where inside the window it was grabbed: a press at (600, 500) on a window at (500,
    // 400) gives (100, 100), and moving the cursor to x 650 then puts the window at x 550.
    if (event->button() == Qt::LeftButton) dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void OnboardingWindow::mouseMoveEvent(QMouseEvent* event) {
    // A move event reports no single button, so the held ones are tested with buttons().
    if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - dragOffset_);
    QWidget::mouseMoveEvent(event);
}

} // namespace vextil
