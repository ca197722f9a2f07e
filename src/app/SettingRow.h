#pragma once
#include <functional>

#include <QString>
#include <QWidget>

class QBoxLayout;

namespace vextil {

class ToggleSwitch;

// One labelled row of a settings form: the label on the leading side, the
// control on the trailing side, padded 4 on every side.
class SettingRow : public QWidget {
    Q_OBJECT
public:
    // Any label and any control; the row takes ownership of both.
    SettingRow(QWidget* label, QWidget* content, QWidget* parent = nullptr);
    // The label from title and description (see label()); any control.
    SettingRow(const QString& title, const QString& description, QWidget* content, QWidget* parent = nullptr);
    // A switch showing `isOn`; `onToggled` is told every change the user makes.
    static SettingRow* withSwitch(const QString& title, const QString& description, bool isOn,
                                  std::function<void(bool)> onToggled, QWidget* parent = nullptr);

    // The title (13 px, medium) over the description (11 px, secondary), spacing 2;
    // texts shown verbatim. An empty description is left out.
    static QWidget* label(const QString& title, const QString& description, QWidget* parent = nullptr);

    QWidget* labelWidget() const { return label_; }
    QWidget* content() const { return content_; }

    // For a wide control (a hotkey field): when the room beside it would
    // wrap the title past one line or the description past two, the control
    // moves under the label, leading-aligned, and the label takes the width.
    void setStacksWhenNarrow(bool stacks);
    bool isStacked() const { return stacked_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeControl(bool below);
    bool labelFitsBeside() const;

    QWidget* label_;
    QWidget* content_;
    QBoxLayout* layout_;
    bool stacksWhenNarrow_ = false;
    bool stacked_ = false;
};

} // namespace vextil
