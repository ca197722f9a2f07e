/*
 * Builds the program's objects in dependency order and takes them down again. The constructor
 * opens the desktop connections first and returns early with error_ set if one fails; otherwise it
 * goes on to settings, dictionaries and the keyboard hub. makeCloudServices() later adds the
 * network objects and plugs the hotkey dispatcher into the hub. Later objects are handed
 * references or raw pointers to earlier ones, so moving a line here means checking both the order
 * of making and the order of the resets in the destructor.
 */
#include "app/AppServices.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include <iostream>

#include "app/SoundReportingOutput.h"
#include "core/BuildConfig.h"
#include "engine/DictionaryManager.h"
#include "engine/UserDictionary.h"
#include "keyboard/AccessibilityPermissionsMonitor.h"
#include "keyboard/ExclusionService.h"
#include "keyboard/HotkeyDispatcher.h"
#include "keyboard/HotkeyManager.h"
#include "keyboard/ListContinuationManager.h"
#include "model/AppDefaults.h"
#include "model/EnvironmentConfig.h"
#include "model/Log.h"
#include "model/ModelStartup.h"
#include "model/SoundPlayer.h"
#include "platform/linux/InstallationKeyFile.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "platform/linux/MachineIdentity.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "platform/linux/XdgPaths.h"
#include "platform/qt/QtHttpClient.h"
#include "platform/qt/QtReachability.h"
#include "platform/qt/QtSoundOutput.h"
#include "services/AuthenticatedURLSession.h"
#include "services/DeepLClient.h"
#include "services/DeviceAuthManager.h"
#include "services/DictionarySyncService.h"
#include "services/NetworkMonitor.h"
#include "services/OpenAIService.h"
#include "services/PreferredSecretStore.h"
#include "services/PromptManager.h"
#include "services/PromptProcessor.h"
#include "services/RequestManager.h"
#include "services/SealedSecretStore.h"
#include "services/TranslationManager.h"
#include "services/UpdateChecker.h"
// Last: the X11 headers bring in Xlib and its macros.
#include "platform/x11/AtspiAccessibility.h"
#include "platform/x11/DesktopApplicationCatalog.h"
#include "platform/x11/DesktopEntryIndex.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11EventPoster.h"
#include "platform/x11/X11KeyboardTap.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11PostedKeys.h"
#include "platform/x11/X11Workspace.h"
#include "platform/x11/XkbInputSources.h"

namespace vextil {
namespace {

constexpr const char* ownApplicationID = "vextil";
constexpr const char* deviceIdFile = "device-id";
constexpr const char* installationKeyFile = "token-key";

} // namespace

AppServices::AppServices(Options options)
    : center(NotificationCenter::defaultCenter()),
      environment(EnvironmentConfig::shared()),
      options_(std::move(options)) {
    // The centre is shared by the whole process, while the scheduler is a member of this object.
    // The destructor therefore has to detach it again.
    center.setScheduler(&scheduler);
    paths = std::make_shared<XdgPaths>(options_.executable.parent_path());
    soundOutput = std::make_shared<QtSoundOutput>();
    // Returning early still leaves a fully constructed object, so its destructor will run with the
    // later members null.
    if (!makeDesktop()) return;
    // Opens the settings store: everything below reads settings.
    std::shared_ptr<SoundOutput> sounds = soundOutput;
    if (options_.reportSounds) sounds = std::make_shared<SoundReportingOutput>(soundOutput, std::cout);
    ModelStartup::wireShared({paths, scheduler, clock, center, sounds});
    // The user dictionary's folder and "user.txt" exist before the hub is made.
    userDictionary = std::make_shared<UserDictionary>(
        settings(), clock, UserDictionary::defaultPath(*paths),
        UserDictionary::Options{&scheduler, &center, paths->resourceDirs()});
    dictionaries = std::make_unique<DictionaryManager>(
        DictionaryManager::Dependencies{userDictionary, &scheduler, &center, paths->resourceDirs()});
    // The shared pointer does not own the manager; the unique_ptr does, and the destructor clears
    // the shared one before the manager goes.
    DictionaryManager::setShared(dictionaries.get());
    makeKeyboard();
    loginItem = std::make_unique<XdgAutostartLoginItem>(XdgAutostartLoginItem::defaultAutostartDir(),
                                                        options_.executable);
    catalog = std::make_unique<DesktopApplicationCatalog>(DesktopEntryIndex::dataDirs());
    updateFeed = std::make_unique<UpdateFeedDelegate>(
        settings(), options_.feeds.value_or(UpdateFeedDelegate::builtFeeds()));
    UpdateChecker::storeReminderInterval(settings());
}

// Opens what the keyboard needs from the desktop, stopping at the first failed check with the
// reason in error_. Members made before the failure stay in place until the destructor resets
// them.
bool AppServices::makeDesktop() {
    const std::string& name = options_.displayName;
    // This connection serves the checks only and is gone when the function returns. The objects
    // below are given the display name, not this connection.
    auto display = X11Display::open(name);
    if (!display) {
        error_ = "the X display cannot be opened";
        return false;
    }
    if (auto missing = display->missingKeyboardExtension()) {
        error_ = "the X server lacks the " + *missing + " extension, which the keyboard needs";
        return false;
    }
    postedKeys = std::make_shared<X11PostedKeys>();
    poster = X11EventPoster::create(postedKeys, name);
    inputSources = XkbInputSources::create(name);
    // The calls that take a C string get null for an empty name: "" becomes nullptr, while ":1" is
    // passed on unchanged. The pointer refers into options_, so it stays valid as long as that
    // string is not modified.
    const char* cname = name.empty() ? nullptr : name.c_str();
    pasteboard = X11Pasteboard::open(scheduler, cname);
    workspace = X11Workspace::open(scheduler, cname);
    // All four are attempted before this test, so the one message stands for a failure of any of
    // them.
    if (!poster || !inputSources || !pasteboard || !workspace) {
        error_ = "the X server refused a connection the keyboard, clipboard or window tracking needs";
        return false;
    }
    // The tap shares postedKeys with the poster and also takes the poster as a raw pointer, which
    // is why the destructor resets the tap first.
    tap = std::make_unique<X11KeyboardTap>(scheduler, postedKeys, poster.get(),
                                           X11KeyboardTap::Options{name, std::chrono::milliseconds(300)});
    tap->setKeymapChangeHandler([poster = poster.get()] { poster->keymapChanged(); });
    accessibility = AtspiAccessibility::start(scheduler, cname);
    if (!accessibility) {
        error_ = "the accessibility interface could not be started";
        return false;
    }
    return true;
}

// Order matters here: the hub takes the permissions monitor by reference, and the list manager's
// callbacks reach into both the monitor and the hub.
void AppServices::makeKeyboard() {
    permissions = std::make_unique<AccessibilityPermissionsMonitor>(AccessibilityPermissionsMonitor::Dependencies{
        *accessibility, scheduler, clock, center, workspace.get(), options_.underTestHarness});
    hub = std::make_unique<HotkeyManager>(HotkeyManager::Dependencies{
        settings(), scheduler, clock, center, *tap, *poster, *inputSources, *dictionaries, *permissions,
        accessibility.get(), workspace.get(), paths->resourceDirs(), ownApplicationID, &SoundPlayer::shared()});
    // The callback keeps a pointer and asks the monitor on each call, so a permission granted or
    // withdrawn later is noticed without rebuilding the list manager.
    auto* monitor = permissions.get();
    lists = std::make_unique<ListContinuationManager>(*accessibility, *poster, scheduler, clock,
                                                      [monitor] { return monitor->hasPermissions(); });
    lists->setReturnTakenHandler([hub = hub.get()] { hub->tokenTracker().reset(); });
    // The latency benchmark reads when each replacement's hold took effect.
    if (std::getenv("VEXTIL_TRACE_STAGES"))
        hub->setStageObserver([](const char* stage) {
            // Prints steady-clock seconds with six decimals, so a reading of 2,500,000
            // microseconds appears as 2.500000. It is not wall-clock time; only differences
            // between readings of the same clock mean anything.
            std::printf("vextil: stage %s %.6f\n", stage,
                        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
            // Output to a pipe is normally block-buffered, so without the flush a reader would get
            // the stages late and in batches.
            std::fflush(stdout);
        });
}

// Needs a constructor that succeeded, since it dereferences the hub, the poster and other desktop
// members without checking them.
void AppServices::makeCloudServices() {
    // The network monitor doubles as the mark that this has already run, so a second call changes
    // nothing.
    if (network) return;
    reachability = std::make_unique<QtReachability>();
    network = std::make_unique<NetworkMonitor>(*reachability, scheduler);
    // An address in the options wins over the environment's. The token manager, chat, translation
    // and synchronisation all receive this same value.
    const std::string apiBase = options_.apiBase.value_or(environment.apiBaseURL());
    http = std::make_unique<QtHttpClient>(scheduler);
    // The feed address is asked for when the checker calls the function, not fixed here. The
    // captured pointer is raw, so the checker must go before updateFeed.
    updateChecker = std::make_unique<UpdateChecker>(UpdateChecker::Dependencies{
        *http, settings(), scheduler, clock, VEXTIL_VERSION, [feed = updateFeed.get()] { return feed->feedURLString(); }});
    secretService = std::make_unique<LibsecretSecretStore>(scheduler);
    InstallationKeyFile keyFile(paths->dataDir() / installationKeyFile);
    // keyFile is copied into the closure because the local ends with this function. The key is
    // loaded or created only when the store calls for it.
    sealedSecrets = std::make_unique<SealedSecretStore>(settings(), scheduler, [keyFile] { return keyFile.loadOrCreate(); });
    secrets = std::make_unique<PreferredSecretStore>(*secretService, *sealedSecrets);
    tokens = std::make_unique<DeviceAuthManager>(apiBase, MachineIdentity::deviceIdentifier(paths->dataDir() / deviceIdFile),
                                                 *http, settings(), *secrets, clock);
    // The session is built on the token manager, so the token manager itself has to use plain
    // http. Chat, translation and synchronisation go through the session.
    session = std::make_unique<AuthenticatedURLSession>(*http, *tokens, scheduler);
    requests = std::make_unique<RequestManager>(center);
    SoundPlayerProtocol& sounds = SoundPlayer::shared();
    chat = std::make_unique<OpenAIService>(OpenAIService::Dependencies{*session, *requests, *network, sounds, scheduler, apiBase});
    prompts = std::make_unique<PromptManager>(settings(), scheduler);
    promptProcessor = std::make_unique<PromptProcessor>(PromptProcessor::Dependencies{
        *poster, *pasteboard, *workspace, *accessibility, permissions.get(), scheduler, center, sounds, *chat});
    translator = std::make_unique<DeepLClient>(DeepLClient::Dependencies{*session, *requests, *network, scheduler, apiBase});
    translation = std::make_unique<TranslationManager>(TranslationManager::Dependencies{
        *poster, *pasteboard, *workspace, *accessibility, permissions.get(), scheduler, sounds, *translator});

    // Plain pointers are captured by value, so the exclusion factory does not depend on these
    // locals once the function has returned.
    auto* exclusionsCenter = &center;
    auto* desktop = workspace.get();
    // Designated initialisers must follow the order in which Collaborators declares its fields, so
    // a new entry cannot be put just anywhere.
    dispatcher = std::make_unique<HotkeyDispatcher>(HotkeyDispatcher::Collaborators{
        .host = *hub, .defaults = settings(), .notifications = center, .poster = *poster,
        .pasteboard = *pasteboard, .accessibility = *accessibility, .workspace = *workspace,
        .scheduler = scheduler, .clock = clock, .tokenTracker = &hub->tokenTracker(),
        .inputSources = &hub->inputSourceManager(), .permissions = permissions.get(), .sounds = &sounds,
        .promptStore = prompts.get(), .promptProcessor = promptProcessor.get(), .translation = translation.get(),
        .exclusionFactory = [exclusionsCenter, desktop](KeyValueStoreProtocol& defaults)
            -> std::unique_ptr<ExclusionServiceProtocol> {
            return std::make_unique<ExclusionService>(defaults, *exclusionsCenter, *desktop);
        },
        .lists = lists.get(), .ownApplicationActive = [this] { return ownApplicationActive(); }});
    // The two objects refer to each other: the dispatcher reports changed hotkeys so that the hub
    // refreshes the keys it intercepts, and the hub holds the dispatcher as a raw pointer.
    dispatcher->setHotkeysChangedHandler([hub = hub.get()] { hub->refreshInterceptedKeys(); });
    hub->setHotkeyDispatch(dispatcher.get());

    if (options_.accountKey.empty()) return;
    // This is a second instance with the same settings and path as userDictionary. The
    // synchronisation service works on this one and is given the manager built around the first.
    syncUserDictionary = std::make_shared<UserDictionary>(
        settings(), clock, UserDictionary::defaultPath(*paths),
        UserDictionary::Options{&scheduler, &center, paths->resourceDirs()});
    dictionarySync = std::make_unique<DictionarySyncService>(
        DictionarySyncService::Dependencies{session.get(), syncUserDictionary.get(), &settings(), &scheduler, &clock,
                                            &center, &workspace->notifications(), dictionaries.get()},
        apiBase, options_.accountKey);
}

// Looked up on each call rather than stored, so it may be used only once
// ModelStartup::wireShared() has run.
KeyValueStoreProtocol& AppServices::settings() const { return AppDefaults::shared(); }

DictionaryManagerProtocol* AppServices::dictionaryManager() const { return dictionaries.get(); }

bool AppServices::ownApplicationActive() const {
    // The workspace is null when the desktop could not be opened; that case and having no
    // frontmost application both give false.
    auto app = workspace ? workspace->frontmostApplication() : std::nullopt;
    // Either match is enough: an application with another process id still counts as our own if
    // its identifier is "vextil".
    return app && (app->processId == static_cast<int64_t>(::getpid()) || app->bundleIdentifier == ownApplicationID);
}

AppServices::~AppServices() {
    // No background work (a short-word build, a probe) may outlive what it uses.
    scheduler.stopBackgroundWork();
    // Reverse order of making; the hub lets go of the dispatcher first.
    updateChecker.reset();
    updateFeed.reset();
    catalog.reset();
    loginItem.reset();
    dictionarySync.reset();
    syncUserDictionary.reset();
    // The hub is null if the constructor stopped early. The resets around this line need no such
    // test, as resetting an empty pointer does nothing.
    if (hub) hub->setHotkeyDispatch(nullptr);
    dispatcher.reset();
    translation.reset();
    translator.reset();
    promptProcessor.reset();
    prompts.reset();
    chat.reset();
    requests.reset();
    session.reset();
    tokens.reset();
    secrets.reset();
    sealedSecrets.reset();
    secretService.reset();
    http.reset();
    network.reset();
    reachability.reset();
    // Goes before the hub and the permissions monitor, because its callbacks hold raw pointers to
    // both.
    lists.reset();
    hub.reset();
    permissions.reset();
    // Clears the shared pointer only if it still names this object's manager, so one installed by
    // someone else stays. After an early stop both sides can be null, and the call then changes
    // nothing.
    if (DictionaryManager::shared() == dictionaries.get()) DictionaryManager::setShared(nullptr);
    dictionaries.reset();
    userDictionary.reset();
    // The shared log and player hold the scheduler and clock, which go next.
    Log::installShared(nullptr);
    SoundPlayer::installShared(nullptr);
    workspace.reset();
    pasteboard.reset();
    accessibility.reset();
    tap.reset();
    inputSources.reset();
    poster.reset();
    postedKeys.reset();
    soundOutput.reset();
    paths.reset();
    // The scheduler is destroyed after this body ends, but the centre lives on and would be left
    // pointing at it.
    center.setScheduler(nullptr);
}

} // namespace vextil
