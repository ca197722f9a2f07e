/*
 * Brings the desktop application up in stages and takes it down in reverse dependency order.
 * start() prepares logging, settings, cloud services and the tray menu, then either queues
 * startServices() or polls until the accessibility permission is granted. startServices() loads
 * the word lists on a worker, returns to the main thread for the prompts, and only then does
 * finishStartingServices() start the hub. Callbacks queued along the way hold a weak reference to
 * alive_, which the destructor drops, and the later ones also test cleanedUp_. The windows and
 * panes made here borrow pointers into services_, so cleanup() closes them before the services are
 * destroyed.
 */
#include "app/VextilApp.h"

#include <QSystemTrayIcon>
#include <QWidget>
#include <iostream>

#include "app/ExclusionsPane.h"
#include "app/GeneralSettingsPane.h"
#include "app/HotkeyInput.h"
#include "app/OnboardingWindow.h"
#include "app/PermissionAlert.h"
#include "app/PromptLibraryPane.h"
#include "app/RecordingTapSuspender.h"
#include "app/SettingsWindow.h"
#include "app/SymbolReplacementPane.h"
#include "app/TrayMenu.h"
#include "app/UpdateAnswerBox.h"
#include "app/UserDictionaryPane.h"
#include "core/BuildConfig.h"
#include "engine/DictionaryManagerProtocol.h"
#include "engine/UserDictionary.h"
#include "keyboard/AccessibilityPermissionsMonitor.h"
#include "keyboard/HotkeyDispatcher.h"
#include "keyboard/HotkeyManager.h"
#include "keyboard/SymbolMappingLoader.h"
#include "model/AppDefaults.h"
#include "model/EnvironmentConfig.h"
#include "model/ModelStartup.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "platform/linux/XdgPaths.h"
#include "services/DictionarySyncService.h"
#include "services/PromptManager.h"
#include "services/RequestManager.h"
#include "services/UpdateChecker.h"
// Last: the X11 headers bring in Xlib and its macros.
#include "platform/x11/AtspiAccessibility.h"
#include "platform/x11/DesktopApplicationCatalog.h"
#include "platform/x11/X11KeyboardTap.h"

namespace vextil {
namespace {

const char* text(bool value) { return value ? "true" : "false"; }

// Gives a null QString when the icon is not found, so the caller needs no separate check.
QString resourceFile(const Paths& paths, const char* name) {
    auto file = paths.findResource(name, "icons");
    return file ? QString::fromStdString(file->string()) : QString();
}

} // namespace

VextilApp::VextilApp(AppServices::Options options) : isTesting_(EnvironmentConfig::shared().isTesting()) {
    options.underTestHarness = isTesting_;
    services_ = std::make_unique<AppServices>(std::move(options));
    // After a failed construction the suspender and both hooks stay unset; start() and cleanup()
    // test the same error before they touch a service.
    if (!services_->error().empty()) return;
    auto& s = *services_;
    recordingSuspender_ = std::make_unique<RecordingTapSuspender>(*s.hub, *s.tap);
    // The hook outlives this constructor and holds a bare hub pointer, so cleanup() must replace
    // it with an empty one before services_ goes.
    HotkeyInput::setHubRecordingHook([hub = s.hub.get()](bool recording) { hub->setRecordingHotkey(recording); });
    s.hub->setAlertPresenter([](const std::string& message, const std::string& informative) {
        PermissionAlert::show(QString::fromStdString(message), QString::fromStdString(informative));
    });
}

VextilApp::~VextilApp() {
    cleanup();
    // From here on the weak references held by queued callbacks fail to lock, so they return
    // before using this.
    alive_.reset();
    // The word lists may still be loading on a worker thread.
    if (wordListsLoaded_.valid()) wordListsLoaded_.wait();
    // The suspender was built on the hub and the tap, both owned by services_, so it goes first.
    recordingSuspender_.reset();
    services_.reset();
}

void VextilApp::didFinishLaunching() {
    start();
    // Asks without a prompt, because start() has already made the prompting request.
    bool trusted = checkAccessibility(false);
    std::cout << "DEBUG_TESTING: isTesting = " << text(isTesting_) << ", AXIsProcessTrusted = " << text(trusted)
              << std::endl;
    if (!isTesting_ && !trusted) showOnboardingWindow();
    // Without a tray (GNOME without its AppIndicator extension, a bare window
    // manager) the settings window is the only way in.
    if (!isTesting_ && !QSystemTrayIcon::isSystemTrayAvailable()) openSettings();
}

void VextilApp::openSettings() {
    // Does nothing until start() has built the tray menu, and again after cleanup() has dropped
    // it.
    if (trayMenu_) trayMenu_->openSettings();
}

void VextilApp::start() {
    // Only the first call gets through: launchState_ leaves constructed below and never returns to
    // it.
    if (launchState_ != LaunchState::constructed || !error().empty()) return;
    auto& s = *services_;
    ModelStartup::openLog();
    registerDefaultSettings();
    ModelStartup::preloadSounds();
    // The network monitor watches from here on; the clients that ask it come with it.
    s.makeCloudServices();
    if (s.dictionarySync) {
        std::weak_ptr<bool> alive = alive_;
        // The service is looked up again when the task runs, and alive is tested first because
        // services_ is a member of this.
        s.scheduler.postMain([this, alive] {
            if (alive.lock() && services_->dictionarySync) services_->dictionarySync->performSync();
        });
        s.dictionarySync->syncOnLaunch();
    }
    // Scheduled results are presented with false, those of checkForUpdates(), which the user asks
    // for, with true.
    s.updateChecker->startScheduledChecks([](const UpdateCheckResult& found) { UpdateAnswerBox::present(found, false); });
    // Must come before the permission branch: showPermissionRequiredStatusItem() and
    // finishStartingServices() both use trayMenu_ without a null check.
    setupNotificationObservers();
    launchState_ = LaunchState::started;
    if (checkAccessibility(true)) {
        std::weak_ptr<bool> alive = alive_;
        s.scheduler.postMain([this, alive] {
            if (alive.lock()) startServices();
        });
        return;
    }
    showPermissionRequiredStatusItem();
    launchState_ = LaunchState::waitingForPermission;
    std::weak_ptr<bool> alive = alive_;
    // Polls every 1.5 s, and a grant is followed by a 0.5 s delay. A grant 0.2 s after one tick is
    // seen 1.3 s later, and startServices() runs about 1.8 s after the grant.
    permissionCheckTimer_ = s.scheduler.repeatMain(Seconds(permissionCheckInterval), [this, alive] {
        if (alive.lock()) checkPermissionTick();
    });
}

void VextilApp::registerDefaultSettings() {
    NotificationCenter* center = &services_->center;
    ModelStartup::registerDefaults([center](KeyValueStoreProtocol& store) { ensureSymbolReplacements(store, *center); });
}

// Under testing the answer is always true, so start() skips the wait. Without an accessibility
// service it is always false, and start() goes on to poll.
bool VextilApp::checkAccessibility(bool prompt) {
    if (isTesting_) return true;
    return services_->accessibility && services_->accessibility->isTrusted(prompt);
}

void VextilApp::checkPermissionTick() {
    if (!checkAccessibility(false)) return;
    // Stops the polling before the delayed start is set up, so that later ticks do not schedule
    // further starts.
    if (permissionCheckTimer_) permissionCheckTimer_->cancel();
    permissionCheckTimer_.reset();
    closeOnboardingWindow();
    std::weak_ptr<bool> alive = alive_;
    // The handle is kept so that cleanup() can cancel a start still waiting out its delay.
    delayedServicesStart_ = services_->scheduler.postMainAfter(Seconds(servicesStartDelay), [this, alive] {
        if (alive.lock()) startServices();
    });
}

void VextilApp::startServices() {
    // Lets one request through, whichever route it comes by, and none after cleanup(). start()
    // must have run, since the last stage needs trayMenu_.
    if (servicesRequested_ || cleanedUp_) return;
    servicesRequested_ = true;
    launchState_ = LaunchState::startingServices;
    auto& s = *services_;
    s.permissions->startMonitoring();
    // The word lists and then the prompts load off the main thread.
    auto loaded = std::make_shared<std::promise<void>>();
    // Stored before the task is posted, so the destructor has a future to wait on as soon as the
    // worker can be using the dictionary manager.
    wordListsLoaded_ = loaded->get_future();
    std::weak_ptr<bool> alive = alive_;
    DictionaryManagerProtocol* dictionaries = s.dictionaryManager();
    Scheduler* scheduler = &s.scheduler;
    // The worker part uses the captured pointers and leaves the members of this alone; those are
    // touched only back on the main thread.
    scheduler->postBackground(Priority::UserInitiated, [this, alive, loaded, dictionaries, scheduler] {
        // Sets the promise in its destructor, so the future becomes ready when the block is left,
        // by an unwinding exception as well as normally.
        struct Announce {
            std::shared_ptr<std::promise<void>> promise;
            ~Announce() { promise->set_value(); }
        };
        {
            // The application waits for this before it lets the manager go.
            Announce announce{loaded};
            dictionaries->loadDictionaries();
        }
        scheduler->postMain([this, alive] {
            // alive comes first, because cleanedUp_ is itself a member. Both are needed: cleanup()
            // may have run while the object still exists.
            if (!alive.lock() || cleanedUp_) return;
            services_->prompts->loadPrompts([this, alive] {
                if (alive.lock() && !cleanedUp_) finishStartingServices();
            });
        });
    });
}

// Reached only from the loadPrompts() callback, so the hotkeys are reloaded after the prompts have
// been loaded.
void VextilApp::finishStartingServices() {
    auto& s = *services_;
    s.hub->start();
    s.dispatcher->promptHandler().reloadHotkeys();
    trayMenu_->setupStatusItem();
    launchState_ = LaunchState::servicesStarted;
    std::cout << "vextil: keyboard services started" << std::endl;
}

void VextilApp::setupNotificationObservers() {
    auto& s = *services_;
    // The menu receives raw pointers from services_ and callbacks that capture this, so cleanup()
    // resets it while both still exist.
    trayMenu_ = std::make_unique<TrayMenu>(TrayMenu::Dependencies{
        .defaults = s.settings(), .notifications = s.center, .scheduler = s.scheduler, .requests = s.requests.get(),
        .prompts = s.prompts.get(), .paths = s.paths.get(), .makeSettingsWindow = [this] { return makeSettingsWindow(); },
        .checkForUpdates = [this] { checkForUpdates(); }, .quit = {}, .presentAbout = {},
        .diagnostics = nullptr});
}

void VextilApp::checkForUpdates() {
    if (cleanedUp_ || !services_->updateChecker) return;
    services_->updateChecker->checkForUpdates(
        [](const UpdateCheckResult& result) { UpdateAnswerBox::present(result, true); });
}

void VextilApp::showPermissionRequiredStatusItem() { trayMenu_->showPermissionRequiredStatusItem(); }

void VextilApp::showOnboardingWindow() {
    if (onboardingWindow_) return;
    const Paths& paths = *services_->paths;
    onboardingWindow_ = new OnboardingWindow([this] { closeOnboardingWindow(); },
                                             resourceFile(paths, "onboarding_slide1.png"),
                                             resourceFile(paths, "onboarding_slide2.png"));
    // Qt deletes the window once it is closed, and the QPointer then turns null by itself, so
    // showOnboardingWindow() can make a new one later.
    onboardingWindow_->setAttribute(Qt::WA_DeleteOnClose);
    onboardingWindow_->present(!isTesting_);
}

void VextilApp::closeOnboardingWindow(bool deleteNow) {
    if (!onboardingWindow_) return;
    QPointer<OnboardingWindow> window = onboardingWindow_;
    // Cleared before close(), so a nested call made while the window closes returns at the first
    // test.
    onboardingWindow_.clear();
    window->close();
    // The local QPointer is null if the window is already gone, and deleting null does nothing.
    if (deleteNow) delete window.data();
}

// Each factory captures this and fetches the services when its pane is built, not when the window
// is made. The window has no parent here; closeSettingsWindow() deletes it if it is still there at
// cleanup.
QWidget* VextilApp::makeSettingsWindow() {
    auto& s = *services_;
    auto* window = new SettingsWindow(s.settings(), s.center, s.scheduler);
    window->setPaneFactory(SettingsSection::general, [this](SettingsWindow&) -> QWidget* {
        auto& s = *services_;
        // The bare pointer holds because cleanup() deletes the settings window before the
        // destructor resets the suspender.
        auto* suspender = recordingSuspender_.get();
        return new GeneralSettingsPane(GeneralSettingsPane::Dependencies{
            .defaults = s.settings(), .notifications = s.center, .scheduler = s.scheduler,
            .loginItem = s.loginItem.get(),
            .suspendTapForRecording = [suspender](bool recording) { suspender->recordingStateChanged(recording); },
            .checkForUpdates = [this] { checkForUpdates(); },
            .version = {VEXTIL_VERSION, std::nullopt}});
    });
    window->setPaneFactory(SettingsSection::exclusions, [this](SettingsWindow& w) -> QWidget* {
        return new ExclusionsPane(w.exclusionStore(), *services_->catalog);
    });
    window->setPaneFactory(SettingsSection::prompts, [this](SettingsWindow&) -> QWidget* {
        auto& s = *services_;
        return new PromptLibraryPane(*s.prompts, PromptManager::defaultPrompts(), s.settings(), s.center);
    });
    window->setPaneFactory(SettingsSection::dictionary, [this](SettingsWindow&) -> QWidget* {
        auto& s = *services_;
        auto own = std::make_shared<UserDictionary>(s.settings(), s.clock, UserDictionary::defaultPath(*s.paths),
                                                    UserDictionary::Options{&s.scheduler, &s.center, s.paths->resourceDirs()});
        // Stays empty when there is no synchronisation service.
        std::function<void()> performSync;
        if (auto* sync = s.dictionarySync.get()) performSync = [sync] { sync->performSync(); };
        return new UserDictionaryPane(UserDictionaryPane::Dependencies{own, s.dictionaryManager(), &s.center, &s.scheduler,
                                                                       &s.clock, std::move(performSync)});
    });
    window->setPaneFactory(SettingsSection::symbolReplacement, [](SettingsWindow& w) -> QWidget* {
        return new SymbolReplacementPane(w.symbolReplacementStore());
    });
    // Comes after the factories are set, so the general section already has one when it is
    // selected.
    window->selectSection(SettingsSection::general);
    return window;
}

void VextilApp::closeSettingsWindow() {
    QWidget* window = trayMenu_ ? trayMenu_->settingsWindow() : nullptr;
    if (!window) return;
    // Closing saves what a pane still holds; the window goes now, before the
    // services it edits.
    window->close();
    delete window;
}

void VextilApp::cleanup() {
    if (cleanedUp_) return;
    // Set before anything is torn down, so callbacks arriving from now on see it and stop.
    cleanedUp_ = true;
    if (!error().empty()) return;
    ModelStartup::stopLog();
    services_->permissions->stopMonitoring();
    // start() creates the cloud services, so the checker may be missing if it never ran.
    if (services_->updateChecker) services_->updateChecker->stopScheduledChecks();
    if (permissionCheckTimer_) permissionCheckTimer_->cancel();
    permissionCheckTimer_.reset();
    if (delayedServicesStart_) delayedServicesStart_->cancel();
    delayedServicesStart_.reset();
    closeOnboardingWindow(true);
    // Must precede the reset of trayMenu_, which is asked for the window. Its panes may still save
    // on closing, and services_ is intact until the destructor.
    closeSettingsWindow();
    trayMenu_.reset();
    HotkeyInput::setHubRecordingHook({});
}

} // namespace vextil
