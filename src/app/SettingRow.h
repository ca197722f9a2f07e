#pragma once
#include <functional>

#include <QString>
#include <QWidget>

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

private:
    QWidget* label_;
    QWidget* content_;
};

} // namespace vextil
