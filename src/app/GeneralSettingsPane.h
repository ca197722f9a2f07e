#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/KeyEvent.h"
#include "core/NotificationCenter.h"
#include "core/Scheduler.h"
#include "model/KeyValueStoreProtocol.h"
#include "platform/LoginItem.h"

class QLabel;
class QVBoxLayout;

namespace vextil {

class ActionButtonControl;
class HotkeyInput;
class ToggleSwitch;

// The first pane of the settings window: the feature switches, launch at
// login, the three configurable hotkeys, the version with an update check, and
// the update channel, shown only after Shift, Control and Option are pressed
// together. Every control is bound to its settings key; the pane adds the
// login item, the tap suspension while a hotkey is recorded and the update
// check. Main thread only.
class GeneralSettingsPane : public QWidget {
    Q_OBJECT
public:
    // The program's version as its build knows it; absent parts stay absent.
    struct VersionInfo {
        std::optional<std::string> shortVersion;
        std::optional<std::string> build;
    };
    struct Dependencies {
        KeyValueStoreProtocol& defaults;
        NotificationCenter& notifications;  // settings changes from elsewhere (the tray menu)
        Scheduler& scheduler;
        LoginItem* loginItem = nullptr;
        // Told true when a hotkey recording starts, false when it ends.
        std::function<void(bool)> suspendTapForRecording;
        // Absent when there is no updater to ask.
        std::function<void()> checkForUpdates;
        VersionInfo version;
    };

    static constexpr double updateCheckResetDelay = 1.5;
    static constexpr const char* hotkeyPlaceholder = "Нажмите для записи";

    explicit GeneralSettingsPane(Dependencies deps, QWidget* parent = nullptr);
    ~GeneralSettingsPane() override;

    void loadVersion();
    void installModifierMonitor();
    void removeModifierMonitor();
    void handleFlagsChanged(const KeyEvent& event);
    void checkForUpdates();
    void updateLaunchAtLogin(bool enabled);
    void handleRecordingStateChanged(bool recording);

    // What the pane shows, for its owner and its tests.
    QStringList visibleSectionTitles() const;
    bool isBetaSectionVisible() const { return isBetaSectionVisible_; }
    bool isCheckingForUpdates() const { return isCheckingForUpdates_; }
    const QString& currentVersion() const { return currentVersion_; }
    QString updateRowDescription() const;
    QString updateButtonTitle() const;
    ToggleSwitch* switchFor(const std::string& key) const;
    HotkeyInput* hotkeyInputFor(const std::string& key) const;
    // The switch titles of the first section, in order.
    QStringList generalSwitchTitles() const { return generalSwitchTitles_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SwitchBinding {
        ToggleSwitch* toggle;
        bool defaultValue;
    };
    struct HotkeyBinding {
        HotkeyInput* input;
        std::string defaultValue;
    };

    QWidget* addSection(QVBoxLayout* layout, const QString& title);
    void addSwitch(QWidget* group, const char* key, bool defaultValue, const QString& title,
                   const QString& description, std::function<void(bool)> afterWrite = {});
    void addHotkey(QWidget* group, const char* key, const char* defaultValue, const QString& title,
                   const QString& description);
    QWidget* makeUpdateRow();
    bool readBool(const std::string& key, bool defaultValue) const;
    std::string readString(const std::string& key, const std::string& defaultValue) const;
    void refreshFromStore();
    void refreshUpdateRow();
    void setBetaSectionVisible(bool visible);

    Dependencies deps_;
    std::map<std::string, SwitchBinding> switches_;
    std::map<std::string, HotkeyBinding> hotkeys_;
    QStringList generalSwitchTitles_;
    std::vector<std::pair<QString, QWidget*>> sectionHeaders_;  // in order
    QWidget* betaHeader_ = nullptr;
    QWidget* betaGroup_ = nullptr;
    QLabel* updateDescription_ = nullptr;
    ActionButtonControl* updateControl_ = nullptr;

    bool isCheckingForUpdates_ = false;
    std::optional<QString> updateCheckMessage_;
    QString currentVersion_;
    bool isBetaSectionVisible_ = false;
    bool modifierMonitorInstalled_ = false;
    bool modifierComboWasActive_ = false;
    TaskHandlePtr updateCheckReset_;
    ObserverToken settingsObserver_;
};

} // namespace vextil
