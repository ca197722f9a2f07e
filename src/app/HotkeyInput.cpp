/*
 * Draws the field that shows a hotkey and records a new one, and connects it to the keyboard. The
 * decisions lie in the recorder, whose hooks come back here to emit the signal, tell the owner and
 * the hub, install the key filter and redraw. While the filter sits on the application, key events
 * go through the translator to the recorder and no further. A change of recorder state ends in
 * refresh, which derives the look afresh from that state. Hiding or destroying the field ends its
 * recording.
 */
#include "app/HotkeyInput.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVariantAnimation>

#include "app/QtKeyTranslator.h"
#include "app/SettingsColors.h"
#include "app/SymbolIcon.h"
#include "core/HotkeyDisplayText.h"

namespace vextil {
namespace {

// One function shared by all fields, made on first use. Returning a reference lets the setter and
// the callers work on the same object.
std::function<void(bool)>& hubRecordingHook() {
    static std::function<void(bool)> hook;
    return hook;
}

// The form #AARRGGBB keeps the alpha, which a six-digit name would drop from the style sheets.
QString colorName(const QColor& c) { return c.name(QColor::HexArgb); }

} // namespace

void HotkeyInput::setHubRecordingHook(std::function<void(bool)> hook) { hubRecordingHook() = std::move(hook); }

// The children are built before the hooks are set, since refresh touches all of them. The recorder
// takes the initial text in the initialiser list, so nothing is reported for it.
HotkeyInput::HotkeyInput(const QString& hotkey, const QString& placeholder,
                         std::function<void(bool)> onRecordingStateChanged, QWidget* parent)
    : QFrame(parent), recorder_(hotkey.toStdString()), placeholder_(placeholder),
      onRecordingStateChanged_(std::move(onRecordingStateChanged)) {
    setObjectName("hotkeyInput");
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 8, 8);
    layout->setSpacing(0);

    dot_ = new QWidget(this);
    dot_->setFixedSize(8, 8);
    dot_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* dotOpacity = new QGraphicsOpacityEffect(dot_);
    dot_->setGraphicsEffect(dotOpacity);
    pulse_ = new QVariantAnimation(this);
    pulse_->setDuration(1200);  // 0.6 s each way
    pulse_->setKeyValueAt(0.0, 1.0);
    pulse_->setKeyValueAt(0.5, 0.3);
    pulse_->setKeyValueAt(1.0, 1.0);
    pulse_->setEasingCurve(QEasingCurve::InOutQuad);
    pulse_->setLoopCount(-1);
    // The effect is also the receiver, so the connection ends with it and the lambda cannot reach
    // a dead one.
    connect(pulse_, &QVariantAnimation::valueChanged, dotOpacity,
            [dotOpacity](const QVariant& v) { dotOpacity->setOpacity(v.toReal()); });
    layout->addWidget(dot_);
    layout->addSpacing(6);

    text_ = new QLabel(this);
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The label takes the room left and elides what does not fit the 140 px field.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text_->setMinimumWidth(20);
    QFont small = text_->font();
    small.setPixelSize(11);
    text_->setFont(small);
    // One column of fields, whatever they show: wide enough for the
    // placeholder and the recording prompt, which 140 px cut at this size.
    const QFontMetrics metrics(small);
    // The prompt shares the row with the dot (8) and the gap after it (6): text 150 px wide gives
    // 164.
    const int prompt = 8 + 6 + metrics.horizontalAdvance(QString::fromStdString(recorder_.recordingStatusText()));
    // 12 and 8 are the left and right margins. A prompt of 164 with a narrower placeholder needs
    // 186, which is used as it is; a need of 226 becomes 200 and the text is elided.
    const int needed = std::max(metrics.horizontalAdvance(placeholder_), prompt) + 12 + 8 + 2;
    setFixedWidth(std::clamp(needed, 140, 200));
    layout->addWidget(text_, 1);

    clearButton_ = new QToolButton(this);
    clearButton_->setAutoRaise(true);
    clearButton_->setCursor(Qt::ArrowCursor);
    clearButton_->setIcon(SymbolIcon::icon("xmark.circle.fill", 12, SettingsColors::secondary(palette())));
    clearButton_->setStyleSheet("QToolButton { border: none; padding: 0; }");
    // Goes through the recorder, so clearing is reported by hotkeyStringChanged just as a recorded
    // text is.
    connect(clearButton_, &QToolButton::clicked, this, [this] { recorder_.clearHotkey(); });
    layout->addWidget(clearButton_);

    recorder_.setHooks({
        .hotkeyChanged = [this](const std::string& text) { emit hotkeyStringChanged(QString::fromStdString(text)); },
        .recordingStateChanged =
            [this](bool recording) {
                if (onRecordingStateChanged_) onRecordingStateChanged_(recording);
            },
        .setHubRecording =
            [](bool recording) {
                // Looked up at each call, so a hook set after this field was built is used too.
                if (hubRecordingHook()) hubRecordingHook()(recording);
            },
        .setMonitorInstalled = [this](bool installed) { setMonitorInstalled(installed); },
        .stateChanged = [this] { refresh(); },
    });
    refresh();
}

// The stop cannot be left to the recorder's own destructor: recorder_ is declared before
// onRecordingStateChanged_ and so outlives it, and its hook would call a function already
// destroyed.
HotkeyInput::~HotkeyInput() {
    // Ends a recording while the hooks' objects still exist.
    recorder_.stopRecording();
    setMonitorInstalled(false);
}

QString HotkeyInput::hotkeyString() const { return QString::fromStdString(recorder_.hotkeyString()); }

void HotkeyInput::setHotkeyString(const QString& hotkey) { recorder_.setHotkeyString(hotkey.toStdString()); }

QString HotkeyInput::shownText() const {
    if (recorder_.isRecording()) return QString::fromStdString(recorder_.recordingStatusText());
    if (recorder_.hotkeyString().empty()) return placeholder_;
    return QString::fromStdString(HotkeyDisplayText::of(recorder_.hotkeyString()));
}

bool HotkeyInput::isClearButtonShown() const { return !recorder_.isRecording() && !recorder_.hotkeyString().empty(); }

QColor HotkeyInput::stateColor() const {
    switch (recorder_.captureState().kind) {
    case ModifierCaptureState::Kind::idle: return SettingsColors::red();
    case ModifierCaptureState::Kind::modifierPressed: return SettingsColors::orange();
    case ModifierCaptureState::Kind::cancelled: return QColor(Qt::gray);
    }
    return SettingsColors::red();
}

QColor HotkeyInput::outlineColor() const {
    return recorder_.isRecording() ? stateColor() : SettingsColors::separator(palette());
}

void HotkeyInput::refresh() {
    const bool recording = recorder_.isRecording();
    const QColor state = stateColor();
    showElidedText();
    QColor textColor = recording ? state
                       : recorder_.hotkeyString().empty() ? SettingsColors::secondary(palette())
                                                          : SettingsColors::primary(palette());
    text_->setStyleSheet(QString("color: %1;").arg(colorName(textColor)));
    dot_->setVisible(recording);
    dot_->setStyleSheet(QString("background: %1; border-radius: 4px;").arg(colorName(state)));
    // refresh runs at each capture step, so the pulse starts once and runs on through them.
    if (recording && pulse_->state() != QAbstractAnimation::Running) pulse_->start();
    if (!recording) pulse_->stop();
    clearButton_->setVisible(isClearButtonShown());
    setToolTip(recording ? "Нажмите нужную комбинацию клавиш" : "Нажмите для записи новой комбинации");
    // The selector matches the object name set in the constructor, so this box is drawn for the
    // frame and not for the label or button inside it.
    setStyleSheet(QString("#hotkeyInput { background: %1; border: 1px solid %2; border-radius: 6px; }")
                      .arg(colorName(SettingsColors::controlBackground(palette())), colorName(outlineColor())));
}

// The label holds the cut text, so the full one is taken from shownText each time; cutting the
// label's own text again could not bring letters back.
void HotkeyInput::showElidedText() {
    const QString full = shownText();
    text_->setText(QFontMetrics(text_->font()).elidedText(full, Qt::ElideRight, text_->width()));
}

void HotkeyInput::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    showElidedText();
}

void HotkeyInput::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // A second click ends the recording and keeps the old hotkey. The dot and the text let the
        // mouse through, so clicks on them land here too.
        recorder_.toggleRecording();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void HotkeyInput::hideEvent(QHideEvent* event) {
    // A hidden field must not go on recording, as its filter would keep swallowing keys meant for
    // other windows.
    recorder_.stopRecording();
    QFrame::hideEvent(event);
}

void HotkeyInput::setMonitorInstalled(bool installed) {
    // A repeated request changes nothing, so the destructor may ask for removal again after the
    // stop has done it.
    if (installed == monitorInstalled_ || !QCoreApplication::instance()) return;
    monitorInstalled_ = installed;
    if (installed) QCoreApplication::instance()->installEventFilter(this);
    else QCoreApplication::instance()->removeEventFilter(this);
}

bool HotkeyInput::eventFilter(QObject* watched, QEvent* event) {
    if (!monitorInstalled_) return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Taken here, so no shortcut of any window fires while recording.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // The recorder may end the recording in this call and so remove this filter; the key that
        // did it is still swallowed. So is a key for which the translator gives nothing.
        if (auto key = QtKeyTranslator::translate(*static_cast<QKeyEvent*>(event))) recorder_.handleEvent(*key);
        return true;  // nothing typed while recording reaches a window
    }
    default:
        return QFrame::eventFilter(watched, event);
    }
}

} // namespace vextil
