#pragma once
#include <functional>

#include <QFrame>
#include <QString>

#include "app/HotkeyRecorder.h"

class QLabel;
class QToolButton;
class QVariantAnimation;

namespace vextil {

// The field in which the user records a hotkey: shows the stored text, records
// a new one from the keyboard when clicked, and reports the result through
// hotkeyStringChanged in the hotkey text format (Control+Shift+Z, Option).
// While it records it sees every key of the program's windows and lets none
// through, and the keyboard hub is told, so that its hotkeys stay quiet.
class HotkeyInput : public QFrame {
    Q_OBJECT
public:
    HotkeyInput(const QString& hotkey, const QString& placeholder,
                std::function<void(bool recording)> onRecordingStateChanged = {}, QWidget* parent = nullptr);
    ~HotkeyInput() override;

    // Where every recorder tells the hub that a recording runs; set once at
    // start-up (the hub's recording flag is one flag for all recorders).
    static void setHubRecordingHook(std::function<void(bool)> hook);

    QString hotkeyString() const;
    // A change of the bound text from outside; not reported back.
    void setHotkeyString(const QString& hotkey);
    bool isRecording() const { return recorder_.isRecording(); }
    void toggleRecording() { recorder_.toggleRecording(); }
    void stopRecording() { recorder_.stopRecording(); }
    // Hands a key event to the recorder as the key monitor does.
    void handleEvent(const KeyEvent& event) { recorder_.handleEvent(event); }
    const HotkeyRecorder& recorder() const { return recorder_; }

    // What the field shows now (status while recording, else the hotkey or the placeholder).
    QString shownText() const;
    bool isClearButtonShown() const;
    QColor outlineColor() const;

signals:
    void hotkeyStringChanged(const QString& hotkey);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setMonitorInstalled(bool installed);
    void refresh();
    void showElidedText();
    QColor stateColor() const;

    HotkeyRecorder recorder_;
    QString placeholder_;
    std::function<void(bool)> onRecordingStateChanged_;
    bool monitorInstalled_ = false;
    QWidget* dot_;
    QLabel* text_;
    QToolButton* clearButton_;
    QVariantAnimation* pulse_;
};

} // namespace vextil
