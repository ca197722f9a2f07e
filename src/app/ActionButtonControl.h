#pragma once
#include <functional>

#include <QString>
#include <QWidget>

class QProgressBar;
class QPushButton;

namespace vextil {

// A button with a busy indicator in front of it while `showsProgress` holds
// (spacing 8, centred).
class ActionButtonControl : public QWidget {
    Q_OBJECT
public:
    ActionButtonControl(bool showsProgress, const QString& title, bool disabled, std::function<void()> action,
                        QWidget* parent = nullptr);

    void setShowsProgress(bool shows);
    void setButtonDisabled(bool disabled);
    bool showsProgress() const;
    QPushButton* button() const { return button_; }

private:
    QProgressBar* progress_;
    QPushButton* button_;
};

} // namespace vextil
