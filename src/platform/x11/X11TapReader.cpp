#include "platform/x11/X11TapReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>

#include "platform/x11/X11ErrorTrap.h"
#include "platform/x11/X11EventPoster.h"
#include "platform/x11/X11KeyMap.h"

namespace vextil {
namespace {

using SteadyClock = std::chrono::steady_clock;
// A hold that nobody ends must not leave the keyboard dead.
constexpr auto maxHold = std::chrono::seconds(5);

double now() {
    return std::chrono::duration<double>(SteadyClock::now().time_since_epoch()).count();
}

unsigned xModifiers(uint64_t flags) {
    unsigned mods = 0;
    if (flags & EventFlags::Shift) mods |= ShiftMask;
    if (flags & EventFlags::Control) mods |= ControlMask;
    if (flags & EventFlags::Option) mods |= Mod1Mask;
    if (flags & EventFlags::Command) mods |= Mod4Mask;
    return mods;
}

// The chord with Caps Lock and Num Lock on and off.
constexpr unsigned lockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

void setMaskBits(unsigned char* mask, std::initializer_list<int> events) {
    for (int e : events) XISetMask(mask, e);
}

} // namespace

struct X11TapReader::Verdict {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<TapVerdict> value;
};

std::shared_ptr<X11TapReader> X11TapReader::open(const std::string& displayName,
                                                 std::shared_ptr<X11PostedKeys> posted,
                                                 std::chrono::milliseconds verdictTimeout) {
    auto display = X11Display::open(displayName);
    if (!display || display->missingKeyboardExtension()) return nullptr;
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::shared_ptr<X11TapReader>(
        new X11TapReader(std::move(*display), std::move(posted), verdictTimeout, fd));
}

X11TapReader::X11TapReader(X11Display display, std::shared_ptr<X11PostedKeys> posted,
                           std::chrono::milliseconds verdictTimeout, int wakeFd)
    : display_(std::move(display)), posted_(std::move(posted)), verdictTimeout_(verdictTimeout),
      wakeFd_(wakeFd), keymap_(display_.get()) {
    xiOpcode_ = display_.xiOpcode();
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    XkbQueryExtension(display_, &opcode, &xkbEventBase_, &error, &major, &minor);
    queryDevices();
    readInitialState();

    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    setMaskBits(mask, {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease,
                       XI_HierarchyChanged});
    XIEventMask em{XIAllDevices, static_cast<int>(sizeof(mask)), mask};
    XISelectEvents(display_, display_.root(), &em, 1);
    XkbSelectEvents(display_, XkbUseCoreKbd, XkbStateNotifyMask | XkbMapNotifyMask | XkbNewKeyboardNotifyMask,
                    XkbStateNotifyMask | XkbMapNotifyMask | XkbNewKeyboardNotifyMask);
    XSync(display_, False);
}

X11TapReader::~X11TapReader() { close(wakeFd_); }

void X11TapReader::queryDevices() {
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display_, XIAllDevices, &count);
    masters_.clear();
    slaveKeyboards_.clear();
    for (int i = 0; i < count; ++i) {
        const auto& d = info[i];
        if (d.use == XIMasterKeyboard || d.use == XIMasterPointer) masters_.insert(d.deviceid);
        if (d.use == XIMasterKeyboard && d.attachment > 0 && std::strstr(d.name, "Virtual core") == d.name)
            masterKeyboard_ = d.deviceid;
        if (d.use == XISlaveKeyboard || d.use == XIFloatingSlave) {
            if (std::strstr(d.name, "XTEST")) {
                if (d.use == XISlaveKeyboard && d.attachment == masterKeyboard_) xtestKeyboard_ = d.deviceid;
                continue;
            }
            if (d.use == XISlaveKeyboard) slaveKeyboards_.push_back(d.deviceid);
        }
    }
    if (info) XIFreeDeviceInfo(info);
}

void X11TapReader::readInitialState() {
    XkbStateRec st{};
    XkbGetState(display_, XkbUseCoreKbd, &st);
    group_ = st.group;
    lockedMods_ = st.locked_mods;
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    for (unsigned kc = 8; kc < 256; ++kc) {
        uint64_t flag = X11KeyMap::modifierFlag(kc);
        if (flag && flag != EventFlags::CapsLock && (keys[kc / 8] & (1 << (kc % 8))))
            pressedModifiers_[kc] = flag;
    }
    publishFlags();
}

void X11TapReader::publishFlags() {
    uint64_t f = 0;
    for (auto& [kc, flag] : pressedModifiers_) f |= flag;
    if (lockedMods_ & LockMask) f |= EventFlags::CapsLock;
    flags_ = f;
}

void X11TapReader::wake() {
    uint64_t one = 1;
    ssize_t n = write(wakeFd_, &one, sizeof one);
    (void)n;
}

void X11TapReader::stop() {
    stop_ = true;
    wake();
}

void X11TapReader::setHubHold(bool hold) {
    hubHolds_ = hold;
    requestHold(hold, hold ? ++holdSerial_ : holdSerial_.load());
}

void X11TapReader::requestChords(std::vector<KeyChord> chords) {
    {
        std::lock_guard lock(requestMutex_);
        chordRequest_ = std::move(chords);
    }
    wake();
}

void X11TapReader::requestHold(bool hold, uint64_t serial) {
    {
        std::lock_guard lock(requestMutex_);
        holdRequest_ = std::make_pair(hold, serial);
    }
    wake();
}

std::vector<KeyChord> X11TapReader::refused() const {
    std::lock_guard lock(requestMutex_);
    return refused_;
}

void X11TapReader::run(Outlet outlet) {
    outlet_ = std::move(outlet);
    while (!stop_) {
        applyRequests();
        confirmHoldWhenDue();
        while (!stop_ && XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            handleEvent(event);
            if (eventsBeforeHoldChange_ > 0 && --eventsBeforeHoldChange_ == 0 && sortingUngrab_) {
                // Every key from before the ungrab is read, with its core
                // copy if it had one: those without came through the grab.
                sortingUngrab_ = false;
                flushPendingSlaveKeys(true);
            }
            confirmHoldWhenDue();
        }
        // A hold given up before its grab: the core copies come as usual.
        if (!awaitingGrab()) flushPendingSlaveKeys(false);
        flushPendingRaw();
        if (!heldDevices_.empty() && SteadyClock::now() - holdStarted_ > maxHold) applyHold(false);
        pollfd fds[2] = {{display_.fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        poll(fds, 2, heldDevices_.empty() ? 1000 : 100);
        if (fds[1].revents & POLLIN) {
            uint64_t value;
            ssize_t n = read(wakeFd_, &value, sizeof value);
            (void)n;
        }
    }
    releaseChords();
    // The poster may be gone already when the program ends.
    outlet_.poster = nullptr;
    applyHold(false);
    XSync(display_, False);
}

void X11TapReader::applyRequests() {
    std::optional<std::vector<KeyChord>> chords;
    std::optional<std::pair<bool, uint64_t>> hold;
    {
        std::lock_guard lock(requestMutex_);
        chords.swap(chordRequest_);
        hold.swap(holdRequest_);
    }
    if (hold) holdChange_ = hold;
    if (holdChange_) {
        // Held keys handed to the main thread and not yet sent on would come
        // after the keys typed once the grab is gone (a press behind its own
        // release leaves the key down): the grab stays until they are out.
        bool lift = !holdChange_->first;
        bool keysOut = heldInFlight_ == 0 || heldDevices_.empty() || SteadyClock::now() - holdStarted_ > maxHold;
        if (!lift || keysOut) {
            applyHold(holdChange_->first);
            if (holdChange_->first) holdToConfirm_ = holdChange_->second;
            holdChange_.reset();
        }
    }
    if (chords) applyChords(*chords);
}

void X11TapReader::confirmHoldWhenDue() {
    // Every key from before the grab goes to the main thread first, so the
    // hub knows which ones reached the application before it types.
    if (!holdToConfirm_ || eventsBeforeHoldChange_ > 0 || !outlet_.scheduler) return;
    flushPendingRaw();
    // Keys from before the grab whose core copy did not come before it: the
    // grab caught them.
    flushPendingSlaveKeys(true);
    uint64_t serial = *holdToConfirm_;
    holdToConfirm_.reset();
    confirmedHold_ = serial;
    bool held = !heldDevices_.empty();
    std::weak_ptr<X11TapReader> weak = weak_from_this();
    outlet_.scheduler->postMain([weak, serial, held] {
        auto self = weak.lock();
        // A hold given up or asked for again since is not this one.
        if (!self || !self->hubHolds_ || serial != self->holdSerial_) return;
        if (self->outlet_.holdInEffect) self->outlet_.holdInEffect(held);
    });
}

void X11TapReader::releaseChords() {
    for (auto& g : grabbed_) {
        XIGrabModifiers mods[4];
        for (int i = 0; i < 4; ++i) mods[i] = {static_cast<int>(g.mods | lockVariants[i]), 0};
        XIUngrabKeycode(display_, masterKeyboard_, static_cast<int>(g.keycode), display_.root(), 4, mods);
    }
    grabbed_.clear();
    grabbedKeycodes_.clear();
}

bool X11TapReader::takenByAnotherClient(unsigned keycode, unsigned mods) {
    // XInput 2 passive grabs do not collide with core ones, so ask with a core
    // grab first: it fails with BadAccess where another client holds the chord.
    bool taken = false;
    for (unsigned variant : lockVariants) {
        x11::ErrorScope scope(display_);
        XGrabKey(display_, static_cast<int>(keycode), mods | variant, display_.root(), False, GrabModeAsync,
                 GrabModeAsync);
        bool ok = scope.ok();
        if (ok) XUngrabKey(display_, static_cast<int>(keycode), mods | variant, display_.root());
        taken = taken || !ok;
    }
    return taken;
}

void X11TapReader::applyChords(const std::vector<KeyChord>& chords) {
    releaseChords();
    std::vector<KeyChord> refused;
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    setMaskBits(mask, {XI_KeyPress});
    XIEventMask em{masterKeyboard_, static_cast<int>(sizeof(mask)), mask};
    for (const auto& chord : chords) {
        auto kc = X11KeyMap::xKeycode(chord.keyCode);
        if (!kc) continue;
        unsigned base = xModifiers(chord.modifiers);
        XIGrabModifiers mods[4];
        for (int i = 0; i < 4; ++i) mods[i] = {static_cast<int>(base | lockVariants[i]), 0};
        if (takenByAnotherClient(*kc, base)) {
            refused.push_back(chord);
            std::fprintf(stderr, "vextil: key %lld with modifiers 0x%llx is taken by another program; "
                                 "it is observed only\n",
                         static_cast<long long>(chord.keyCode), static_cast<unsigned long long>(chord.modifiers));
            continue;
        }
        int failed = XIGrabKeycode(display_, masterKeyboard_, static_cast<int>(*kc), display_.root(),
                                   XIGrabModeSync, XIGrabModeAsync, False, &em, 4, mods);
        if (failed != 0) {
            // Someone else owns the chord: leave it to them, observe only.
            XIGrabModifiers undo[4];
            for (int i = 0; i < 4; ++i) undo[i] = {static_cast<int>(base | lockVariants[i]), 0};
            XIUngrabKeycode(display_, masterKeyboard_, static_cast<int>(*kc), display_.root(), 4, undo);
            refused.push_back(chord);
            std::fprintf(stderr, "vextil: key %lld with modifiers 0x%llx is taken by another program; "
                                 "it is observed only\n",
                         static_cast<long long>(chord.keyCode), static_cast<unsigned long long>(chord.modifiers));
            continue;
        }
        grabbed_.push_back({chord, *kc, base});
        grabbedKeycodes_.insert(*kc);
    }
    XFlush(display_);
    std::lock_guard lock(requestMutex_);
    refused_ = std::move(refused);
}

void X11TapReader::applyHold(bool hold) {
    bool wasHolding = !heldDevices_.empty();
    if (hold == wasHolding) return;
    std::set<int> previouslyHeld = heldDevices_;
    if (hold) {
        // A grabbed device's raw events reach the grabbing client only through
        // the grab's own mask.
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
        setMaskBits(mask, {XI_RawKeyPress, XI_RawKeyRelease});
        for (int id : slaveKeyboards_) {
            XIEventMask em{id, static_cast<int>(sizeof(mask)), mask};
            Status s = XIGrabDevice(display_, id, display_.root(), CurrentTime, None, XIGrabModeAsync,
                                    XIGrabModeAsync, False, &em);
            if (s == GrabSuccess) heldDevices_.insert(id);
        }
        holdStarted_ = SteadyClock::now();
    } else {
        // The held keys posted again must reach the server before the keys
        // typed after the ungrab.
        if (outlet_.poster) outlet_.poster->sync();
        for (int id : heldDevices_) XIUngrabDevice(display_, id, CurrentTime);
        XSync(display_, False);
        heldDevices_.clear();
    }
    // Events already queued were generated before the change took effect,
    // or, after an ungrab, some of them before and some after it.
    heldBefore_ = std::move(previouslyHeld);
    eventsBeforeHoldChange_ = XQLength(display_);
    sortingUngrab_ = !hold && eventsBeforeHoldChange_ > 0;
}

bool X11TapReader::isHeldNow(int deviceId) {
    // Only a grabbed keyboard's keys are held; our XTest keyboard never is.
    const auto& held = eventsBeforeHoldChange_ > 0 ? heldBefore_ : heldDevices_;
    return held.count(deviceId) != 0;
}

void X11TapReader::handleEvent(XEvent& event) {
    if (event.type == xkbEventBase_) {
        handleXkb(event);
        return;
    }
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        return;
    }
    if (event.type != GenericEvent || event.xcookie.extension != xiOpcode_) return;
    if (!XGetEventData(display_, &event.xcookie)) return;
    int evtype = event.xcookie.evtype;
    if (evtype == XI_KeyPress) {
        auto* dev = static_cast<XIDeviceEvent*>(event.xcookie.data);
        if (dev->deviceid == masterKeyboard_) handleGrabbedPress(dev);
    } else if (evtype == XI_HierarchyChanged) {
        flushPendingRaw();
        flushPendingSlaveKeys(false);
        queryDevices();
    } else {
        handleRaw(evtype, event.xcookie.data);
    }
    XFreeEventData(display_, &event.xcookie);
}

void X11TapReader::handleXkb(XEvent& event) {
    auto* xkb = reinterpret_cast<XkbEvent*>(&event);
    if (xkb->any.xkb_type == XkbStateNotify) {
        group_ = xkb->state.group;
        lockedMods_ = xkb->state.locked_mods;
        publishFlags();
    } else if (xkb->any.xkb_type == XkbMapNotify || xkb->any.xkb_type == XkbNewKeyboardNotify) {
        keymap_.reload();
        if (outlet_.keymapChanged && outlet_.scheduler) outlet_.scheduler->postMain(outlet_.keymapChanged);
    }
}

void X11TapReader::handleRaw(int evtype, const void* data) {
    const auto* raw = static_cast<const XIRawEvent*>(data);
    bool down = evtype == XI_RawKeyPress || evtype == XI_RawButtonPress;
    if (evtype == XI_RawButtonPress || evtype == XI_RawButtonRelease) {
        if (masters_.count(raw->deviceid)) return;
        flushPendingRaw();
        deliverMouse(static_cast<unsigned>(raw->detail), down);
        return;
    }
    unsigned kc = static_cast<unsigned>(raw->detail);
    if (masters_.count(raw->deviceid)) {
        matchCoreCopy(kc, down, raw->sourceid);
        return;
    }
    bool held = isHeldNow(raw->deviceid);
    flushPendingRaw();
    if (raw->sourceid == xtestKeyboard_) {
        deliverKey(kc, down, raw->sourceid, false);
        return;
    }
    if (down && grabbedKeycodes_.count(kc)) {
        flushPendingSlaveKeys(false);
        // A grab event may follow: it, not this, decides what happens.
        pendingRaw_ = PendingRaw{kc, raw->sourceid, held};
        XSync(display_, False);
        return;
    }
    if (!awaitingGrab() && !sortingUngrab_) {
        flushPendingSlaveKeys(false);
        deliverKey(kc, down, raw->sourceid, held);
        return;
    }
    // Until a grab asked for is in effect, and for the keys read with an
    // ungrab: each key comes once from its keyboard and once more through the
    // core keyboard when it goes on to the application; a grabbed keyboard's,
    // and one caught by the grab as it began, has no second copy. Whether
    // the copy comes is the only sure sign: the server can let a key's first
    // copy out before a grab and process its way on after it, and the keys
    // read with an ungrab include some typed right after it.
    if (pendingSlaveKeys_.size() >= maxPendingSlaveKeys) {
        auto p = pendingSlaveKeys_.front();
        pendingSlaveKeys_.pop_front();
        deliverKey(p.keycode, p.down, p.sourceId, true);
    }
    pendingSlaveKeys_.push_back({kc, down, raw->sourceid});
}

bool X11TapReader::awaitingGrab() const { return hubHolds_ && confirmedHold_ != holdSerial_; }

void X11TapReader::matchCoreCopy(unsigned keycode, bool down, int sourceId) {
    auto match = std::find_if(pendingSlaveKeys_.begin(), pendingSlaveKeys_.end(), [&](const PendingSlaveKey& p) {
        return p.keycode == keycode && p.down == down && p.sourceId == sourceId;
    });
    if (match == pendingSlaveKeys_.end()) return;
    // The copies come in order: the keys before it never got one.
    while (pendingSlaveKeys_.begin() != match) {
        auto p = pendingSlaveKeys_.front();
        pendingSlaveKeys_.pop_front();
        deliverKey(p.keycode, p.down, p.sourceId, true);
    }
    pendingSlaveKeys_.pop_front();
    deliverKey(keycode, down, sourceId, false);
}

void X11TapReader::flushPendingSlaveKeys(bool held) {
    while (!pendingSlaveKeys_.empty()) {
        auto p = pendingSlaveKeys_.front();
        pendingSlaveKeys_.pop_front();
        deliverKey(p.keycode, p.down, p.sourceId, held);
    }
}

void X11TapReader::flushPendingRaw() {
    if (!pendingRaw_) return;
    auto p = *pendingRaw_;
    pendingRaw_.reset();
    deliverKey(p.keycode, true, p.sourceId, p.held);
}

void X11TapReader::deliverKey(unsigned keycode, bool down, int sourceId, bool held) {
    if (!down && !held && sourceId != xtestKeyboard_) releaseSentAgain(keycode);
    std::optional<X11PostedKeys::Kind> ours;
    if (sourceId == xtestKeyboard_) ours = posted_->take(keycode, down);
    uint64_t flag = X11KeyMap::modifierFlag(keycode);
    if (flag && flag != EventFlags::CapsLock) {
        if (down) pressedModifiers_[keycode] = flag;
        else pressedModifiers_.erase(keycode);
        publishFlags();
    }
    if (ours == X11PostedKeys::Kind::Own) return;  // never routed again
    auto vk = X11KeyMap::virtualKeyCode(keycode);
    if (!vk) return;
    KeyEvent ev;
    ev.keyCode = *vk;
    ev.flags = flags_;
    ev.timestamp = now();
    ev.origin = ours ? EventOrigin::Replayed : EventOrigin::User;
    // Only a held keyboard's keys (and grabbed chords) wait for the verdict.
    ev.reachedApplication = !held;
    if (flag) {
        if (flag == EventFlags::CapsLock) {
            if (!down) return;
            ev.flags ^= EventFlags::CapsLock;  // the lock toggles with this press
        }
        ev.type = EventType::FlagsChanged;
    } else {
        ev.type = down ? EventType::KeyDown : EventType::KeyUp;
        unsigned mods = lockedMods_;
        for (auto& [kc, f] : pressedModifiers_) mods |= xModifiers(f);
        ev.characters = keymap_.characters(keycode, mods, group_);
    }
    post(std::move(ev), held);
}

void X11TapReader::deliverMouse(unsigned button, bool down) {
    KeyEvent ev;
    ev.timestamp = now();
    ev.flags = flags_;
    if (button == 1) ev.type = down ? EventType::LeftMouseDown : EventType::LeftMouseUp;
    else if (button == 3 && down) ev.type = EventType::RightMouseDown;
    else if (down && (button == 2 || button > 7)) ev.type = EventType::OtherMouseDown;
    else return;  // wheel steps, right and other button ups
    ev.reachedApplication = true;
    post(std::move(ev), false);
}

void X11TapReader::post(KeyEvent event, bool held) {
    if (!outlet_.scheduler) return;
    // Held keys still on their way through the main thread go first: a later
    // one follows them there, in order.
    if (held && (!enabled_ || !hubHolds_) && heldInFlight_ == 0) {
        // Through a grab that is about to end: sent on now, before any key
        // typed after the ungrab, and to the hub as a key the application has.
        if (outlet_.poster) outlet_.poster->reinject(event);
        held = false;
        event.reachedApplication = true;
    }
    if (!held && !enabled_) return;
    if (held) ++heldInFlight_;
    std::weak_ptr<X11TapReader> weak = weak_from_this();
    outlet_.scheduler->postMain([weak, event, held]() mutable {
        auto self = weak.lock();
        if (!self) return;
        TapVerdict verdict = TapVerdict::Pass;
        if (self->enabled_ && self->outlet_.handler) verdict = self->outlet_.handler(event);
        if (!held) return;
        if (verdict == TapVerdict::Pass && self->outlet_.poster) self->outlet_.poster->reinject(event);
        // The ungrab may be waiting for this one.
        if (--self->heldInFlight_ == 0) self->wake();
    });
}

void X11TapReader::releaseSentAgain(unsigned keycode) {
    // A press that came through the grab went on through our XTest keyboard;
    // released after the ungrab, the key comes up on the user's keyboard only
    // and stays down on ours, where the server repeats it.
    if (!outlet_.poster) return;
    if (heldInFlight_ == 0) {
        outlet_.poster->releaseSentAgain(keycode);
        return;
    }
    // Its press may be among the held keys still on their way: after them.
    std::weak_ptr<X11TapReader> weak = weak_from_this();
    outlet_.scheduler->postMain([weak, keycode] {
        auto self = weak.lock();
        if (self && self->outlet_.poster) self->outlet_.poster->releaseSentAgain(keycode);
    });
}

std::optional<TapVerdict> X11TapReader::askAndWait(const KeyEvent& event) {
    auto slot = std::make_shared<Verdict>();
    std::weak_ptr<X11TapReader> weak = weak_from_this();
    outlet_.scheduler->postMain([weak, slot, ev = event]() mutable {
        auto self = weak.lock();
        TapVerdict v = TapVerdict::Pass;
        if (self && self->enabled_ && self->outlet_.handler) v = self->outlet_.handler(ev);
        std::lock_guard lock(slot->mutex);
        slot->value = v;
        slot->ready.notify_one();
    });
    std::unique_lock lock(slot->mutex);
    slot->ready.wait_for(lock, verdictTimeout_, [&] { return slot->value.has_value(); });
    return slot->value;
}

void X11TapReader::handleGrabbedPress(const void* data) {
    const auto* dev = static_cast<const XIDeviceEvent*>(data);
    unsigned kc = static_cast<unsigned>(dev->detail);
    bool matchedRaw = pendingRaw_ && pendingRaw_->keycode == kc;
    if (matchedRaw) pendingRaw_.reset();
    else flushPendingRaw();
    auto vk = X11KeyMap::virtualKeyCode(kc);
    if (!matchedRaw || !enabled_ || !outlet_.scheduler || dev->sourceid == xtestKeyboard_ || !vk) {
        XIAllowEvents(display_, masterKeyboard_, XIReplayDevice, dev->time);
        XFlush(display_);
        return;
    }
    KeyEvent ev;
    ev.type = EventType::KeyDown;
    ev.keyCode = *vk;
    ev.flags = flags_;
    ev.timestamp = now();
    unsigned mods = lockedMods_;
    for (auto& [k, f] : pressedModifiers_) mods |= xModifiers(f);
    ev.characters = keymap_.characters(kc, mods, group_);
    auto verdict = askAndWait(ev);
    if (verdict == TapVerdict::Delete) {
        XIAllowEvents(display_, masterKeyboard_, XIAsyncDevice, dev->time);
        // End the grab now, or every key until this one is released would
        // come to us, our own typing included.
        XIUngrabDevice(display_, masterKeyboard_, dev->time);
    } else {
        XIAllowEvents(display_, masterKeyboard_, XIReplayDevice, dev->time);
    }
    XFlush(display_);
    if (!verdict) {
        enabled_ = false;
        KeyEvent notice;
        notice.type = EventType::TapDisabledByTimeout;
        notice.timestamp = now();
        std::weak_ptr<X11TapReader> weak = weak_from_this();
        outlet_.scheduler->postMain([weak, notice]() mutable {
            auto self = weak.lock();
            if (self && self->outlet_.handler) self->outlet_.handler(notice);
        });
    }
}

} // namespace vextil
