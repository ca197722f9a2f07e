/*
 * Reads and writes the X CLIPBOARD selection over a connection of its own. Writing makes an
 * unmapped window the selection's owner and keeps the bytes in memory; other clients' requests
 * then arrive as events and are answered from there until another client takes over. Reading goes
 * straight to those bytes while we own the selection, and otherwise asks the owner for conversions
 * and blocks, with deadlines, until it answers. Both directions share one event queue, which a Qt
 * socket notifier or the calls themselves drain. No lock guards this state, so calls and event
 * handling belong on one thread.
 */
#include "platform/x11/X11Pasteboard.h"

// Qt first: Xlib defines macros (Bool, Status) that Qt's headers refuse.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <utility>

#include "platform/x11/X11ErrorTrap.h"

namespace vextil {
namespace {

using SteadyClock = std::chrono::steady_clock;
using Deadline = SteadyClock::time_point;

// How long one client may take to answer one conversion, and all of them
// together for one backup.
constexpr auto perTargetWait = std::chrono::milliseconds(500);
constexpr auto wholeReadWait = std::chrono::milliseconds(2500);
// Bounds what a foreign owner can make us hold.
constexpr size_t maxTargetBytes = 64u << 20;
// Applied after duplicates and meta targets are dropped, so only targets that could carry data use
// up the limit.
constexpr size_t maxTargets = 64;
// An INCR transfer whose requestor went quiet is dropped after this.
constexpr auto incrIdleLimit = std::chrono::seconds(5);

struct DisplayCloser {
    void operator()(Display* display) const { x11::closeConnection(display); }
};

// Each byte from 0x80 up becomes two: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string latin1ToUtf8(const std::string& in) {
    std::string out;
    for (unsigned char c : in) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Latin-1 form of a UTF-8 text, none when it has other characters.
std::optional<std::string> utf8ToLatin1(const std::string& in) {
    // Only the lead bytes 0xC2 and 0xC3 encode U+0080 to U+00FF. For 0xC3 0xA9 the low two bits of
    // the lead give 3 << 6 = 0xC0, and with 0x29 from the second byte that makes 0xE9.
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < in.size()) {
            out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(in[++i]) & 0x3F));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

} // namespace

struct X11Pasteboard::Impl {
    using Entry = std::pair<Atom, std::string>;

    // One pending wait for a change or a fetch. It leaves its list either when the event comes,
    // through finish(), or when its timer fires; whichever is first removes it, so `done` is
    // called once.
    struct Waiter {
        uint64_t id = 0;
        int64_t countBefore = 0;
        std::function<void(bool)> done;
        TaskHandlePtr timer;
    };

    // A transfer too large for one property write, sent piece by piece as the requestor deletes
    // the property. It holds its own copy of the bytes, so a later write to the clipboard does not
    // change a transfer under way.
    struct IncrSend {
        Window requestor = 0;
        Atom property = 0;
        Atom type = 0;
        std::string data;
        size_t offset = 0;
        bool isData = false;
        SteadyClock::time_point lastActivity;
    };

    Impl(Display* display, Scheduler& scheduler, int fixesEventBase)
        : display(display), scheduler(scheduler), fixesEventBase(fixesEventBase) {}

    // Closed by its deleter after the destructor body has run, so the body can still use the
    // connection.
    std::unique_ptr<Display, DisplayCloser> display;
    Scheduler& scheduler;
    int fixesEventBase = 0;
    Window window = 0;
    Atom clipboard = 0, targets = 0, timestamp = 0, multiple = 0, incr = 0, utf8 = 0, atomPair = 0,
         saveTargets = 0, deleteAtom = 0, insertSelection = 0, insertProperty = 0, text = 0,
         textPlainUtf8 = 0, textPlain = 0, transferProperty = 0, timeProperty = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    // Goes up by one for each owner notice from XFixes, our own writes included. It starts at 0
    // for each connection, so counts are comparable only within one object.
    int64_t changeCount = 0;
    // Empty optional: the selection is not ours. An empty list inside it: we own the selection and
    // it was cleared, which reads as no items and no text.
    std::optional<std::vector<Entry>> owned;
    // Server time of our last successful write. Requests and loss notices stamped earlier belong
    // to a previous owner and are judged against it.
    Time ownedSince = 0;
    std::vector<IncrSend> incrSends;
    std::vector<Waiter> changeWaiters;
    std::vector<Waiter> fetchWaiters;
    // A client fetched what we own now: a wait that starts late still knows.
    bool fetchedSinceOwnWrite = false;
    uint64_t nextWaiterId = 1;
    // Largest number of bytes written to a property at once; longer data goes out by INCR.
    size_t maxChunk = 0;

    Display* d() const { return display.get(); }

    void setUp() {
        x11::installQuietErrorHandler();
        auto atom = [this](const char* name) { return XInternAtom(d(), name, False); };
        clipboard = atom("CLIPBOARD");
        targets = atom("TARGETS");
        timestamp = atom("TIMESTAMP");
        multiple = atom("MULTIPLE");
        incr = atom("INCR");
        utf8 = atom("UTF8_STRING");
        atomPair = atom("ATOM_PAIR");
        saveTargets = atom("SAVE_TARGETS");
        deleteAtom = atom("DELETE");
        insertSelection = atom("INSERT_SELECTION");
        insertProperty = atom("INSERT_PROPERTY");
        text = atom("TEXT");
        textPlainUtf8 = atom("text/plain;charset=utf-8");
        textPlain = atom("text/plain");
        transferProperty = atom("VEXTIL_CLIPBOARD");
        timeProperty = atom("VEXTIL_TIMESTAMP");

        // The window is not mapped. It exists to own the selection, to receive converted data and,
        // through its property events, to learn the server's time.
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        window = XCreateWindow(d(), DefaultRootWindow(d()), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                               CopyFromParent, CWEventMask, &attributes);
        // The three masks cover a new owner, the owner's window being destroyed and the owner's
        // client closing, so a clipboard that merely loses its owner counts as a change too.
        XFixesSelectSelectionInput(d(), window, clipboard,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        // The extended size is 0 on servers without big requests. With the plain maximum of 65535
        // units the chunk is 65535 * 4 - 1024 = 261116 bytes, just below the cap of 256 KiB that
        // applies to larger requests.
        long maxRequest = XExtendedMaxRequestSize(d());
        if (maxRequest == 0) maxRequest = XMaxRequestSize(d());
        // Request units are 4 bytes; leave room for the request header.
        maxChunk = std::min<size_t>(static_cast<size_t>(maxRequest) * 4 - 1024, 256u << 10);
        XSync(d(), False);
        // Without a Qt application nothing watches the socket, and events are handled only when a
        // call drains them.
        if (QCoreApplication::instance()) {
            notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(d()), QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { processEvents(); });
        }
    }

    ~Impl() {
        // The notifier goes first, since it watches the connection's socket. The timers must be
        // cancelled because their callbacks hold a plain pointer to this object; waits still
        // pending end without a call to `done`.
        notifier.reset();
        for (auto& waiter : changeWaiters)
            if (waiter.timer) waiter.timer->cancel();
        for (auto& waiter : fetchWaiters)
            if (waiter.timer) waiter.timer->cancel();
        if (window) XDestroyWindow(d(), window);
    }

    // ---- events -----------------------------------------------------------

    void processEvents() {
        // XPending also flushes the output buffer, so replies written by the handlers go out
        // before the loop ends.
        while (XPending(d()) > 0) {
            XEvent event;
            XNextEvent(d(), &event);
            handleEvent(event);
        }
        pruneIncrSends();
    }

    void handleEvent(XEvent& event) {
        if (event.type == fixesEventBase + XFixesSelectionNotify) {
            const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
            // The count moves here and not on SelectionClear, which is sent to the old owner alone
            // and so says nothing about changes between other clients.
            if (notify.selection == clipboard) noteOwnerChange(notify.owner, notify.selection_timestamp);
            return;
        }
        switch (event.type) {
        case SelectionRequest:
            handleSelectionRequest(event.xselectionrequest);
            break;
        case SelectionClear:
            // A clear stamped before our latest write concerns an ownership we have since renewed,
            // and must not drop the new data.
            if (event.xselectionclear.selection == clipboard && event.xselectionclear.time >= ownedSince)
                owned.reset();
            break;
        case PropertyNotify:
            if (event.xproperty.state == PropertyDelete) continueIncr(event.xproperty);
            break;
        default:
            break;
        }
    }

    void noteOwnerChange(Window owner, Time when) {
        ++changeCount;
        // A notice older than our own ownership is about an earlier owner.
        if (owner != window && owned && when >= ownedSince) owned.reset();
        for (auto it = changeWaiters.begin(); it != changeWaiters.end();) {
            if (changeCount > it->countBefore) {
                finish(*it, true);
                it = changeWaiters.erase(it);
            } else {
                ++it;
            }
        }
    }

    // `done` is posted to the main loop and not called here, because the callers are walking or
    // about to clear the waiter lists, and a callback may well add a new wait.
    void finish(Waiter& waiter, bool result) {
        if (waiter.timer) waiter.timer->cancel();
        scheduler.postMain([done = std::move(waiter.done), result] { done(result); });
    }

    // Reached only for real data, sent in one write or to the end of an INCR transfer. Requests
    // for TARGETS or TIMESTAMP do not count as a fetch.
    void noteFetched() {
        fetchedSinceOwnWrite = true;
        for (auto& waiter : fetchWaiters) finish(waiter, true);
        fetchWaiters.clear();
    }

    // ---- serving our data ---------------------------------------------------

    bool isMetaTarget(Atom atom) const {
        // Targets that describe the selection or act on it and carry no content. They are left out
        // both of what we read from an owner and of what we accept to write.
        return atom == targets || atom == timestamp || atom == multiple || atom == saveTargets ||
               atom == deleteAtom || atom == insertSelection || atom == insertProperty || atom == incr ||
               atom == atomPair || atom == None;
    }

    // TEXT leaves the encoding to the owner, so it is answered with the UTF8_STRING entry. The
    // pointer leads into `owned` and is good only until that is replaced.
    const Entry* findOwned(Atom target) const {
        if (!owned) return nullptr;
        auto wanted = target == text ? utf8 : target;
        for (const auto& entry : *owned)
            if (entry.first == wanted) return &entry;
        return nullptr;
    }

    void handleSelectionRequest(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        // None in the reply means refusal. The reply is sent in either case, so that a requestor
        // we cannot serve is not left waiting.
        reply.property = None;
        bool fetched = false;
        // A request stamped before our ownership was meant for an earlier owner and is refused.
        bool current = owned && request.selection == clipboard &&
                       (request.time == CurrentTime || request.time >= ownedSince);
        // Old clients may name no property; the convention is then to use the target's atom as the
        // property. MULTIPLE has no such fallback, as its property has to hold the list of pairs.
        Atom property = request.property == None ? request.target : request.property;
        // The requestor's window can vanish at any moment, which makes these writes raise X
        // errors. The scope collects them, and a fetch is noted only if none came up.
        x11::ErrorScope errors(d());
        if (current && request.target == multiple && request.property != None) {
            if (serveMultiple(request.requestor, property, fetched)) reply.property = property;
        } else if (current && serveTarget(request.requestor, request.target, property, fetched)) {
            reply.property = property;
        }
        XSendEvent(d(), request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        if (errors.ok() && fetched) noteFetched();
    }

    bool serveMultiple(Window requestor, Atom property, bool& fetched) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* raw = nullptr;
        if (XGetWindowProperty(d(), requestor, property, 0, 1024, False, atomPair, &type, &format, &count,
                               &after, &raw) != Success ||
            !raw || format != 32) {
            if (raw) XFree(raw);
            return false;
        }
        std::vector<long> pairs(reinterpret_cast<long*>(raw), reinterpret_cast<long*>(raw) + count);
        XFree(raw);
        // The list alternates target and property. A pair that cannot be served gets None in its
        // property slot, which is how the requestor learns of it once the list is written back. A
        // MULTIPLE inside a MULTIPLE is refused, so this does not recurse.
        for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
            auto target = static_cast<Atom>(pairs[i]);
            if (target == multiple || !serveTarget(requestor, target, static_cast<Atom>(pairs[i + 1]), fetched))
                pairs[i + 1] = None;
        }
        XChangeProperty(d(), requestor, property, atomPair, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
        return true;
    }

    // Needs `owned` to be set, which handleSelectionRequest checks beforehand. Returns whether
    // something was written to the property; `fetched` is set only when the content itself went
    // out whole.
    bool serveTarget(Window requestor, Atom target, Atom property, bool& fetched) {
        if (target == targets) {
            std::vector<long> list{static_cast<long>(targets), static_cast<long>(timestamp),
                                   static_cast<long>(multiple)};
            for (const auto& entry : *owned) list.push_back(static_cast<long>(entry.first));
            XChangeProperty(d(), requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
            return true;
        }
        if (target == timestamp) {
            // Xlib takes 32-bit property items as longs, whatever the size of a long, so the value
            // must not be passed as a 32-bit integer.
            long stamp = static_cast<long>(ownedSince);
            XChangeProperty(d(), requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&stamp), 1);
            return true;
        }
        const Entry* entry = findOwned(target);
        if (!entry) return false;
        Atom type = target == text ? utf8 : target;
        if (entry->second.size() > maxChunk) {
            long size = static_cast<long>(entry->second.size());
            // Property events are selected before the INCR marker is written, or the requestor's
            // delete, which asks for the first chunk, could be missed. The marker carries the
            // total size, and `fetched` stays false until the last chunk is taken.
            XSelectInput(d(), requestor, PropertyChangeMask);
            XChangeProperty(d(), requestor, property, incr, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&size), 1);
            incrSends.push_back({requestor, property, type, entry->second, 0, true, SteadyClock::now()});
            return true;
        }
        XChangeProperty(d(), requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(entry->second.data()),
                        static_cast<int>(entry->second.size()));
        fetched = true;
        return true;
    }

    void continueIncr(const XPropertyEvent& event) {
        auto it = std::find_if(incrSends.begin(), incrSends.end(), [&](const IncrSend& send) {
            return send.requestor == event.window && send.property == event.atom;
        });
        if (it == incrSends.end()) return;
        // Each delete by the requestor asks for one more chunk. With chunks of 262144 bytes,
        // 600000 bytes go out as 262144, 262144, 75712 and finally 0.
        size_t length = std::min(maxChunk, it->data.size() - it->offset);
        x11::ErrorScope errors(d());
        XChangeProperty(d(), it->requestor, it->property, it->type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(it->data.data() + it->offset),
                        static_cast<int>(length));
        it->offset += length;
        it->lastActivity = SteadyClock::now();
        // The zero-length chunk ends the transfer.
        if (length == 0) {
            XSelectInput(d(), it->requestor, NoEventMask);
            bool wasData = it->isData;
            incrSends.erase(it);
            if (errors.ok() && wasData) noteFetched();
        } else if (!errors.ok()) {
            // An error most likely means the requestor is gone, so the rest is dropped and no
            // fetch is reported.
            incrSends.erase(it);
        }
    }

    void pruneIncrSends() {
        // Runs at the end of processEvents(), so a stalled transfer keeps its copy of the data
        // until the next time events are processed.
        auto now = SteadyClock::now();
        std::erase_if(incrSends, [&](const IncrSend& send) { return now - send.lastActivity > incrIdleLimit; });
    }

    // ---- owning -------------------------------------------------------------

    Time serverTime() {
        // Appending zero bytes leaves the property as it is but still raises a PropertyNotify,
        // which carries the server's current time. If none arrives within a second, CurrentTime
        // stands in.
        XChangeProperty(d(), window, timeProperty, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        if (waitForEvent(PropertyNotify, window, event, SteadyClock::now() + std::chrono::seconds(1), timeProperty))
            return event.xproperty.time;
        return CurrentTime;
    }

    bool takeOwnership(std::vector<Entry> entries) {
        // Events already queued are handled first, so they are judged against the old contents and
        // the old ownership time.
        processEvents();
        Time when = serverTime();
        XSetSelectionOwner(d(), clipboard, window, when);
        // The server silently ignores a claim whose time is older than the last owner change, so
        // only asking back shows whether it worked. On failure `owned` keeps what it had.
        if (XGetSelectionOwner(d(), clipboard) != window) return false;
        fetchedSinceOwnWrite = false;
        owned = std::move(entries);
        ownedSince = when;
        // Count our own change now, so a copy noted after this write starts
        // from the right number.
        XSync(d(), False);
        // Our own notice raises the count but does not drop `owned`, because the owner it names is
        // our window.
        processEvents();
        return true;
    }

    // ---- reading from another owner ----------------------------------------

    bool waitForEvent(int type, Window target, XEvent& out, Deadline deadline, Atom property = 0) {
        struct Match {
            int type;
            Window window;
            Atom property;
        } match{type, target, property};
        auto predicate = [](Display*, XEvent* event, XPointer arg) -> Bool {
            auto* m = reinterpret_cast<Match*>(arg);
            // SelectionNotify has its requestor where other events have their window, so this one
            // comparison serves both types. The predicate runs inside Xlib and must not call back
            // into it.
            if (event->type != m->type || event->xany.window != m->window) return False;
            if (m->type == PropertyNotify && m->property != 0)
                return event->xproperty.atom == m->property && event->xproperty.state == PropertyNewValue;
            return True;
        };
        while (true) {
            // When nothing matches, this call has also flushed the output buffer, so requests made
            // just before are on their way when poll() starts to wait.
            if (XCheckIfEvent(d(), &out, predicate, reinterpret_cast<XPointer>(&match))) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(d()), POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) > 0) XEventsQueued(d(), QueuedAfterReading);
        }
    }

    struct Property {
        Atom type = 0;
        int format = 0;
        std::string bytes;
        unsigned long items = 0;
    };

    std::optional<Property> readProperty(Atom property) {
        Property result;
        unsigned long after = 0;
        unsigned char* raw = nullptr;
        // The length is counted in 4-byte units, hence the division. The read also deletes the
        // property, but the server does that only when the read reached its end; the explicit
        // delete below covers the rest.
        if (XGetWindowProperty(d(), window, property, 0, static_cast<long>(maxTargetBytes / 4), True,
                               AnyPropertyType, &result.type, &result.format, &result.items, &after,
                               &raw) != Success)
            return std::nullopt;
        if (raw) {
            // Xlib hands 32-bit items as longs.
            size_t unit = result.format == 32 ? sizeof(long) : static_cast<size_t>(result.format / 8);
            result.bytes.assign(reinterpret_cast<char*>(raw), result.items * unit);
            XFree(raw);
        }
        if (after > 0) XDeleteProperty(d(), window, property);
        // Type None means that the property does not exist, unlike an existing property with no
        // bytes, which is returned as an empty result.
        if (result.type == None) return std::nullopt;
        return result;
    }

    std::optional<std::string> readIncr(Deadline deadline) {
        std::string data;
        XFlush(d());
        while (true) {
            XEvent event;
            auto chunkDeadline = std::min(deadline + perTargetWait, SteadyClock::now() + perTargetWait);
            if (!waitForEvent(PropertyNotify, window, event, chunkDeadline, transferProperty)) return std::nullopt;
            auto chunk = readProperty(transferProperty);
            if (!chunk) return std::nullopt;
            if (chunk->bytes.empty()) return data;
            if (data.size() + chunk->bytes.size() > maxTargetBytes) return std::nullopt;
            data += chunk->bytes;
            XFlush(d());
        }
    }

    std::optional<Property> convert(Atom target, Deadline deadline) {
        XDeleteProperty(d(), window, transferProperty);
        XConvertSelection(d(), clipboard, target, transferProperty, window, CurrentTime);
        XEvent event;
        if (!waitForEvent(SelectionNotify, window, event, std::min(deadline, SteadyClock::now() + perTargetWait)))
            return std::nullopt;
        // The owner refused this target or there is no owner any more.
        if (event.xselection.property == None) return std::nullopt;
        auto property = readProperty(transferProperty);
        if (!property) return std::nullopt;
        if (property->type == incr) {
            auto data = readIncr(deadline);
            if (!data) return std::nullopt;
            property->bytes = std::move(*data);
            property->format = 8;
            property->type = target;
        }
        return property;
    }

    std::vector<Atom> targetsOfOwner(Deadline deadline) {
        std::vector<Atom> list;
        auto property = convert(targets, deadline);
        if (property && property->format == 32) {
            // Each atom takes up sizeof(long) bytes here, the way readProperty() stored 32-bit
            // items.
            const auto* atoms = reinterpret_cast<const long*>(property->bytes.data());
            for (size_t i = 0; i < property->bytes.size() / sizeof(long) && list.size() < maxTargets; ++i) {
                auto atom = static_cast<Atom>(atoms[i]);
                if (!isMetaTarget(atom) && std::find(list.begin(), list.end(), atom) == list.end())
                    list.push_back(atom);
            }
        }
        return list;
    }

    std::string atomName(Atom atom) {
        char* name = XGetAtomName(d(), atom);
        if (!name) return {};
        std::string result(name);
        XFree(name);
        return result;
    }

    std::vector<PasteboardItem> items() {
        processEvents();
        // We must not ask ourselves: the answer would have to come from our own event handler,
        // which does not run while waitForEvent() blocks.
        if (owned) return ownedItems();
        if (XGetSelectionOwner(d(), clipboard) == None) return {};
        auto deadline = SteadyClock::now() + wholeReadWait;
        PasteboardItem item;
        for (Atom target : targetsOfOwner(deadline)) {
            auto name = atomName(target);
            if (name.empty()) continue;
            // The name is recorded before the data is asked for, so a type may be listed without
            // data: when time ran out, the owner refused, or the format was not bytes.
            item.types.push_back(name);
            // Only byte data can be written back; lists of atoms and numbers
            // name things of the moment.
            if (SteadyClock::now() >= deadline) continue;
            auto property = convert(target, deadline);
            if (property && property->format == 8) item.data[name] = std::move(property->bytes);
        }
        if (item.types.empty()) {
            // An owner that does not list its targets may still give text.
            if (auto plain = string()) {
                item.types.push_back("UTF8_STRING");
                item.data["UTF8_STRING"] = *plain;
            }
        }
        // Handles the events that arrived during the waits and were left in the queue.
        processEvents();
        if (item.types.empty()) return {};
        return {item};
    }

    std::vector<PasteboardItem> ownedItems() {
        // A cleared clipboard has no items, rather than one item without types.
        if (owned->empty()) return {};
        PasteboardItem item;
        for (const auto& [atom, bytes] : *owned) {
            auto name = atomName(atom);
            item.types.push_back(name);
            item.data[name] = bytes;
        }
        return {item};
    }

    std::optional<std::string> string() {
        processEvents();
        if (owned) {
            for (Atom type : {utf8, textPlainUtf8}) {
                if (const Entry* entry = findOwned(type)) return entry->second;
            }
            if (const Entry* entry = findOwned(XA_STRING)) return latin1ToUtf8(entry->second);
            return std::nullopt;
        }
        if (XGetSelectionOwner(d(), clipboard) == None) return std::nullopt;
        auto deadline = SteadyClock::now() + std::chrono::seconds(1);
        // UTF-8 forms come before Latin-1, which may lose characters. An owner that stays silent
        // uses up the second with the first two tries at 500 ms each, so the third hardly waits at
        // all.
        for (Atom type : {utf8, textPlainUtf8, static_cast<Atom>(XA_STRING)}) {
            auto property = convert(type, deadline);
            if (!property || property->format != 8) continue;
            processEvents();
            return type == XA_STRING ? latin1ToUtf8(property->bytes) : property->bytes;
        }
        processEvents();
        return std::nullopt;
    }

    std::vector<Entry> textEntries(const std::string& value) {
        std::vector<Entry> entries{{utf8, value}, {textPlainUtf8, value}};
        // The Latin-1 forms are offered only if the whole text fits. Text with an é gets all four
        // entries, text with a euro sign only the two UTF-8 ones.
        if (auto latin1 = utf8ToLatin1(value)) {
            entries.emplace_back(XA_STRING, *latin1);
            entries.emplace_back(textPlain, *latin1);
        }
        return entries;
    }

    std::vector<Entry> merge(const std::vector<PasteboardItem>& items) {
        // The selection holds one item: the first item's data wins a type.
        std::vector<Entry> entries;
        auto add = [&](const std::string& name, const std::string& bytes) {
            Atom atom = XInternAtom(d(), name.c_str(), False);
            if (isMetaTarget(atom)) return;
            for (const auto& entry : entries)
                if (entry.first == atom) return;
            entries.emplace_back(atom, bytes);
        };
        for (const auto& item : items) {
            // Listed types go first, in the item's order, then data whose type was not listed. The
            // second pass meets the listed ones again, and `add` skips them as duplicates.
            for (const auto& type : item.types)
                if (auto it = item.data.find(type); it != item.data.end()) add(type, it->second);
            for (const auto& [type, bytes] : item.data) add(type, bytes);
        }
        return entries;
    }
};

// Returns null without a connection or without XFixes, which the change count depends on. Until
// Impl takes the display over, each early return has to close it itself.
std::unique_ptr<X11Pasteboard> X11Pasteboard::open(Scheduler& scheduler, const char* displayName) {
    Display* display = x11::openConnection(displayName);
    if (!display) return nullptr;
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase)) {
        x11::closeConnection(display);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>(display, scheduler, eventBase);
    impl->setUp();
    return std::unique_ptr<X11Pasteboard>(new X11Pasteboard(std::move(impl)));
}

X11Pasteboard::X11Pasteboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Pasteboard::~X11Pasteboard() = default;

// Not a plain getter despite the const: events that have arrived are handled here, which can
// answer requests, drop `owned` and finish waits.
int64_t X11Pasteboard::changeCount() const {
    // Read what already arrived; no round trip.
    while (XEventsQueued(impl_->d(), QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(impl_->d(), &event);
        impl_->handleEvent(event);
    }
    return impl_->changeCount;
}

std::vector<PasteboardItem> X11Pasteboard::items() { return impl_->items(); }
std::optional<std::string> X11Pasteboard::string() { return impl_->string(); }
// Clearing takes the selection with an empty list, so it counts as a change and other clients find
// no data.
void X11Pasteboard::clearContents() { impl_->takeOwnership({}); }

bool X11Pasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    auto entries = impl_->merge(items);
    // Items were given but none had data that can be written. The selection is still taken, and so
    // emptied, but the caller gets false. An empty `items` list is a plain clear and succeeds.
    bool nothingToWrite = entries.empty() && !items.empty();
    return impl_->takeOwnership(std::move(entries)) && !nothingToWrite;
}

bool X11Pasteboard::setString(const std::string& text) { return impl_->takeOwnership(impl_->textEntries(text)); }

// `done` gets true once the count has passed `countBefore`, or false on timeout. It is not called
// from within this method, even when the change has already happened.
void X11Pasteboard::waitForChange(int64_t countBefore, Seconds timeout, std::function<void(bool)> done) {
    if (changeCount() > countBefore) {
        impl_->scheduler.postMain([done = std::move(done)] { done(true); });
        return;
    }
    auto id = impl_->nextWaiterId++;
    Impl* impl = impl_.get();
    auto timer = impl->scheduler.postMainAfter(timeout, [impl, id] {
        auto& list = impl->changeWaiters;
        // Looked up by id, since entries move within the vector and the wait may already be over.
        // It is erased before `done` runs, so the callback may start another wait.
        auto it = std::find_if(list.begin(), list.end(), [id](const Impl::Waiter& w) { return w.id == id; });
        if (it == list.end()) return;
        auto doneLater = std::move(it->done);
        list.erase(it);
        doneLater(false);
    });
    impl->changeWaiters.push_back({id, countBefore, std::move(done), timer});
}

void X11Pasteboard::waitForFetch(Seconds timeout, std::function<void(bool)> done) {
    Impl* impl = impl_.get();
    // The flag is reset by each write, so only a fetch of the present contents ends the wait at
    // once. If the selection was lost, an earlier fetch no longer counts.
    if (impl->owned && impl->fetchedSinceOwnWrite) {
        impl->scheduler.postMain([done = std::move(done)] { done(true); });
        return;
    }
    auto id = impl->nextWaiterId++;
    auto timer = impl->scheduler.postMainAfter(timeout, [impl, id] {
        auto& list = impl->fetchWaiters;
        auto it = std::find_if(list.begin(), list.end(), [id](const Impl::Waiter& w) { return w.id == id; });
        if (it == list.end()) return;
        auto doneLater = std::move(it->done);
        list.erase(it);
        doneLater(false);
    });
    impl->fetchWaiters.push_back({id, 0, std::move(done), timer});
}

// The same four names that setString() offers, with the UTF-8 forms first.
std::vector<std::string> X11Pasteboard::plainTextTypes() const {
    return {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/plain"};
}

void X11Pasteboard::processEvents() { impl_->processEvents(); }
bool X11Pasteboard::ownsSelection() const { return impl_->owned.has_value(); }

} // namespace vextil
