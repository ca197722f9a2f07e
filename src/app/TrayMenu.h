#pragma once
#include <functional>
#include <iosfwd>
#include <vector>

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include "core/NotificationCenter.h"
#include "core/Scheduler.h"
#include "keyboard/PromptStoreProtocol.h"
#include "model/KeyValueStoreProtocol.h"
#include "platform/Paths.h"
#include "services/PromptProcessor.h"
#include "services/RequestManagerProtocol.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace vextil {

// The program's only permanent interface: the tray icon with its menu. Shows a
// warning icon while the keyboard permission is missing, the normal icon once
// the services run and another one while an AI prompt is processed; the menu
// is rebuilt from scratch whenever what it shows may have changed. Made at
// start-up before either icon is shown, so that it hears the processing and
// request notifications from the start. Main thread only.
class TrayMenu : public QObject {
    Q_OBJECT
public:
    // Posted by the prompt processor around every run.
    static constexpr const char* startProcessingNotification = PromptProcessor::startProcessingNotification;
    static constexpr const char* stopProcessingNotification = PromptProcessor::stopProcessingNotification;
    // Opens the settings window when posted (the menu item does the same).
    static constexpr const char* openSettingsNotification = "openSettings";

    static constexpr const char* normalToolTip = "Vextil - Переключение раскладки и AI обработка";
    static constexpr const char* permissionToolTip = "Vextil - Требуются разрешения Accessibility";
    static constexpr const char* processingToolTip = "Vextil - Обработка запроса...";

    enum class IconState { hidden, normal, permissionRequired, processing };

    struct Dependencies {
        KeyValueStoreProtocol& defaults;
        NotificationCenter& notifications;  // settings changes, requests, processing
        Scheduler& scheduler;
        RequestManagerProtocol* requests = nullptr;
        const PromptStoreProtocol* prompts = nullptr;
        const Paths* paths = nullptr;  // where the tray images are
        // Builds a new settings window; the menu keeps at most one open.
        std::function<QWidget*()> makeSettingsWindow;
        std::function<void()> checkForUpdates;
        std::function<void()> quit;  // default: leave the event loop
        // Shows the About alert (title, text); default: a modal message box.
        std::function<void(const QString&, const QString&)> presentAbout;
        std::ostream* diagnostics = nullptr;  // default: standard output
    };

    explicit TrayMenu(Dependencies deps, QObject* parent = nullptr);
    ~TrayMenu() override;

    void showPermissionRequiredStatusItem();
    void setupStatusItem();
    void updateMenu();
    void scheduleMenuUpdate();

    void handleStartProcessing();
    void handleStopProcessing();
    void handleRequestsChanged();

    // Menu actions.
    void cancelAllRequests();
    void showAbout();
    void toggleAutoReplacement();
    void toggleListContinuation();
    void checkForUpdates();
    void openSettings();
    void quitApp();

    // A prompt's hotkey as this desktop names it: "Control+Shift+S" as Ctrl+Shift+S.
    static QString hotkeyDisplayString(const QString& hotkey);
    static QString aboutText();

    QMenu* menu() const { return menu_; }
    QSystemTrayIcon* statusItem() const { return statusItem_; }
    IconState iconState() const { return iconState_; }
    bool isProcessing() const { return isProcessing_; }
    QWidget* settingsWindow() const { return settingsWindow_; }

private:
    void makeStatusItem();
    void attachMenu(QMenu* menu);
    void insertPromptSection(QMenu* menu, QAction* before);
    // Brings the prompt section up to the store, when the menu is about to show.
    void refreshPromptSection();
    QIcon loadIcon(const char* fileName, const char* themeName, int fallback) const;
    void toggle(const char* key);
    void showIcon(IconState state);

    Dependencies deps_;
    QSystemTrayIcon* statusItem_ = nullptr;
    QMenu* menu_ = nullptr;
    QIcon originalIcon_;
    IconState iconState_ = IconState::hidden;
    bool isProcessing_ = false;
    bool menuUpdatePending_ = false;
    bool saidNoTray_ = false;
    QPointer<QWidget> settingsWindow_;
    std::vector<PromptModel> shownPrompts_;
    std::vector<QAction*> promptActions_;  // separator, header and items, in the current menu
    QPointer<QAction> promptAnchor_;       // the separator the section stands before
    ObserverToken startObserver_;
    ObserverToken stopObserver_;
    ObserverToken requestsObserver_;
    ObserverToken openSettingsObserver_;
    ObserverToken settingsObserver_;
};

} // namespace vextil
