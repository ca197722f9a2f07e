#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/Clock.h"
#include "app/UpdateFeedDelegate.h"
#include "core/NotificationCenter.h"
#include "platform/qt/QtScheduler.h"

namespace vextil {

class AccessibilityPermissionsMonitor;
class AtspiAccessibility;
class AuthenticatedURLSession;
class DeepLClient;
class DesktopApplicationCatalog;
class DeviceAuthManager;
class DictionaryManager;
class DictionaryManagerProtocol;
class DictionarySyncService;
class EnvironmentConfig;
class HotkeyDispatcher;
class HotkeyManager;
class KeyValueStoreProtocol;
class LibsecretSecretStore;
class ListContinuationManager;
class NetworkMonitor;
class OpenAIService;
class PromptManager;
class PreferredSecretStore;
class PromptProcessor;
class QtHttpClient;
class QtReachability;
class QtSoundOutput;
class RequestManager;
class SealedSecretStore;
class TranslationManager;
class UpdateChecker;
class UserDictionary;
class X11EventPoster;
class X11KeyboardTap;
class X11Pasteboard;
class X11PostedKeys;
class X11Workspace;
class XdgAutostartLoginItem;
class XdgPaths;
class XkbInputSources;

// Every process-wide instance of the program, each made once and handed its
// collaborators. The members are declared in the order they are made and are
// destroyed in reverse. The constructor makes the platform, the settings,
// the word lists' manager and the keyboard hub; makeCloudServices() the rest,
// at the point of start-up where the network monitor begins to watch.
// Main thread only.
class AppServices {
public:
    struct Options {
        std::string displayName;           // empty: $DISPLAY
        std::filesystem::path executable;  // the running program (login item, installed resources)
        // The dictionary synchronisation's account; without one nothing is synchronised.
        std::string accountKey;
        bool underTestHarness = false;
        // The servers; absent: the build's (a test build moves them to the stand-in server).
        std::optional<std::string> apiBase;
        std::optional<UpdateFeedDelegate::FeedAddresses> feeds;
        bool reportSounds = false;  // name every sound on stdout (test builds)
    };

    // Made after the application object, on its thread.
    explicit AppServices(Options options);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // Empty when the desktop gave everything the keyboard needs; else why not.
    // Nothing but the platform exists then.
    const std::string& error() const { return error_; }

    void makeCloudServices();
    KeyValueStoreProtocol& settings() const;
    DictionaryManagerProtocol* dictionaryManager() const;
    // The program's own window has the focus (Return then reaches it unchanged).
    bool ownApplicationActive() const;

    // Platform.
    QtScheduler scheduler;
    SystemClock clock;
    NotificationCenter& center;
    EnvironmentConfig& environment;
    std::shared_ptr<XdgPaths> paths;
    std::shared_ptr<QtSoundOutput> soundOutput;
    std::shared_ptr<X11PostedKeys> postedKeys;
    std::unique_ptr<X11EventPoster> poster;
    std::unique_ptr<XkbInputSources> inputSources;
    std::unique_ptr<X11KeyboardTap> tap;
    std::unique_ptr<AtspiAccessibility> accessibility;
    std::unique_ptr<X11Pasteboard> pasteboard;
    std::unique_ptr<X11Workspace> workspace;
    // Word lists and the user's words.
    std::shared_ptr<UserDictionary> userDictionary;
    std::unique_ptr<DictionaryManager> dictionaries;
    // Keyboard.
    std::unique_ptr<AccessibilityPermissionsMonitor> permissions;
    std::unique_ptr<HotkeyManager> hub;
    std::unique_ptr<ListContinuationManager> lists;
    // Cloud services and the hotkeys that use them (makeCloudServices).
    std::unique_ptr<QtReachability> reachability;
    std::unique_ptr<NetworkMonitor> network;
    std::unique_ptr<QtHttpClient> http;
    // The device token at rest: the Secret Service, else sealed with this installation's key.
    std::unique_ptr<LibsecretSecretStore> secretService;
    std::unique_ptr<SealedSecretStore> sealedSecrets;
    std::unique_ptr<PreferredSecretStore> secrets;
    std::unique_ptr<DeviceAuthManager> tokens;
    std::unique_ptr<AuthenticatedURLSession> session;
    std::unique_ptr<RequestManager> requests;
    std::unique_ptr<OpenAIService> chat;
    std::unique_ptr<PromptManager> prompts;
    std::unique_ptr<PromptProcessor> promptProcessor;
    std::unique_ptr<DeepLClient> translator;
    std::unique_ptr<TranslationManager> translation;
    std::unique_ptr<HotkeyDispatcher> dispatcher;
    std::shared_ptr<UserDictionary> syncUserDictionary;
    std::unique_ptr<DictionarySyncService> dictionarySync;  // only with an account key
    std::unique_ptr<UpdateChecker> updateChecker;
    // Settings window collaborators.
    std::unique_ptr<XdgAutostartLoginItem> loginItem;
    std::unique_ptr<DesktopApplicationCatalog> catalog;
    std::unique_ptr<UpdateFeedDelegate> updateFeed;

private:
    bool makeDesktop();
    void makeKeyboard();

    Options options_;
    std::string error_;
};

} // namespace vextil
