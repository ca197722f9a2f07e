/*
 * Builds the general settings page and ties each switch and hotkey field to a key in the defaults
 * store. Edits are written to the store at once; a settings notification runs the other way, and
 * refreshFromStore copies the stored values into the controls. The switches_ and hotkeys_ maps,
 * filled while the sections are built, hold the control and default value for each key. The update
 * row has its own small state, drawn by refreshUpdateRow. The beta section starts hidden and is
 * toggled by a modifier combination watched only between showEvent and hideEvent.
 */
#include "app/GeneralSettingsPane.h"

#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ActionButtonControl.h"
#include "app/HotkeyInput.h"
#include "app/QtKeyTranslator.h"
#include "app/SettingRow.h"
#include "app/SettingsColors.h"
#include "app/SettingsSectionHeader.h"
#include "app/ToggleSwitch.h"
#include "model/AppDefaults.h"
#include "model/SettingsKeys.h"

namespace vextil {
namespace {

constexpr uint64_t betaRevealCombination = EventFlags::Shift | EventFlags::Control | EventFlags::Option;

QString qs(const char* text) { return QString::fromUtf8(text); }

} // namespace

GeneralSettingsPane::GeneralSettingsPane(Dependencies deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    content->setObjectName("generalPaneContent");
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(6);

    // This section has to be added first: addSwitch collects the general titles while exactly one
    // section header exists.
    QWidget* general = addSection(layout, qs("Общие"));
    addSwitch(general, SettingsKeys::autoReplacementEnabled, true, qs("Автоподмена слов"),
              qs("Автоматически подменяет слова в тексте во время ввода на основе словарей"));
    addSwitch(general, SettingsKeys::launchAtLogin, false, qs("Запускать при старте системы"),
              qs("Автоматически запускает приложение при старте системы"),
              [this](bool on) { updateLaunchAtLogin(on); });
    addSwitch(general, SettingsKeys::listContinuationEnabled, true, qs("Автопродолжение списков"),
              qs("Автоматически продолжает нумерованные и маркированные списки при нажатии Enter"));
    addSwitch(general, SettingsKeys::translationEnabled, true, qs("Перевод выделенного текста"),
              qs("Переводит выделенный текст через DeepL API"));

    QWidget* hotkeys = addSection(layout, qs("Горячие клавиши"));
    addHotkey(hotkeys, SettingsKeys::caseSwitchHotkey, AppDefaults::defaultCaseSwitchHotkey,
              qs("Переключение регистра"), qs("Переключает регистр выделенного текста между ЗАГЛАВНЫЕ, прописные"));
    addHotkey(hotkeys, SettingsKeys::layoutSwitchHotkey, AppDefaults::defaultLayoutSwitchHotkey, qs("Смена раскладки"),
              qs("Сменяет раскладку последнего введенного слова или выделенного текста"));
    addHotkey(hotkeys, SettingsKeys::translationHotkey, AppDefaults::defaultTranslationHotkey, qs("Перевод текста"),
              qs("Переводит выделенный текст через DeepL API"));

    QWidget* about = addSection(layout, qs("О программе"));
    about->layout()->addWidget(makeUpdateRow());

    betaGroup_ = addSection(layout, qs("Канал обновлений"));
    // Must directly follow addSection, which puts the new header at the back of the list.
    betaHeader_ = sectionHeaders_.back().second;
    addSwitch(betaGroup_, SettingsKeys::betaChannelEnabled, false, qs("Получать Beta-версии"),
              qs("Получать предварительные обновления до официального релиза"));
    setBetaSectionVisible(false);
    layout->addStretch(1);

    // The observer holds a guarded pointer, so a notification that arrives after the pane is
    // deleted finds null and does nothing.
    QPointer<GeneralSettingsPane> self(this);
    settingsObserver_ = deps_.notifications.observe(settingsDidChangeNotification, Delivery::MainThread,
                                                    [self](const Notification&) {
                                                        if (self) self->refreshFromStore();
                                                    });
}

GeneralSettingsPane::~GeneralSettingsPane() {
    removeModifierMonitor();
    if (updateCheckReset_) updateCheckReset_->cancel();
}

QWidget* GeneralSettingsPane::addSection(QVBoxLayout* layout, const QString& title) {
    auto* header = new SettingsSectionHeader(title);
    layout->addSpacing(6);
    layout->addWidget(header);
    sectionHeaders_.emplace_back(title, header);
    auto* group = new QFrame;
    group->setObjectName("settingsGroup");
    // Selecting by object name keeps the background and border off the widgets inside the group.
    group->setStyleSheet(QString("#settingsGroup { background: %1; border: 1px solid %2; border-radius: 8px; }")
                             .arg(SettingsColors::controlBackground(palette()).name(),
                                  SettingsColors::separator(palette()).name()));
    auto* rows = new QVBoxLayout(group);
    rows->setContentsMargins(8, 4, 8, 4);
    rows->setSpacing(2);
    layout->addWidget(group);
    return group;
}

// A stored value of another type counts as missing: a string under the key gives the default, not
// a conversion.
bool GeneralSettingsPane::readBool(const std::string& key, bool defaultValue) const {
    auto value = deps_.defaults.object(key);
    if (value)
        if (auto b = std::get_if<bool>(&*value)) return *b;
    return defaultValue;
}

std::string GeneralSettingsPane::readString(const std::string& key, const std::string& defaultValue) const {
    return deps_.defaults.string(key).value_or(defaultValue);
}

// The store is written before afterWrite runs. That order matters for launch at login, where
// afterWrite may put the opposite value back; written the other way round, the failed value would
// win.
void GeneralSettingsPane::addSwitch(QWidget* group, const char* key, bool defaultValue, const QString& title,
                                    const QString& description, std::function<void(bool)> afterWrite) {
    std::string k = key;
    SettingRow* row = SettingRow::withSwitch(
        title, description, readBool(k, defaultValue), [this, k, afterWrite = std::move(afterWrite)](bool on) {
            deps_.defaults.set(k, on);
            if (afterWrite) afterWrite(on);
        });
    group->layout()->addWidget(row);
    // The cast gives null if the row's content is not a ToggleSwitch, which is why
    // refreshFromStore tests the pointer.
    switches_[k] = {qobject_cast<ToggleSwitch*>(row->content()), defaultValue};
    if (sectionHeaders_.size() == 1) generalSwitchTitles_ << title;
}

void GeneralSettingsPane::addHotkey(QWidget* group, const char* key, const char* defaultValue, const QString& title,
                                    const QString& description) {
    std::string k = key;
    auto* input = new HotkeyInput(QString::fromStdString(readString(k, defaultValue)), qs(hotkeyPlaceholder),
                                  [this](bool recording) { handleRecordingStateChanged(recording); });
    connect(input, &HotkeyInput::hotkeyStringChanged, this,
            [this, k](const QString& text) { deps_.defaults.set(k, text.toStdString()); });
    auto* row = new SettingRow(title, description, input);
    row->setStacksWhenNarrow(true);
    group->layout()->addWidget(row);
    hotkeys_[k] = {input, defaultValue};
}

QWidget* GeneralSettingsPane::makeUpdateRow() {
    updateControl_ = new ActionButtonControl(false, qs("Проверить"), false, [this] { checkForUpdates(); });
    auto* row = new SettingRow(qs("Проверить наличие обновлений"), qs("Текущая версия: "), updateControl_);
    // The row's own description label is looked up by object name, so that refreshUpdateRow can
    // later swap the version for a status message.
    updateDescription_ = row->labelWidget()->findChild<QLabel*>("settingRowDescription");
    refreshUpdateRow();
    return row;
}

void GeneralSettingsPane::refreshFromStore() {
    for (auto& [key, binding] : switches_) {
        if (!binding.toggle) continue;
        // Without this, setting a switch from the store would run its write callback, and for
        // launch at login would also call the login item again.
        const QSignalBlocker quiet(binding.toggle);
        binding.toggle->setChecked(readBool(key, binding.defaultValue));
    }
    for (auto& [key, binding] : hotkeys_)
        binding.input->setHotkeyString(QString::fromStdString(readString(key, binding.defaultValue)));
}

QString GeneralSettingsPane::updateRowDescription() const {
    // A status message takes precedence; the version comes back once the message is reset.
    return updateCheckMessage_ ? *updateCheckMessage_ : qs("Текущая версия: ") + currentVersion_;
}

QString GeneralSettingsPane::updateButtonTitle() const {
    return isCheckingForUpdates_ ? qs("Проверка...") : qs("Проверить");
}

void GeneralSettingsPane::refreshUpdateRow() {
    if (updateDescription_) updateDescription_->setText(updateRowDescription());
    if (!updateControl_) return;
    updateControl_->setShowsProgress(isCheckingForUpdates_);
    updateControl_->setButtonDisabled(isCheckingForUpdates_);
    updateControl_->button()->setText(updateButtonTitle());
}

// With version "2.1" and build "57" the text is "2.1 (57)"; with the version alone it is "2.1"; a
// build number alone still gives the placeholder.
void GeneralSettingsPane::loadVersion() {
    const auto& v = deps_.version;
    if (v.shortVersion && v.build) currentVersion_ = QString::fromStdString(*v.shortVersion + " (" + *v.build + ")");
    // A build without a build number still knows its version; only a build
    // that knows nothing shows the placeholder.
    else if (v.shortVersion && !v.shortVersion->empty()) currentVersion_ = QString::fromStdString(*v.shortVersion);
    else currentVersion_ = qs("1.0.0");
    refreshUpdateRow();
}

void GeneralSettingsPane::checkForUpdates() {
    // Without an updater the row shows an error and never enters the busy state, so no reset is
    // scheduled and the text stays.
    if (!deps_.checkForUpdates) {
        updateCheckMessage_ = qs("Ошибка: недоступен updater");
        refreshUpdateRow();
        return;
    }
    isCheckingForUpdates_ = true;
    updateCheckMessage_ = qs("Проверка обновлений...");
    refreshUpdateRow();
    deps_.checkForUpdates();
    // The updater reports nothing back here, so the row leaves its busy state by time alone. The
    // earlier timer is cancelled first, or it would end the display of a newer check too soon.
    if (updateCheckReset_) updateCheckReset_->cancel();
    QPointer<GeneralSettingsPane> self(this);
    updateCheckReset_ = deps_.scheduler.postMainAfter(Seconds(updateCheckResetDelay), [self] {
        if (!self) return;
        self->isCheckingForUpdates_ = false;
        self->updateCheckMessage_.reset();
        self->refreshUpdateRow();
    });
}

// A missing login item counts as a failure, because ok stays false. If switching on fails, false
// is written back and the switch returns to off.
void GeneralSettingsPane::updateLaunchAtLogin(bool enabled) {
    bool ok = false;
    if (deps_.loginItem) ok = (enabled ? deps_.loginItem->registerItem() : deps_.loginItem->unregisterItem()).ok();
    if (ok) return;
    // Back to where it was. The switch is set quietly, so the write-back does
    // not ask the login item for the opposite operation (which could fail too
    // and flip the switch again).
    deps_.defaults.set(SettingsKeys::launchAtLogin, !enabled);
    if (auto* toggle = switchFor(SettingsKeys::launchAtLogin)) {
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(!enabled);
    }
}

void GeneralSettingsPane::handleRecordingStateChanged(bool recording) {
    if (deps_.suspendTapForRecording) deps_.suspendTapForRecording(recording);
}

// The filter sits on the application, not on this widget, so the combination is noticed whichever
// widget has the focus. The flag keeps repeated show events from installing it twice.
void GeneralSettingsPane::installModifierMonitor() {
    if (modifierMonitorInstalled_ || !QCoreApplication::instance()) return;
    QCoreApplication::instance()->installEventFilter(this);
    modifierMonitorInstalled_ = true;
}

void GeneralSettingsPane::removeModifierMonitor() {
    if (modifierMonitorInstalled_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    modifierMonitorInstalled_ = false;
    // Forgetting the held state means a combination still held at the next show counts as a new
    // press.
    modifierComboWasActive_ = false;
}

// Acts on the change from not held to held, so one press toggles once. Shift and Control alone do
// nothing, adding Option toggles the section, and further flag events with all three held are
// ignored. Other modifiers may be down as well, since only these three bits are compared.
void GeneralSettingsPane::handleFlagsChanged(const KeyEvent& event) {
    bool held = (event.flags & betaRevealCombination) == betaRevealCombination;
    if (held && !modifierComboWasActive_) setBetaSectionVisible(!isBetaSectionVisible_);
    modifierComboWasActive_ = held;
}

void GeneralSettingsPane::setBetaSectionVisible(bool visible) {
    isBetaSectionVisible_ = visible;
    if (betaHeader_) betaHeader_->setVisible(visible);
    if (betaGroup_) betaGroup_->setVisible(visible);
}

// Runs for events of the whole application while the monitor is installed. The event type is
// tested before the cast, which is valid only for key events.
bool GeneralSettingsPane::eventFilter(QObject* watched, QEvent* event) {
    // A key event reaches its window first, then the widgets: the window's
    // copy is each event once. The monitor never takes an event.
    if (modifierMonitorInstalled_ && watched->isWindowType() &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
        if (auto key = QtKeyTranslator::translate(*static_cast<QKeyEvent*>(event));
            key && key->type == EventType::FlagsChanged)
            handleFlagsChanged(*key);
    return QWidget::eventFilter(watched, event);
}

void GeneralSettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The constructor leaves the version unread, so it is loaded here, each time the pane is
    // shown.
    loadVersion();
    installModifierMonitor();
}

void GeneralSettingsPane::hideEvent(QHideEvent* event) {
    removeModifierMonitor();
    // The section does not stay revealed: after the pane has been hidden, the combination is
    // needed again.
    setBetaSectionVisible(false);
    QWidget::hideEvent(event);
}

QStringList GeneralSettingsPane::visibleSectionTitles() const {
    QStringList out;
    for (const auto& [title, header] : sectionHeaders_)
        if (!header->isHidden()) out << title;
    return out;
}

ToggleSwitch* GeneralSettingsPane::switchFor(const std::string& key) const {
    auto it = switches_.find(key);
    return it == switches_.end() ? nullptr : it->second.toggle;
}

HotkeyInput* GeneralSettingsPane::hotkeyInputFor(const std::string& key) const {
    auto it = hotkeys_.find(key);
    return it == hotkeys_.end() ? nullptr : it->second.input;
}

} // namespace vextil
