#include "platform/x11/X11TapReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/x11/X11ErrorTrap.h"
#include "platform/x11/X11EventPoster.h"
#include "platform/x11/X11KeyMap.h"

namespace vextil {
namespace {

using SteadyClock = std::chrono::steady_clock;
// A hold that nobody ends must not leave the keyboard dead.
constexpr auto maxHold = std::chrono::seconds(5);
constexpr int64_t capsLockKeyCode = 57;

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
    // The one the poster posts on.
    if (int core = display_.coreKeyboardId(); core >= 0) masterKeyboard_ = core;
    for (int i = 0; i < count; ++i) {
        const auto& d = info[i];
        if (d.use == XIMasterKeyboard || d.use == XIMasterPointer) masters_.insert(d.deviceid);
        if (d.use == XISlaveKeyboard || d.use == XIFloatingSlave) {
            if (std::strstr(d.name, "XTEST")) continue;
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
    readModifierKeys();
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    for (unsigned kc = 8; kc < 256; ++kc) {
        uint64_t flag = modifierFlag(kc);
        if (flag && flag != EventFlags::CapsLock && (keys[kc / 8] & (1 << (kc % 8))))
            pressedModifiers_[kc] = flag;
    }
    publishFlags();
}

void X11TapReader::readModifierKeys() {
    // The right Alt of many layouts (and of any with lv3:ralt_switch) is
    // AltGr: it picks the third level of the keys typed with it.
    levelShiftKeys_.clear();
    for (unsigned kc = 8; kc < 256; ++kc) {
        if (X11KeyMap::modifierFlag(kc) == 0) continue;
        for (int group = 0; group < std::max(1, keymap_.groupCount()); ++group) {
            KeySym sym = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(kc), group, 0);
            if (sym == XK_ISO_Level3_Shift || sym == XK_Mode_switch || sym == XK_ISO_Level5_Shift)
                levelShiftKeys_.insert(kc);
        }
    }
    levelShiftMods_ = XkbKeysymToModifiers(display_, XK_ISO_Level3_Shift) |
                      XkbKeysymToModifiers(display_, XK_Mode_switch);
}

uint64_t X11TapReader::modifierFlag(unsigned keycode) const {
    if (levelShiftKeys_.count(keycode)) return 0;
    return X11KeyMap::modifierFlag(keycode);
}

unsigned X11TapReader::xState() const {
    unsigned mods = lockedMods_;
    for (auto& [kc, f] : pressedModifiers_) mods |= xModifiers(f);
    if (!levelShiftsDown_.empty()) mods |= levelShiftMods_;
    return mods;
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
        // Nothing more will come, and the socket would wake the loop at once.
        if (x11::connectionLost(display_)) break;
        applyRequests();
        confirmHoldWhenDue();
        while (!stop_ && (!inputs_.empty() || XPending(display_))) {
            Input input;
            if (inputs_.empty()) {
                input = readInput();
            } else {
                input = inputs_.front();
                inputs_.pop_front();
            }
            handleInput(input);
            if (eventsBeforeHoldChange_ > 0) --eventsBeforeHoldChange_;
            confirmHoldWhenDue();
        }
        flushPendingRaw();
        if (!heldDevices_.empty() && SteadyClock::now() - holdStarted_ > maxHold) applyHold(false);
        // An ungrab that waits for keys this thread has just handled on its
        // own goes on at once; one that waits for the main thread is woken.
        if (holdChange_ && !holdChange_->first && heldInFlight_ == 0) continue;
        pollfd fds[2] = {{display_.fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        poll(fds, 2, heldDevices_.empty() ? 1000 : 100);
        if (fds[1].revents & POLLIN) {
            uint64_t value;
            ssize_t n = read(wakeFd_, &value, sizeof value);
            (void)n;
        }
    }
    endFreeze(true);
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
    // A frozen modifier's press goes on first: it came before them.
    if ((holdChange_ && holdChange_->first) || chords) endFreeze(true);
    if (holdChange_) {
        // Held keys handed to the main thread and not yet sent on would come
        // after the keys typed once the grab is gone (a press behind its own
        // release leaves the key down): the grab stays until they are out.
        bool lift = !holdChange_->first;
        bool overdue = SteadyClock::now() - holdStarted_ > maxHold;
        bool keysOut = heldInFlight_ == 0 || heldDevices_.empty() || overdue;
        // Keys the grab took that this thread has not read yet would be sent
        // on after the ones typed once the grab is gone, which go straight to
        // the application (a letter moved behind the next ones): they are
        // read and sent on first.
        // The held keys sent on reach the server first, so that nothing
        // but the ungrab itself comes between the last look and the ungrab:
        // a key the grab takes meanwhile is read after the ungrab, and the
        // user's next one, let through, overtakes it.
        bool posterSynced = false;
        if (lift && keysOut && !heldDevices_.empty() && !overdue) {
            if (outlet_.poster) outlet_.poster->sync();
            posterSynced = true;
            if (hasUnreadInput()) keysOut = false;
        }
        if (!lift || keysOut) {
            applyHold(holdChange_->first, posterSynced);
            if (holdChange_->first) holdToConfirm_ = holdChange_->second;
            holdChange_.reset();
        }
    }
    if (chords) applyChords(*chords);
}

bool X11TapReader::hasUnreadInput() {
    XSync(display_, False);
    return XQLength(display_) > 0 || !inputs_.empty() || pendingRaw_.has_value();
}

void X11TapReader::confirmHoldWhenDue() {
    // Every key from before the grab goes to the main thread first, so the
    // hub knows which ones reached the application before it types.
    if (!holdToConfirm_ || eventsBeforeHoldChange_ > 0 || !outlet_.scheduler) return;
    flushPendingRaw();
    uint64_t serial = *holdToConfirm_;
    holdToConfirm_.reset();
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
    loneModifierKeycodes_.clear();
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
    chords_ = chords;
    std::vector<KeyChord> refused;
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    setMaskBits(mask, {XI_KeyPress});
    XIEventMask em{masterKeyboard_, static_cast<int>(sizeof(mask)), mask};
    for (const auto& chord : chords) {
        auto kc = X11KeyMap::xKeycode(chord.keyCode);
        if (!kc) continue;
        bool alone = X11KeyMap::modifierFlag(*kc) != 0 && chord.modifiers == 0;
        // AltGr is no Option: alone it is no hotkey.
        if (alone && modifierFlag(*kc) == 0) continue;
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
        if (alone) loneModifierKeycodes_.insert(*kc);
    }
    XFlush(display_);
    std::lock_guard lock(requestMutex_);
    refused_ = std::move(refused);
}

void X11TapReader::applyHold(bool hold, bool posterSynced) {
    bool wasHolding = !heldDevices_.empty();
    if (hold == wasHolding) return;
    if (hold) {
        // A grabbed device's raw events reach the grabbing client only through
        // the grab's own mask.
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
        setMaskBits(mask, {XI_RawKeyPress, XI_RawKeyRelease});
        for (int id : slaveKeyboards_) {
            XIEventMask em{id, static_cast<int>(sizeof(mask)), mask};
            Status s = XIGrabDevice(display_, id, display_.root(), CurrentTime, None, XIGrabModeAsync,
                                    XIGrabModeAsync, False, &em);
            if (s != GrabSuccess) continue;
            heldDevices_.insert(id);
            holdEdges_.push_back({NextRequest(display_.get()) - 1, heldDevices_});
        }
        holdStarted_ = SteadyClock::now();
    } else {
        // The held keys posted again must reach the server before the keys
        // typed after the ungrab.
        if (outlet_.poster && !posterSynced) outlet_.poster->sync();
        for (int id : std::set<int>(heldDevices_)) {
            XIUngrabDevice(display_, id, CurrentTime);
            heldDevices_.erase(id);
            holdEdges_.push_back({NextRequest(display_.get()) - 1, heldDevices_});
        }
        XSync(display_, False);
    }
    // Edges no unread event can be from any more (every event before the
    // change is read by now).
    while (holdEdges_.size() > 1 && XQLength(display_) == 0 && inputs_.empty()) holdEdges_.pop_front();
    // Every event from before the change is read by now (the last request
    // had its reply), some from after it perhaps too.
    eventsBeforeHoldChange_ = XQLength(display_) + static_cast<int>(inputs_.size());
}

bool X11TapReader::isOwnKey(const Input& raw) const {
    // Posted on the core keyboard itself: no device's event behind it.
    return raw.deviceid == masterKeyboard_ && raw.sourceid == masterKeyboard_;
}

bool X11TapReader::isHeld(int deviceId, unsigned long serial) {
    // Only a grabbed keyboard's keys are held; the core keyboard, which our
    // keys are posted on, never is.
    while (holdEdges_.size() > 1 && serial >= holdEdges_[1].serial) holdEdges_.pop_front();
    return holdEdges_.front().held.count(deviceId) != 0;
}

X11TapReader::Input X11TapReader::readInput() {
    Input input;
    XNextEvent(display_, &input.event);
    auto& cookie = input.event.xcookie;
    if (input.event.type != GenericEvent || cookie.extension != xiOpcode_) return input;
    if (!XGetEventData(display_, &cookie)) return input;
    input.xi = true;
    input.evtype = cookie.evtype;
    input.serial = cookie.serial;
    if (cookie.evtype == XI_KeyPress) {
        auto* dev = static_cast<XIDeviceEvent*>(cookie.data);
        input.deviceid = dev->deviceid;
        input.sourceid = dev->sourceid;
        input.detail = static_cast<unsigned>(dev->detail);
        input.time = dev->time;
    } else if (cookie.evtype != XI_HierarchyChanged) {
        auto* raw = static_cast<XIRawEvent*>(cookie.data);
        input.deviceid = raw->deviceid;
        input.sourceid = raw->sourceid;
        input.detail = static_cast<unsigned>(raw->detail);
        input.time = raw->time;
    }
    XFreeEventData(display_, &cookie);
    cookie.data = nullptr;
    return input;
}

void X11TapReader::takeQueuedInput() {
    // The keys the frozen core keyboard queued go on now; their raw events
    // came long before, and a grab one of them starts comes behind those of
    // the keys after it. Read all, and put each grab right behind its key.
    XSync(display_, False);
    while (XQLength(display_) > 0) inputs_.push_back(readInput());
    auto isGrab = [this](const Input& in) { return in.xi && in.evtype == XI_KeyPress && in.deviceid == masterKeyboard_; };
    for (size_t i = 0; i < inputs_.size(); ++i) {
        if (!isGrab(inputs_[i])) continue;
        Input grab = inputs_[i];
        if (pendingRaw_ && pendingRaw_->keycode == grab.detail && pendingRaw_->time == grab.time) {
            inputs_.erase(inputs_.begin() + static_cast<long>(i));
            inputs_.push_front(grab);
            continue;
        }
        for (size_t j = 0; j < i; ++j) {
            const Input& raw = inputs_[j];
            const bool fromDevice = !masters_.count(raw.deviceid) || isOwnKey(raw);
            if (raw.xi && raw.evtype == XI_RawKeyPress && fromDevice && raw.detail == grab.detail &&
                raw.time == grab.time) {
                inputs_.erase(inputs_.begin() + static_cast<long>(i));
                inputs_.insert(inputs_.begin() + static_cast<long>(j + 1), grab);
                break;
            }
        }
    }
}

void X11TapReader::handleInput(Input& input) {
    auto& event = input.event;
    if (event.type == xkbEventBase_) {
        handleXkb(event);
        return;
    }
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        return;
    }
    if (!input.xi) return;
    if (input.evtype == XI_KeyPress) {
        if (input.deviceid == masterKeyboard_) handleGrabbedPress(input);
    } else if (input.evtype == XI_HierarchyChanged) {
        flushPendingRaw();
        queryDevices();
    } else {
        handleRaw(input);
    }
}

void X11TapReader::handleXkb(XEvent& event) {
    auto* xkb = reinterpret_cast<XkbEvent*>(&event);
    if (xkb->any.xkb_type == XkbStateNotify) {
        group_ = xkb->state.group;
        lockedMods_ = xkb->state.locked_mods;
        publishFlags();
    } else if (xkb->any.xkb_type == XkbMapNotify || xkb->any.xkb_type == XkbNewKeyboardNotify) {
        keymap_.reload();
        auto levelShifts = levelShiftKeys_;
        readModifierKeys();
        // A key that became AltGr, or Alt again, is grabbed alone or not.
        if (levelShifts != levelShiftKeys_ && !grabbed_.empty()) {
            endFreeze(true);
            applyChords(std::vector<KeyChord>(chords_));
        }
        if (outlet_.keymapChanged && outlet_.scheduler) outlet_.scheduler->postMain(outlet_.keymapChanged);
    }
}

void X11TapReader::handleRaw(const Input& raw) {
    bool down = raw.evtype == XI_RawKeyPress || raw.evtype == XI_RawButtonPress;
    // The core keyboard's and pointer's copies of the devices' events.
    const bool ownKey = isOwnKey(raw);
    if (masters_.count(raw.deviceid) && !ownKey) return;
    bool key = raw.evtype == XI_RawKeyPress || raw.evtype == XI_RawKeyRelease;
    if (frozen_ && handleRawWhileFrozen(raw.detail, down, raw.sourceid, key, raw.time)) return;
    if (!key) {
        flushPendingRaw();
        deliverMouse(raw.detail, down);
        return;
    }
    bool held = isHeld(raw.deviceid, raw.serial);
    flushPendingRaw();
    if (ownKey) {
        deliverKey(raw.detail, down, raw.sourceid, false, raw.time);
        return;
    }
    if (down && grabbedKeycodes_.count(raw.detail)) {
        // A grab event may follow: it, not this, decides what happens.
        pendingRaw_ = PendingRaw{raw.detail, raw.sourceid, held, raw.time};
        if (inputs_.empty()) XSync(display_, False);
        return;
    }
    deliverKey(raw.detail, down, raw.sourceid, held, raw.time);
}

bool X11TapReader::handleRawWhileFrozen(unsigned keycode, bool down, int sourceId, bool key, Time time) {
    if (key && !down && keycode == frozen_->keycode && sourceId != masterKeyboard_) {
        // Released alone: the hub decides whether the application gets it.
        auto release = keyEvent(keycode, false, sourceId, false, time);
        bool ask = release && !hubHolds_;
        std::optional<TapVerdict> verdict;
        if (ask) {
            release->reachedApplication = false;
            verdict = askAndWait(*release);
        } else if (release) {
            post(*release, false, false);
        }
        endFreeze(verdict != TapVerdict::Delete);
        if (ask && !verdict) reportTimeout();
        return true;
    }
    if (!down) {
        // A key let go meanwhile waits behind the press (the pointer is not
        // frozen).
        if (key) frozen_->othersQueued = true;
        return false;
    }
    // Any other key or button: a chord, the press goes on before it.
    endFreeze(true);
    return false;
}

void X11TapReader::endFreeze(bool passModifier) {
    if (!frozen_) return;
    if (passModifier) {
        XIAllowEvents(display_, masterKeyboard_, XIReplayDevice, frozen_->time);
    } else if (frozen_->othersQueued) {
        // The keys behind it go on to the application: the grab ends first,
        // so its press is gone and its release goes on alone (no program
        // opens a menu on a release whose press it never had).
        XIUngrabDevice(display_, masterKeyboard_, CurrentTime);
    } else {
        // Its release goes to the grab, which ends with it.
        XIAllowEvents(display_, masterKeyboard_, XIAsyncDevice, frozen_->time);
    }
    frozen_.reset();
    takeQueuedInput();
}

void X11TapReader::flushPendingRaw() {
    if (!pendingRaw_) return;
    auto p = *pendingRaw_;
    pendingRaw_.reset();
    deliverKey(p.keycode, true, p.sourceId, p.held, p.time);
}

void X11TapReader::deliverKey(unsigned keycode, bool down, int sourceId, bool held, Time time) {
    if (!down && !held && sourceId != masterKeyboard_) releaseSentAgain(keycode);
    auto ev = keyEvent(keycode, down, sourceId, held, time);
    if (ev) {
        post(std::move(*ev), held, down);
    } else if (held && !X11KeyMap::virtualKeyCode(keycode)) {
        // Nothing the hub could name (volume, Print, Pause): it types no text,
        // so it goes on at once rather than wait among the held keys.
        sendOnUnnamed(keycode, down);
    }
}

std::optional<KeyEvent> X11TapReader::keyEvent(unsigned keycode, bool down, int sourceId, bool held, Time time) {
    std::optional<X11PostedKeys::Kind> ours;
    if (sourceId == masterKeyboard_) ours = posted_->take(keycode, down);
    uint64_t flag = modifierFlag(keycode);
    if (flag && flag != EventFlags::CapsLock) {
        if (down) pressedModifiers_[keycode] = flag;
        else pressedModifiers_.erase(keycode);
        publishFlags();
    }
    if (levelShiftKeys_.count(keycode)) {
        if (down) levelShiftsDown_.insert(keycode);
        else levelShiftsDown_.erase(keycode);
    }
    if (ours == X11PostedKeys::Kind::Own) return std::nullopt;  // never routed again
    auto vk = X11KeyMap::virtualKeyCode(keycode);
    if (!vk) return std::nullopt;
    KeyEvent ev;
    ev.keyCode = *vk;
    ev.flags = flags_;
    ev.timestamp = eventTime(time);
    ev.origin = ours ? EventOrigin::Replayed : EventOrigin::User;
    ev.group = group_;
    // Only a held keyboard's keys (and grabbed chords) wait for the verdict.
    ev.reachedApplication = !held;
    if (flag) {
        if (flag == EventFlags::CapsLock) {
            if (!down) return std::nullopt;
            ev.flags ^= EventFlags::CapsLock;  // the lock toggles with this press
        }
        ev.type = EventType::FlagsChanged;
        if (held && flag != EventFlags::CapsLock && outlet_.poster) outlet_.poster->noteHeldModifier(keycode, ev.timestamp, down);
    } else {
        ev.type = down ? EventType::KeyDown : EventType::KeyUp;
        ev.characters = keymap_.characters(keycode, xState(), group_);
    }
    return ev;
}

// A key's time is when the server had it, not when this thread read it: on a
// busy machine the thread runs late, or waits out a verdict, while the
// application has the key already and has answered it (a list continued on
// Return asks whether the text it reads came after the last key). The
// server's clock is read as ours by the least difference seen between them.
double X11TapReader::eventTime(Time serverTime) {
    // Longer than any wait of ours: a jump of either clock, not a late read.
    constexpr int64_t longestLateMs = 5000;
    constexpr double lagStretchSeconds = 30;
    const double read = now();
    const auto readMs = static_cast<uint32_t>(static_cast<uint64_t>(read * 1000.0));
    const auto lag = static_cast<int32_t>(readMs - static_cast<uint32_t>(serverTime));
    if (read - lagStretchStart_ > lagStretchSeconds) {
        leastLagBeforeMs_ = std::exchange(leastLagMs_, std::nullopt);
        lagStretchStart_ = read;
    }
    if (!leastLagMs_ || lag < *leastLagMs_) leastLagMs_ = lag;
    const int32_t least = leastLagBeforeMs_ ? std::min(*leastLagBeforeMs_, *leastLagMs_) : *leastLagMs_;
    const int64_t lateMs = int64_t{lag} - least;
    if (lateMs > longestLateMs) return read;
    // Both clocks count whole milliseconds: two more make the time an
    // earliest one, never later than the key.
    return read - static_cast<double>(lateMs + 2) / 1000.0;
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
    post(std::move(ev), false, down);
}

void X11TapReader::post(KeyEvent event, bool held, bool down) {
    if (!outlet_.scheduler) return;
    // Held keys still on their way through the main thread go first: a later
    // one follows them there, in order.
    if (held && (!enabled_ || !hubHolds_) && heldInFlight_ == 0) {
        // Through a grab that is about to end: sent on now, before any key
        // typed after the ungrab, and to the hub as a key the application has.
        sendOn(event, down);
        held = false;
        event.reachedApplication = true;
    }
    if (!held && !enabled_) return;
    if (held) ++heldInFlight_;
    std::weak_ptr<X11TapReader> weak = weak_from_this();
    outlet_.scheduler->postMain([weak, event, held, down]() mutable {
        auto self = weak.lock();
        if (!self) return;
        TapVerdict verdict = TapVerdict::Pass;
        if (self->enabled_ && self->outlet_.handler) verdict = self->outlet_.handler(event);
        if (!held) return;
        if (verdict == TapVerdict::Pass) self->sendOn(event, down);
        // The ungrab may be waiting for this one.
        if (--self->heldInFlight_ == 0) self->wake();
    });
}

void X11TapReader::sendOn(const KeyEvent& event, bool down) {
    if (!outlet_.poster) return;
    // A modifier goes by its own key's direction: the flags still hold Shift
    // when one Shift is let go while the other is down, and Caps Lock's flag
    // is its lock, not its key.
    KeyEvent key = event;
    if (key.type == EventType::FlagsChanged && key.keyCode == capsLockKeyCode) {
        // Its press, as it is: the poster locks the core keyboard.
        if (down) outlet_.poster->reinject(key);
        return;
    }
    if (key.type == EventType::FlagsChanged) key.type = down ? EventType::KeyDown : EventType::KeyUp;
    outlet_.poster->reinject(key);
}

void X11TapReader::sendOnUnnamed(unsigned keycode, bool down) {
    bool ours = unnamedSentDown_.count(keycode) != 0;
    if (!down && !ours) {
        // Pressed before the hold, on the core keyboard from the user's
        // keyboard: our release goes with a press of ours, which the core
        // keyboard drops while the key is down there.
        char keys[32] = {};
        XQueryKeymap(display_, keys);
        if (!(keys[keycode / 8] & (1 << (keycode % 8)))) return;
        posted_->add(keycode, true, X11PostedKeys::Kind::Own);
        display_.fakeCoreKey(masterKeyboard_, keycode, true);
    }
    if (down && ours) return;
    posted_->add(keycode, down, X11PostedKeys::Kind::Own);
    display_.fakeCoreKey(masterKeyboard_, keycode, down);
    if (down) unnamedSentDown_.insert(keycode);
    else unnamedSentDown_.erase(keycode);
    XFlush(display_);
}

void X11TapReader::releaseSentAgain(unsigned keycode) {
    // A press that came through the grab was posted on the core keyboard;
    // released after the ungrab, the key comes up from the user's keyboard
    // only and our press stays down, where the server repeats it.
    if (unnamedSentDown_.count(keycode)) sendOnUnnamed(keycode, false);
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

void X11TapReader::handleGrabbedPress(const Input& press) {
    unsigned kc = press.detail;
    std::optional<PendingRaw> raw;
    if (pendingRaw_ && pendingRaw_->keycode == kc) raw.swap(pendingRaw_);
    else flushPendingRaw();
    if (loneModifierKeycodes_.count(kc)) {
        handleLoneModifierPress(kc, raw ? raw->sourceId : press.sourceid, press.time, raw.has_value());
        if (raw && frozen_) return;
        if (raw) deliverKey(kc, true, raw->sourceId, raw->held, raw->time);
        return;
    }
    auto vk = X11KeyMap::virtualKeyCode(kc);
    if (!raw || !enabled_ || !outlet_.scheduler || press.sourceid == masterKeyboard_ || !vk) {
        XIAllowEvents(display_, masterKeyboard_, XIReplayDevice, press.time);
        takeQueuedInput();
        return;
    }
    KeyEvent ev;
    ev.type = EventType::KeyDown;
    ev.keyCode = *vk;
    ev.flags = flags_;
    ev.timestamp = eventTime(press.time);
    ev.characters = keymap_.characters(kc, xState(), group_);
    auto verdict = askAndWait(ev);
    if (verdict == TapVerdict::Delete) {
        XIAllowEvents(display_, masterKeyboard_, XIAsyncDevice, press.time);
        // End the grab now, or every key until this one is released would
        // come to us, our own typing included.
        XIUngrabDevice(display_, masterKeyboard_, press.time);
    } else {
        XIAllowEvents(display_, masterKeyboard_, XIReplayDevice, press.time);
    }
    takeQueuedInput();
    if (!verdict) reportTimeout();
}

void X11TapReader::handleLoneModifierPress(unsigned keycode, int sourceId, Time time, bool matchedRaw) {
    // The core keyboard stays frozen with the press until the modifier is
    // released alone or another key comes; the application sees neither
    // until then, and nothing of it when the hub takes the release.
    bool freeze = matchedRaw && enabled_ && outlet_.scheduler && sourceId != masterKeyboard_ && !hubHolds_ &&
                  heldDevices_.empty();
    if (!freeze) {
        XIAllowEvents(display_, masterKeyboard_, XIReplayDevice, time);
        takeQueuedInput();
        return;
    }
    frozen_ = FrozenModifier{keycode, time};
    // The press goes to the hub now, as one the tap takes care of.
    deliverKey(keycode, true, sourceId, false, time);
}

void X11TapReader::reportTimeout() {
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

} // namespace vextil
