#pragma once
#include <QPointer>
#include <future>
#include <memory>
#include <string>

#include "app/AppServices.h"
#include "core/Scheduler.h"

class QWidget;

namespace vextil {

class OnboardingWindow;
class RecordingTapSuspender;
class TrayMenu;

// The application object: starts every service in a fixed order, waits for
// the keyboard permission before it starts the keyboard services, and tears
// its observers down at the end. Also plays the application delegate's part
// (did finish launching, will terminate). Main thread only.
class VextilApp {
public:
    enum class LaunchState { constructed, started, waitingForPermission, startingServices, servicesStarted };

    static constexpr double permissionCheckInterval = 1.5;
    static constexpr double servicesStartDelay = 0.5;

    // Made after the application object. error() tells why the desktop
    // cannot carry the program; nothing may be started then.
    VextilApp(AppServices::Options options);
    ~VextilApp();
    VextilApp(const VextilApp&) = delete;
    VextilApp& operator=(const VextilApp&) = delete;

    const std::string& error() const { return services_->error(); }

    // Did finish launching: start(), the testing line on stdout, the
    // onboarding window while the permission is missing, and the settings
    // window when the desktop has no tray to carry the menu.
    void didFinishLaunching();
    // Brings the settings window up (the menu item, or a second start of the program).
    void openSettings();
    void start();
    // Asynchronous; returns at once.
    void startServices();
    // Will terminate; runs once.
    void cleanup();
    bool checkAccessibility(bool prompt);
    // The user's update check (menu and general pane): the answer in a box.
    void checkForUpdates();

    LaunchState launchState() const { return launchState_; }
    AppServices& services() { return *services_; }

private:
    void registerDefaultSettings();
    void setupNotificationObservers();
    void showPermissionRequiredStatusItem();
    void checkPermissionTick();
    void finishStartingServices();
    void showOnboardingWindow();
    // deleteNow: when no event loop will run the deferred delete.
    void closeOnboardingWindow(bool deleteNow = false);
    QWidget* makeSettingsWindow();
    void closeSettingsWindow();

    bool isTesting_;
    std::unique_ptr<AppServices> services_;
    std::unique_ptr<RecordingTapSuspender> recordingSuspender_;
    std::unique_ptr<TrayMenu> trayMenu_;
    QPointer<OnboardingWindow> onboardingWindow_;
    TaskHandlePtr permissionCheckTimer_;
    TaskHandlePtr delayedServicesStart_;
    std::future<void> wordListsLoaded_;
    LaunchState launchState_ = LaunchState::constructed;
    bool servicesRequested_ = false;
    bool cleanedUp_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vextil
