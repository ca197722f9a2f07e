#include "platform/x11/AtspiAccessibility.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <atspi/atspi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#include "core/NotificationCenter.h"
#include "core/Text.h"
#include "platform/x11/AccessibilityBusSwitch.h"
#include "platform/x11/X11ErrorTrap.h"

namespace vextil {
namespace {

// A hung application must not hold the AT-SPI thread for long. GTK leaves a
// call unanswered now and then, right after a key: a short time-out and a
// new read cost less than waiting for it (the keyboard side may be waiting
// for the text read).
constexpr int callTimeoutMs = 100;
// A text read that got no answer is made again, at once twice, then a little
// later: GTK can leave several in a row unanswered after a burst of keys.
constexpr int textReadRetries = 10;
constexpr int textReadQuickRetries = 2;
constexpr unsigned textRetryDelayMs = 50;
constexpr int focusReadRetries = 6;
constexpr unsigned focusRetryDelayMs = 50;  // doubled at each retry
// Longer texts are not copied into snapshots. No feature reads more than
// 4000 characters of a text (list continuation leaves longer ones alone),
// and 4000 characters take more code points than this only when most are
// long clusters. A whole long document read after every few keys was a
// large transfer and work in the application's own main thread, where its
// toolkit serves accessibility: its key echo slowed down.
constexpr int maxValueCodePoints = 12000;
constexpr int maxAncestors = 40;
constexpr int maxWindows = 50;
constexpr int maxApplications = 100;
// Bounds the walk through a window whose toolkit offers no collection search.
constexpr int maxWalkedElements = 400;
constexpr int maxWalkDepth = 16;
// Text events come in bursts while the user types.
constexpr unsigned textRefreshDelayMs = 15;

struct GFreeString {
    void operator()(gchar* s) const { g_free(s); }
};
using GString_ = std::unique_ptr<gchar, GFreeString>;

template <class T>
struct GObjectUnref {
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref<T>>;
using AccessibleRef = GRef<AtspiAccessible>;

// Clears and reports a GError; true when there was one.
bool failed(GError*& error) {
    if (!error) return false;
    g_error_free(error);
    error = nullptr;
    return true;
}

std::string take(gchar* s) {
    GString_ owned(s);
    return s ? std::string(s) : std::string();
}

std::string camelRoleName(AtspiRole role) {
    std::string name = take(atspi_role_get_name(role));
    std::string out = "AX";
    bool upper = true;
    for (char c : name) {
        if (c == ' ' || c == '-' || c == '_') {
            upper = true;
            continue;
        }
        out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        upper = false;
    }
    return out;
}

// The role in the vocabulary the text actions are written in.
std::string axRole(AtspiRole role, bool editable, bool multiLine, bool hasText) {
    switch (role) {
    case ATSPI_ROLE_PASSWORD_TEXT: return "AXSecureTextField";
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_SPIN_BUTTON: return multiLine ? "AXTextArea" : "AXTextField";
    case ATSPI_ROLE_TEXT: return multiLine ? "AXTextArea" : "AXTextField";
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_TERMINAL: return "AXTextArea";
    case ATSPI_ROLE_COMBO_BOX: return "AXComboBox";
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC: return "AXStaticText";
    default: break;
    }
    // Editable web content (contenteditable sections, paragraphs) is text input.
    if (editable && hasText) return multiLine ? "AXTextArea" : "AXTextField";
    switch (role) {
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_EMBEDDED: return "AXGroup";
    default: return camelRoleName(role);
    }
}

// The clock of the keyboard's event timestamps.
double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// AT-SPI counts code points; the program counts user-perceived characters.
struct CharacterMap {
    std::vector<std::string> characters;
    std::vector<int64_t> firstCodePoint;  // per character, plus the total at the end

    explicit CharacterMap(const std::string& text) : characters(text::characters(text)) {
        int64_t codePoints = 0;
        for (const auto& c : characters) {
            firstCodePoint.push_back(codePoints);
            codePoints += static_cast<int64_t>(text::toUtf32(c).size());
        }
        firstCodePoint.push_back(codePoints);
    }
    int64_t characterAt(int64_t codePoint) const {
        auto it = std::upper_bound(firstCodePoint.begin(), firstCodePoint.end(), codePoint);
        return std::max<int64_t>(0, static_cast<int64_t>(it - firstCodePoint.begin()) - 1);
    }
    std::string slice(int64_t from, int64_t count) const {
        std::string out;
        for (int64_t i = from; i < from + count && i < static_cast<int64_t>(characters.size()); ++i)
            out += characters[static_cast<size_t>(i)];
        return out;
    }
};

bool hasEditableText(AtspiAccessible* element) {
    GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(element));
    return editable != nullptr;
}

bool xServerOffersInput(const char* displayName) {
    Display* display = x11::openConnection(displayName);
    if (!display) return false;
    int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
    bool xi2 = XQueryExtension(display, "XInputExtension", &opcode, &event, &error) &&
               XIQueryVersion(display, &major, &minor) == Success && major >= 2;
    int tmajor = 0, tminor = 0;
    bool xtest = XTestQueryExtension(display, &event, &error, &tmajor, &tminor);
    int kmajor = XkbMajorVersion, kminor = XkbMinorVersion;
    bool xkb = XkbQueryExtension(display, &opcode, &event, &error, &kmajor, &kminor);
    x11::closeConnection(display);
    return xi2 && xtest && xkb;
}

// The process of the window that has the X input focus: the focus window or
// the nearest of its ancestors that names its process.
std::optional<unsigned> inputFocusProcess(Display* display) {
    x11::ErrorScope errors(display);
    Window window = None;
    int revert = 0;
    XGetInputFocus(display, &window, &revert);
    const Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
    const Window root = DefaultRootWindow(display);
    for (int depth = 0; depth < maxAncestors && window != None && window != PointerRoot && window != root; ++depth) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success && data) {
            std::optional<unsigned> pid;
            if (type == XA_CARDINAL && format == 32 && count == 1) pid = static_cast<unsigned>(*reinterpret_cast<unsigned long*>(data));
            XFree(data);
            if (pid) return pid;
        }
        Window rootReturn = None, parent = None, *children = nullptr;
        unsigned int childCount = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &childCount)) break;
        if (children) XFree(children);
        window = parent;
    }
    XSync(display, False);
    return std::nullopt;
}

// The loop of the AT-SPI thread while one runs.
std::atomic<GMainContext*> atspiThreadContext{nullptr};

// The last atspi_init of the process found no bus (AT-SPI thread only).
std::atomic<bool> atspiStartFailed{false};

// libatspi warns at every look for a bus that is not there, and the
// permission check looks every 1.5 s while it waits: a warning is said once
// until another one comes.
void sayRepeatedBusWarningsOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_log_set_handler(
            "dbind", G_LOG_LEVEL_WARNING,
            [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
                static std::mutex mutex;
                static std::string last;
                {
                    std::lock_guard lock(mutex);
                    if (message && last == message) return;
                    last = message ? message : "";
                }
                g_log_default_handler(domain, level, message, nullptr);
            },
            nullptr);
    });
}

} // namespace

struct AtspiAccessibility::Impl {
    Scheduler& scheduler;
    NotificationCenter center;
    std::string displayName;
    std::atomic<bool> xInputOk{false};

    // Shared with the main thread.
    mutable std::mutex cacheMutex;
    std::shared_ptr<const FocusedElement> cached;
    std::atomic<bool> secure{false};
    std::atomic<uint64_t> cachedGeneration{0};
    std::atomic<uint64_t> generation{0};
    std::atomic<bool> busOk{false};
    std::atomic<bool> editable{false};
    // The text changes the focused element announced, and how many of them
    // the snapshot has read (under cacheMutex): equal when it is up to date.
    std::atomic<uint64_t> textChangesSeen{0};
    std::atomic<double> textChangeSeenAt{0};  // monotonic seconds
    uint64_t textChangesRead = 0;
    static constexpr uint64_t notRead = UINT64_MAX;
    std::condition_variable snapshotPublished;

    // AT-SPI thread only.
    std::thread thread;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    AtspiEventListener* listener = nullptr;
    AccessibleRef focused;
    bool textRefreshPending = false;
    int textReadFailures = 0;
    bool textUnread = false;  // the last snapshot's text read got no answer
    // Focus events, the same element's again included.
    uint64_t focusEvents = 0;
    Display* xDisplay = nullptr;  // opened when first needed

    Impl(Scheduler& s, const char* display) : scheduler(s), center(&s), displayName(display ? display : "") {}

    // ---- thread plumbing ------------------------------------------------

    void start() {
        sayRepeatedBusWarningsOnce();
        std::promise<void> ready;
        auto started = ready.get_future();
        thread = std::thread([this, &ready] { run(ready); });
        started.wait();
    }

    void run(std::promise<void>& ready) {
        context = g_main_context_new();
        g_main_context_push_thread_default(context);
        atspiThreadContext = context;
        loop = g_main_loop_new(context, FALSE);
        connectBus();
        ready.set_value();
        g_main_loop_run(loop);
        if (listener) {
            atspi_event_listener_deregister(listener, "object:", nullptr);
            atspi_event_listener_deregister(listener, "window:activate", nullptr);
            g_object_unref(listener);
        }
        focused.reset();
        x11::closeConnection(xDisplay);
        GMainContext* own = context;
        atspiThreadContext.compare_exchange_strong(own, nullptr);
        g_main_loop_unref(loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // AT-SPI thread. A bus that is not there yet (a slow login, accessibility
    // switched on later) is looked for again at every permission check.
    bool connectBus() {
        if (busOk) return true;
        // libatspi's state is the process's: 1 is an earlier instance's good
        // start. A failed start it remembers too, and would answer 1 from
        // then on: only that one is forgotten before trying again.
        int started = atspi_init();
        if (started == 1 && atspiStartFailed) {
            atspi_exit();
            started = atspi_init();
        }
        atspiStartFailed = started > 1;
        if (atspiStartFailed) return false;
        atspi_set_main_context(context);
        // The same time-out for applications that have just started: a new
        // GTK window leaves its first calls unanswered too, and the focus
        // tracker reads again (retryFocusRead).
        atspi_set_timeout(callTimeoutMs, -1);
        busOk = true;
        listen();
        // The first search waits for the loop, so start-up never waits on applications.
        invoke([this] { searchFirstFocus(0); });
        return true;
    }

    void stop() {
        if (!thread.joinable()) return;
        invoke([this] { g_main_loop_quit(loop); });
        thread.join();
    }

    void invoke(std::function<void()> task) {
        auto* heap = new std::function<void()>(std::move(task));
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // Runs on the AT-SPI thread, waiting at most `timeout` for the answer.
    template <class R>
    std::optional<R> ask(std::function<std::optional<R>()> question, Seconds timeout) {
        auto answer = std::make_shared<std::promise<std::optional<R>>>();
        auto future = answer->get_future();
        invoke([answer, question = std::move(question)] { answer->set_value(question()); });
        if (future.wait_for(timeout) != std::future_status::ready) return std::nullopt;
        return future.get();
    }

    // ---- events ---------------------------------------------------------

    void listen() {
        listener = atspi_event_listener_new(
            [](AtspiEvent* event, void* data) {
                static_cast<Impl*>(data)->onEvent(*event);
                g_boxed_free(ATSPI_TYPE_EVENT, event);
            },
            this, nullptr);
        for (const char* type : {"object:state-changed:focused", "object:text-caret-moved",
                                 "object:text-selection-changed", "object:text-changed", "window:activate"}) {
            GError* error = nullptr;
            atspi_event_listener_register(listener, type, &error);
            failed(error);
        }
    }

    void onEvent(const AtspiEvent& event) {
        std::string_view type = event.type ? event.type : "";
        if (type.starts_with("object:state-changed:focused")) {
            if (event.detail1 == 1 && event.source) {
                ++focusEvents;
                trackFocus(AccessibleRef(ATSPI_ACCESSIBLE(g_object_ref(event.source))));
            }
        } else if (type.starts_with("window:activate")) {
            // Some toolkits announce the window but not the focus inside it.
            // GTK announces both after each of our keyboard grabs: a search
            // then would only keep the next text reads waiting.
            auto before = focusEvents;
            invokeAfter(150, [this, before] {
                if (focusEvents == before) trackFocus(findFocused());
            });
        } else if (focused && event.source == focused.get()) {
            textChangeSeenAt = monotonicSeconds();
            ++textChangesSeen;
            textReadFailures = 0;
            scheduleTextRefresh(textRefreshDelayMs);
        }
    }

    void invokeAfter(unsigned ms, std::function<void()> task) {
        GSource* source = g_timeout_source_new(ms);
        auto* heap = new std::function<void()>(std::move(task));
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(source, context);
        g_source_unref(source);
    }

    void trackFocus(AccessibleRef element) {
        // GTK announces the focus again after every keyboard grab (ours, for
        // a hotkey or Return): the element already read is no new focus, and
        // a new generation would leave the typed word's field unknown. Its
        // text events keep it fresh; reading it now, while GTK is busy with
        // the focus, held up the next Return's read.
        if (element && element.get() == focused.get() && generation.load() != 0 &&
            cachedGeneration.load() == generation.load())
            return;
        focused = std::move(element);
        auto gen = ++generation;
        const uint64_t changes = textChangesSeen.load();
        const double readAt = monotonicSeconds();
        std::shared_ptr<const FocusedElement> snap;
        if (focused) {
            if (auto s = snapshot(focused.get(), gen)) {
                s->textChangedAt = readAt;
                snap = std::make_shared<const FocusedElement>(std::move(*s));
            }
        }
        // A snapshot without its text is not up to date.
        publish(snap, snap && textUnread ? notRead : changes);
        center.post(Accessibility::focusDidChange, {{"generation", gen}});
        // An application that has just started may not answer yet: the new
        // focus is read again a little later rather than left unknown.
        if (focused && (!snap || textUnread)) {
            textReadFailures = 0;
            retryFocusRead(gen, 0);
        }
    }

    // A window that has just started may not answer the first search: it is
    // searched again, unless a focus event names the element meanwhile.
    void searchFirstFocus(int attempt) {
        if (generation.load() != 0) return;
        if (auto found = findFocused()) {
            trackFocus(std::move(found));
            return;
        }
        if (attempt + 1 >= focusReadRetries) {
            trackFocus(nullptr);
            return;
        }
        invokeAfter(focusRetryDelayMs << attempt, [this, attempt] { searchFirstFocus(attempt + 1); });
    }

    void retryFocusRead(uint64_t gen, int attempt) {
        if (attempt >= focusReadRetries) return;
        invokeAfter(focusRetryDelayMs << attempt, [this, gen, attempt] {
            if (!focused || generation.load() != gen) return;
            bool known = false;
            {
                std::lock_guard lock(cacheMutex);
                known = cached && cached->focusGeneration == gen && cached->value;
            }
            if (known) return;
            refreshText();
            retryFocusRead(gen, attempt + 1);
        });
    }

    void refreshText() {
        if (!focused) return;
        const double changedAt = textChangeSeenAt.load();
        const uint64_t changes = textChangesSeen.load();
        std::shared_ptr<const FocusedElement> previous;
        {
            std::lock_guard lock(cacheMutex);
            previous = cached;
        }
        std::optional<FocusedElement> updated;
        if (previous && previous->focusGeneration == generation.load() && !textUnread) {
            updated = *previous;
            if (!readText(focused.get(), *updated)) updated.reset();
        } else {
            // The focus was never read (its application did not answer then).
            updated = snapshot(focused.get(), generation.load());
        }
        if (!updated) {
            // The snapshot stays behind, and whoever waits for it waits on.
            if (++textReadFailures <= textReadRetries)
                scheduleTextRefresh(textReadFailures <= textReadQuickRetries ? 0 : textRetryDelayMs);
            return;
        }
        textReadFailures = 0;
        updated->textChangedAt = std::max(updated->textChangedAt, changedAt);
        // Read again but still without its text: known, not up to date.
        publishAndTell(std::make_shared<const FocusedElement>(std::move(*updated)), textUnread ? notRead : changes);
    }

    void scheduleTextRefresh(unsigned delayMs) {
        if (textRefreshPending) return;
        textRefreshPending = true;
        invokeAfter(delayMs, [this] {
            textRefreshPending = false;
            refreshText();
        });
    }

    // changesRead: the text changes seen when the read began.
    bool publish(std::shared_ptr<const FocusedElement> snap, uint64_t changesRead) {
        const bool wasEditable = editable;
        secure = snap && snap->isSecure;
        editable = snap && !snap->isSecure && snap->isValueSettable;
        cachedGeneration = snap ? snap->focusGeneration : 0;
        {
            std::lock_guard lock(cacheMutex);
            cached = std::move(snap);
            textChangesRead = changesRead;
        }
        snapshotPublished.notify_all();
        return wasEditable != editable;
    }

    // Outside a focus change: whether the element is editable text can still
    // change (a field made read-only), and the keyboard side follows it.
    void publishAndTell(std::shared_ptr<const FocusedElement> snap, uint64_t changesRead) {
        if (publish(std::move(snap), changesRead))
            center.post(Accessibility::focusDidChange, {{"generation", generation.load()}});
    }

    std::optional<FocusedElement> settled(Seconds maxWait, double changedSince) {
        std::unique_lock lock(cacheMutex);
        auto upToDate = [this, changedSince] {
            return cached && cached->focusGeneration == generation.load() &&
                   textChangesRead == textChangesSeen.load() && cached->textChangedAt >= changedSince;
        };
        if (!snapshotPublished.wait_for(lock, maxWait, upToDate)) return std::nullopt;
        return *cached;
    }

    // ---- reading an element --------------------------------------------

    std::optional<FocusedElement> snapshot(AtspiAccessible* element, uint64_t gen) {
        GError* error = nullptr;
        AtspiRole role = atspi_accessible_get_role(element, &error);
        if (failed(error)) return std::nullopt;
        GRef<AtspiStateSet> states(atspi_accessible_get_state_set(element));
        bool editable = states && atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE);
        bool multiLine = states && atspi_state_set_contains(states.get(), ATSPI_STATE_MULTI_LINE);
        GRef<AtspiText> textInterface(atspi_accessible_get_text_iface(element));

        FocusedElement e;
        e.focusGeneration = gen;
        e.platformRole = take(atspi_accessible_get_role_name(element, &error));
        failed(error);
        e.isSecure = role == ATSPI_ROLE_PASSWORD_TEXT;
        e.role = axRole(role, editable, multiLine, textInterface != nullptr);
        e.isValueSettable = e.isSelectedTextSettable = editable && hasEditableText(element);
        e.processId = atspi_accessible_get_process_id(element, &error);
        failed(error);
        textUnread = !readText(element, e);
        readSurroundings(element, e);
        return e;
    }

    // False when the element did not answer.
    bool readText(AtspiAccessible* element, FocusedElement& e) {
        e.value.reset();
        e.selectedText.reset();
        e.selectedRange.reset();
        e.caret.reset();
        e.characterCount = 0;
        // A password is never copied out of its field.
        if (e.isSecure) return true;
        GRef<AtspiText> textInterface(atspi_accessible_get_text_iface(element));
        if (!textInterface) return true;
        AtspiText* t = textInterface.get();
        GError* error = nullptr;
        int count = atspi_text_get_character_count(t, &error);
        if (failed(error) || count < 0) return false;
        int caret = atspi_text_get_caret_offset(t, &error);
        if (failed(error)) return false;
        bool hasCaret = caret >= 0;
        int selectionStart = 0, selectionEnd = 0;
        if (atspi_text_get_n_selections(t, &error) > 0 && !error) {
            AtspiRange* range = atspi_text_get_selection(t, 0, &error);
            if (range && !error) {
                selectionStart = std::min(range->start_offset, range->end_offset);
                selectionEnd = std::max(range->start_offset, range->end_offset);
            }
            g_free(range);
        }
        failed(error);
        if (count > maxValueCodePoints) {
            e.characterCount = count;  // no text to count characters in: code points it is
            if (hasCaret) e.caret = caret;
            e.selectedRange = selectionEnd > selectionStart ? TextRange{selectionStart, selectionEnd - selectionStart}
                                                            : TextRange{hasCaret ? caret : 0, 0};
            return true;
        }
        std::string value = take(atspi_text_get_text(t, 0, count, &error));
        if (failed(error)) return false;
        CharacterMap map(value);
        e.characterCount = static_cast<int64_t>(map.characters.size());
        if (hasCaret) e.caret = map.characterAt(caret);
        if (selectionEnd > selectionStart) {
            auto from = map.characterAt(selectionStart);
            auto to = map.characterAt(selectionEnd);
            e.selectedRange = TextRange{from, to - from};
            e.selectedText = map.slice(from, to - from);
        } else {
            e.selectedRange = TextRange{e.caret.value_or(0), 0};
            e.selectedText = std::string();
        }
        e.value = std::move(value);
        return true;
    }

    void readSurroundings(AtspiAccessible* element, FocusedElement& e) {
        GError* error = nullptr;
        AccessibleRef current(ATSPI_ACCESSIBLE(g_object_ref(element)));
        for (int depth = 0; current && depth < maxAncestors; ++depth) {
            AtspiRole role = atspi_accessible_get_role(current.get(), &error);
            if (failed(error)) break;
            if (!e.url && (role == ATSPI_ROLE_DOCUMENT_WEB || role == ATSPI_ROLE_DOCUMENT_FRAME)) e.url = documentUrl(current.get());
            AccessibleRef parent(atspi_accessible_get_parent(current.get(), &error));
            if (failed(error) || !parent) break;
            // The window is the application's child, whatever role its toolkit gives it.
            AtspiRole parentRole = atspi_accessible_get_role(parent.get(), &error);
            if (failed(error)) break;
            if (parentRole == ATSPI_ROLE_APPLICATION) {
                e.focusedWindowTitle = take(atspi_accessible_get_name(current.get(), &error));
                failed(error);
                break;
            }
            current = std::move(parent);
        }
        AccessibleRef application(atspi_accessible_get_application(element, &error));
        if (failed(error) || !application) return;
        int windows = atspi_accessible_get_child_count(application.get(), &error);
        if (failed(error)) return;
        for (int i = 0; i < std::min(windows, maxWindows); ++i) {
            AccessibleRef window(atspi_accessible_get_child_at_index(application.get(), i, &error));
            if (failed(error) || !window) continue;
            e.windowTitles.push_back(take(atspi_accessible_get_name(window.get(), &error)));
            failed(error);
        }
    }

    std::optional<std::string> documentUrl(AtspiAccessible* element) {
        GRef<AtspiDocument> document(atspi_accessible_get_document_iface(element));
        if (!document) return std::nullopt;
        for (const char* name : {"DocURL", "URI", "URL"}) {
            GError* error = nullptr;
            std::string url = take(atspi_document_get_document_attribute_value(document.get(), const_cast<gchar*>(name), &error));
            if (!failed(error) && !url.empty()) return url;
        }
        return std::nullopt;
    }

    // The focused element of the active window, for when no focus event
    // told us (at start, or from a toolkit that only announces windows).
    AccessibleRef findFocused() {
        GError* error = nullptr;
        AccessibleRef desktop(atspi_get_desktop(0));
        if (!desktop) return nullptr;
        int apps = atspi_accessible_get_child_count(desktop.get(), &error);
        if (failed(error)) return nullptr;
        for (int a = 0; a < std::min(apps, maxApplications); ++a) {
            AccessibleRef app(atspi_accessible_get_child_at_index(desktop.get(), a, &error));
            if (failed(error) || !app || isOwnApplication(app.get())) continue;
            int windows = atspi_accessible_get_child_count(app.get(), &error);
            if (failed(error)) continue;
            for (int w = 0; w < std::min(windows, maxWindows); ++w) {
                AccessibleRef window(atspi_accessible_get_child_at_index(app.get(), w, &error));
                if (failed(error) || !window) continue;
                GRef<AtspiStateSet> states(atspi_accessible_get_state_set(window.get()));
                if (!states || !atspi_state_set_contains(states.get(), ATSPI_STATE_ACTIVE)) continue;
                if (auto found = focusedInside(window.get())) return found;
            }
        }
        return nullptr;
    }

    // Our own windows answer on the main thread, which may be the one
    // waiting for this answer: they are never asked.
    static bool isOwnApplication(AtspiAccessible* element) {
        auto pid = processOf(element);
        return pid && *pid == static_cast<guint>(::getpid());
    }

    static std::optional<guint> processOf(AtspiAccessible* element) {
        GError* error = nullptr;
        guint pid = atspi_accessible_get_process_id(element, &error);
        if (failed(error)) return std::nullopt;
        return pid;
    }

    AccessibleRef focusedInside(AtspiAccessible* window) {
        GRef<AtspiCollection> collection(atspi_accessible_get_collection_iface(window));
        // Qt offers no collection search: walk its tree instead.
        if (!collection) return walkToFocused(window);
        GRef<AtspiStateSet> wanted(atspi_state_set_new(nullptr));
        atspi_state_set_add(wanted.get(), ATSPI_STATE_FOCUSED);
        GRef<AtspiMatchRule> rule(atspi_match_rule_new(wanted.get(), ATSPI_Collection_MATCH_ALL, nullptr,
                                                       ATSPI_Collection_MATCH_NONE, nullptr,
                                                       ATSPI_Collection_MATCH_NONE, nullptr,
                                                       ATSPI_Collection_MATCH_NONE, FALSE));
        GError* error = nullptr;
        GArray* matches = atspi_collection_get_matches(collection.get(), rule.get(),
                                                       ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
        AccessibleRef found;
        if (!failed(error) && matches) {
            for (guint i = 0; i < matches->len; ++i) {
                auto* match = g_array_index(matches, AtspiAccessible*, i);
                if (!found && match) found.reset(ATSPI_ACCESSIBLE(g_object_ref(match)));
                if (match) g_object_unref(match);
            }
        }
        if (matches) g_array_free(matches, TRUE);
        return found;
    }

    // Breadth first, so the walk reaches the editor before its inner parts
    // (a Qt viewport reports the focus of the editor it belongs to) and
    // before it wanders into deep toolbars and menus.
    AccessibleRef walkToFocused(AtspiAccessible* window) {
        std::vector<std::pair<AccessibleRef, int>> queue;
        queue.emplace_back(AccessibleRef(ATSPI_ACCESSIBLE(g_object_ref(window))), 0);
        for (size_t next = 0; next < queue.size() && next < static_cast<size_t>(maxWalkedElements); ++next) {
            AtspiAccessible* element = queue[next].first.get();
            const int depth = queue[next].second;
            // The window itself may be the editor (a lone text widget).
            GRef<AtspiStateSet> states(atspi_accessible_get_state_set(element));
            if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
                return std::move(queue[next].first);
            if (depth >= maxWalkDepth) continue;
            GError* error = nullptr;
            int children = atspi_accessible_get_child_count(element, &error);
            if (failed(error)) continue;
            for (int c = 0; c < children && queue.size() < static_cast<size_t>(maxWalkedElements); ++c) {
                AccessibleRef child(atspi_accessible_get_child_at_index(element, c, &error));
                if (failed(error) || !child) continue;
                queue.emplace_back(std::move(child), depth + 1);
            }
        }
        return nullptr;
    }

    bool stillFocused(AtspiAccessible* element) {
        GRef<AtspiStateSet> states(atspi_accessible_get_state_set(element));
        return states && atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED);
    }

    // ---- answers for the main thread --------------------------------------

    std::optional<FocusedElement> freshFocus() {
        if (!busOk) return std::nullopt;
        const uint64_t changes = textChangesSeen.load();
        const double readAt = monotonicSeconds();
        if (focused && isOwnApplication(focused.get())) return std::nullopt;
        if (!focused || !stillFocused(focused.get())) {
            auto found = findFocused();
            // While a keyboard grab lasts (ours, for a held hotkey or Return)
            // GTK reports no focused widget at all: the element keeps the
            // focus as long as its process has the X input focus.
            if (found || !focused || !holdsInputFocus(focused.get())) {
                if (found.get() != focused.get()) trackFocus(std::move(found));
            }
        }
        if (!focused) return std::nullopt;
        auto snap = snapshot(focused.get(), generation.load());
        if (snap) snap->textChangedAt = readAt;
        if (snap) publishAndTell(std::make_shared<const FocusedElement>(*snap), textUnread ? notRead : changes);
        return snap;
    }

    bool holdsInputFocus(AtspiAccessible* element) {
        if (!xDisplay) {
            xDisplay = x11::openConnection(displayName.empty() ? nullptr : displayName.c_str());
            if (!xDisplay) return false;
        }
        auto pid = processOf(element);
        auto focusPid = inputFocusProcess(xDisplay);
        return pid && focusPid && *focusPid == *pid;
    }

    bool busAnswers() {
        if (!connectBus()) return false;
        GError* error = nullptr;
        AccessibleRef desktop(atspi_get_desktop(0));
        if (!desktop) return false;
        atspi_accessible_get_child_count(desktop.get(), &error);
        return !failed(error);
    }
};

std::unique_ptr<AtspiAccessibility> AtspiAccessibility::start(Scheduler& scheduler, const char* displayName) {
    auto impl = std::make_unique<Impl>(scheduler, displayName);
    impl->start();
    return std::unique_ptr<AtspiAccessibility>(new AtspiAccessibility(std::move(impl)));
}

AtspiAccessibility::AtspiAccessibility(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AtspiAccessibility::~AtspiAccessibility() { impl_->stop(); }

bool AtspiAccessibility::isTrusted(bool prompt) {
    if (!impl_->xInputOk)
        impl_->xInputOk = xServerOffersInput(impl_->displayName.empty() ? nullptr : impl_->displayName.c_str());
    if (!impl_->xInputOk) return false;
    if (prompt) enableAccessibilityBus(1000);
    auto answer = impl_->ask<bool>([impl = impl_.get()]() -> std::optional<bool> { return impl->busAnswers(); },
                                   Seconds(1.5));
    return answer.value_or(false);
}

std::optional<FocusedElement> AtspiAccessibility::focusedElement(Seconds timeout) {
    auto answer = impl_->ask<FocusedElement>([impl = impl_.get()] { return impl->freshFocus(); }, timeout);
    return answer;
}

std::optional<std::string> AtspiAccessibility::stringForRange(TextRange range, Seconds timeout) {
    auto element = focusedElement(timeout);
    if (!element || !element->value || range.location < 0 || range.length < 0 ||
        range.location + range.length > element->characterCount)
        return std::nullopt;
    return CharacterMap(*element->value).slice(range.location, range.length);
}

std::optional<FocusedElement> AtspiAccessibility::cachedFocusedElement() const {
    std::lock_guard lock(impl_->cacheMutex);
    if (!impl_->cached) return std::nullopt;
    return *impl_->cached;
}

bool AtspiAccessibility::cachedIsSecure() const { return impl_->secure.load(); }
bool AtspiAccessibility::cachedIsEditableText() const { return impl_->editable.load(); }

std::optional<FocusedElement> AtspiAccessibility::settledFocusedElement(Seconds maxWait, double changedSince) {
    return impl_->settled(maxWait, changedSince);
}
uint64_t AtspiAccessibility::focusGeneration() const { return impl_->generation.load(); }
uint64_t AtspiAccessibility::cachedFocusGeneration() const { return impl_->cachedGeneration.load(); }
NotificationCenter& AtspiAccessibility::notifications() { return impl_->center; }

} // namespace vextil

// libatspi serves the bus at start, and every direct connection it opens to an
// application (GTK offers one), from the process's default GLib loop, which is
// the Qt main thread's, whatever atspi_set_main_context said. The main thread
// then took replies meant for the AT-SPI thread's calls (which waited out their
// time-out) and ran libatspi's handlers beside that thread, on the same
// unlocked state. Every connection set up for a default loop goes to the
// AT-SPI thread's loop instead, while that thread runs; libatspi calls this on
// that thread only.
extern "C" void atspi_dbus_connection_setup_with_g_main(DBusConnection* connection, GMainContext* context) {
    using Setup = void (*)(DBusConnection*, GMainContext*);
    static const Setup libatspiSetup =
        reinterpret_cast<Setup>(dlsym(RTLD_NEXT, "atspi_dbus_connection_setup_with_g_main"));
    if (!libatspiSetup) return;
    GMainContext* own = vextil::atspiThreadContext.load();
    if (own && (!context || context == g_main_context_default())) context = own;
    libatspiSetup(connection, context);
}
