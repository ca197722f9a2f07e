/*
 * Tracks the application in front by watching property changes on the X root window. When the
 * active window changes, it reads that window's class, declared application IDs and process ID,
 * matches them to a desktop entry, stores the result and posts a notice if it differs from the
 * last. setUp has to run once after construction, since it interns the atoms the reads use and
 * creates the notifier, sleep watcher and lock guard. Events enter through processEvents, from the
 * socket notifier or a direct call, and a wake from sleep refreshes too. Icons are searched on
 * disk on request, by the name the desktop entry gave.
 */
#include "platform/x11/X11Workspace.h"

// Qt first: Xlib defines macros (Bool, Status) that Qt's headers refuse.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/NotificationCenter.h"
#include "platform/x11/DesktopEntryIndex.h"
#include "platform/x11/ScreenLockGuard.h"
#include "platform/x11/SleepWatcher.h"
#include "platform/x11/X11ErrorTrap.h"

namespace vextil {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t maxIconBytes = 8u << 20;
// A miss in the desktop files re-reads them at most this often.
constexpr auto reloadInterval = std::chrono::seconds(30);

// The first variable that is set and not empty wins, so LC_ALL overrides the other two. The
// encoding and modifier are cut off: "de_DE.UTF-8" gives "de_DE" and "sr_RS@latin" gives "sr_RS".
std::string messagesLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string language(value);
        return language.substr(0, language.find_first_of(".@"));
    }
    return {};
}

// Touches only A to Z, so the result does not depend on the locale and the bytes of UTF-8
// sequences stay intact.
std::string asciiLower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::optional<std::string> readSmallFile(const fs::path& path) {
    std::error_code ec;
    // When file_size fails it returns the largest uintmax_t, which is over the limit, so that case
    // is refused too.
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > maxIconBytes) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

} // namespace

// The callbacks made in setUp capture this, so an Impl must stay at one address. Members are
// destroyed in reverse order: the lock guard and sleep watcher, whose callbacks post to center, go
// before it.
struct X11Workspace::Impl {
    Display* display = nullptr;
    Scheduler& scheduler;
    NotificationCenter center;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<SleepWatcher> sleepWatcher;
    std::unique_ptr<ScreenLockGuard> lockGuard;
    DesktopEntryIndex desktopEntries;
    // Counts from construction, so a miss in the first 30 seconds does not re-read the desktop
    // files.
    std::chrono::steady_clock::time_point lastReload = std::chrono::steady_clock::now();
    std::optional<ApplicationInfo> frontmost;
    Atom activeWindow = 0, wmPid = 0, gtkApplicationId = 0, kdeDesktopFile = 0, utf8 = 0;

    Impl(Display* d, Scheduler& s)
        : display(d), scheduler(s), center(&s), desktopEntries(DesktopEntryIndex::dataDirs(), messagesLanguage()) {}
    ~Impl() {
        // The notifier watches the connection's descriptor, so it has to go before the descriptor
        // is closed.
        notifier.reset();
        x11::closeConnection(display);
    }

    void setUp() {
        // Xlib's default handler exits the process on a protocol error, and a window may vanish
        // between being named active and being read.
        x11::installQuietErrorHandler();
        activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        wmPid = XInternAtom(display, "_NET_WM_PID", False);
        gtkApplicationId = XInternAtom(display, "_GTK_APPLICATION_ID", False);
        kdeDesktopFile = XInternAtom(display, "_KDE_NET_WM_DESKTOP_FILE", False);
        utf8 = XInternAtom(display, "UTF8_STRING", False);
        // Selected before the first read, so a change that falls between the two is queued instead
        // of lost.
        XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
        XSync(display, False);
        frontmost = readFrontmost();
        // The notifier needs Qt's event loop. Without an application object there are no wake
        // notices, and X events are handled only when processEvents is called from outside.
        if (QCoreApplication::instance()) {
            notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { processEvents(); });
            sleepWatcher = std::make_unique<SleepWatcher>([this] { didWake(); });
        }
        // The result can be null, which is why the users of lockGuard test it first.
        lockGuard = ScreenLockGuard::open(scheduler, [this](bool locked) {
            center.post(Workspace::screenLockDidChange, {{"locked", locked}});
        });
    }

    void didWake() {
        if (lockGuard) lockGuard->probe();
        // Refreshed before the wake notice is posted, so observers that ask for the frontmost
        // application get the state after the sleep.
        refresh();
        center.post(Workspace::didWake);
    }

    void processEvents() {
        // The reads of a refresh may take in the next change (a window
        // manager sets the active window in steps); left in Xlib's queue, it
        // would wait there for the socket's next event.
        for (bool activeChanged = true; activeChanged;) {
            activeChanged = false;
            // XPending does not block, while XNextEvent would on an empty queue. Draining the
            // queue before refreshing lets a burst of changes share one read.
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == PropertyNotify && event.xproperty.atom == activeWindow) activeChanged = true;
            }
            if (activeChanged) refresh();
        }
    }

    // Stores the new application before posting, so an observer sees it already in place. Losing
    // the active window posts nothing: editor with process 10, then none, then the same editor
    // gives no notice, while the editor returning as process 11 gives one.
    void refresh() {
        auto now = readFrontmost();
        // If the first test finds both present or both absent, a non-empty now means that
        // frontmost can be dereferenced too.
        bool changed = now.has_value() != frontmost.has_value() ||
                       (now && (now->bundleIdentifier != frontmost->bundleIdentifier ||
                                now->processId != frontmost->processId));
        if (now || !frontmost) frontmost = now;  // a moment without an active window keeps the last one
        if (changed && now) center.post(Workspace::didActivateApplication, {{"bundleIdentifier", now->bundleIdentifier}});
    }

    // Up to `length` 32-bit units of a window property; `take` makes the
    // value of its format, item count and data.
    template <class T, class Take>
    std::optional<T> property(Window window, Atom property, long length, Take take) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* raw = nullptr;
        // A property that does not exist still returns Success but leaves raw null, hence the
        // second test. Any type is accepted here; the take function judges the format.
        if (XGetWindowProperty(display, window, property, 0, length, False, AnyPropertyType, &type, &format, &count,
                               &after, &raw) != Success ||
            !raw) {
            return std::nullopt;
        }
        std::unique_ptr<unsigned char, int (*)(void*)> data(raw, XFree);
        return take(format, count, data.get());
    }

    // Reads at most 1024 units of 4 bytes, so a value is cut at 4096 bytes. The type is not
    // compared, which lets both STRING and UTF8_STRING through.
    std::optional<std::string> stringProperty(Window window, Atom atom) {
        return property<std::string>(window, atom, 1024, [](int format, unsigned long count, unsigned char* raw) {
            return format == 8 && count > 0 ? std::optional(std::string(reinterpret_cast<char*>(raw), count))
                                            : std::nullopt;
        });
    }

    std::optional<long> cardinalProperty(Window window, Atom atom) {
        return property<long>(window, atom, 1, [](int format, unsigned long count, unsigned char* raw) {
            // Xlib delivers format 32 items as C longs, which take 8 bytes each on 64-bit Linux,
            // so the data must be read as long and not as a 32-bit integer.
            return format == 32 && count == 1 ? std::optional(*reinterpret_cast<long*>(raw)) : std::nullopt;
        });
    }

    // Gives 0 both when the root window lacks the property and when the window manager has set it
    // to no window.
    Window activeClient() {
        auto window = cardinalProperty(DefaultRootWindow(display), activeWindow);
        return window ? static_cast<Window>(*window) : 0;
    }

    // The error scope covers the whole series of reads and is asked once after the last of them,
    // so values from a window that vanished halfway are discarded together.
    std::optional<ApplicationInfo> readFrontmost() {
        x11::ErrorScope errors(display);
        Window window = activeClient();
        if (!window) return std::nullopt;
        XClassHint hint{};
        std::string instance, windowClass;
        if (XGetClassHint(display, window, &hint)) {
            // Xlib allocates the two strings separately; each is copied and then freed on its own.
            if (hint.res_name) instance = hint.res_name;
            if (hint.res_class) windowClass = hint.res_class;
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
        std::string declared = stringProperty(window, gtkApplicationId).value_or("");
        if (declared.empty()) declared = stringProperty(window, kdeDesktopFile).value_or("");
        auto pid = cardinalProperty(window, wmPid);
        if (!errors.ok()) return std::nullopt;  // the window went away meanwhile
        // Without a class, an instance or a declared ID there is nothing to identify the
        // application by.
        if (windowClass.empty() && instance.empty() && declared.empty()) return std::nullopt;

        ApplicationInfo app;
        // A process ID of 0 means that the window does not publish one.
        app.processId = pid.value_or(0);
        auto entry = lookUp(declared, instance, windowClass);
        if (entry) {
            app.bundleIdentifier = entry->id;
            app.name = entry->name.empty() ? entry->id : entry->name;
            app.iconName = entry->icon;
        } else {
            // With no desktop entry the window class serves for both: "Firefox" gives the
            // identifier "firefox" and the name "Firefox". The instance stands in when the class
            // is empty.
            app.bundleIdentifier = asciiLower(windowClass.empty() ? instance : windowClass);
            app.name = windowClass.empty() ? instance : windowClass;
        }
        return app;
    }

    // A miss may come from an application installed since the last read, so the files are read
    // again and the search repeated. The interval keeps windows that have no desktop file from
    // causing a re-read at each activation. After a reload at second 40, a miss at second 60
    // returns at once and one at second 70 reloads.
    std::optional<DesktopEntry> lookUp(const std::string& declared, const std::string& instance,
                                       const std::string& windowClass) {
        if (auto entry = desktopEntries.forWindow(declared, instance, windowClass)) return entry;
        auto now = std::chrono::steady_clock::now();
        if (now - lastReload < reloadInterval) return std::nullopt;
        lastReload = now;
        desktopEntries.reload();
        return desktopEntries.forWindow(declared, instance, windowClass);
    }

    std::optional<std::string> icon(const std::string& name, int size) const {
        if (name.empty()) return std::nullopt;
        if (name.front() == '/') return readSmallFile(name);
        // A relative path is refused, so a plain name cannot lead out of the icon directories.
        if (name.find('/') != std::string::npos) return std::nullopt;
        // The requested size comes first, then the others from large to small: 48 gives 48x48,
        // 256x256, 128x128, 96x96, 64x64, 32x32 and so on.
        std::vector<std::string> sizes{std::to_string(size) + "x" + std::to_string(size)};
        for (int s : {256, 128, 96, 64, 48, 32, 24, 16})
            if (s != size) sizes.push_back(std::to_string(s) + "x" + std::to_string(s));
        auto dirs = DesktopEntryIndex::dataDirs();
        // Directory order outranks size: another size in an earlier data directory is taken before
        // the exact size in a later one. The pixmaps directories are tried only after the icon
        // theme has failed in all of them.
        for (const auto& dir : dirs) {
            for (const auto& s : sizes)
                if (auto bytes = readSmallFile(dir / "icons/hicolor" / s / "apps" / (name + ".png"))) return bytes;
            if (auto bytes = readSmallFile(dir / "icons/hicolor/scalable/apps" / (name + ".svg"))) return bytes;
        }
        for (const auto& dir : dirs)
            for (const char* extension : {".png", ".svg"})
                if (auto bytes = readSmallFile(dir / "pixmaps" / (name + extension))) return bytes;
        return std::nullopt;
    }
};

std::unique_ptr<X11Workspace> X11Workspace::open(Scheduler& scheduler, const char* displayName) {
    Display* display = x11::openConnection(displayName);
    if (!display) return nullptr;
    // From here Impl owns the connection and closes it when destroyed.
    auto impl = std::make_unique<Impl>(display, scheduler);
    impl->setUp();
    return std::unique_ptr<X11Workspace>(new X11Workspace(std::move(impl)));
}

X11Workspace::X11Workspace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because the header only declares Impl, and unique_ptr needs the full type to delete
// it.
X11Workspace::~X11Workspace() = default;

std::optional<ApplicationInfo> X11Workspace::frontmostApplication() const { return impl_->frontmost; }

std::optional<std::string> X11Workspace::iconData(const ApplicationInfo& app, int size) const {
    return impl_->icon(app.iconName, size);
}

// Without a lock guard the screen counts as unlocked.
bool X11Workspace::isScreenLocked() const { return impl_->lockGuard && impl_->lockGuard->isLocked(); }
NotificationCenter& X11Workspace::notifications() { return impl_->center; }
void X11Workspace::processEvents() { impl_->processEvents(); }

} // namespace vextil
