#pragma once
#include <QLabel>
#include <QString>

namespace vextil {

// A one-line label that gives up width to its neighbours and then shows its
// text cut with an ellipsis, instead of pushing them or being clipped mid-letter.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    QString fullText() const { return fullText_; }
    void setFullText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showElided();

    QString fullText_;
};

} // namespace vextil
