// Qt first: Xlib defines macros (Bool, Status) that Qt's headers refuse.
#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/x11/XkbInputSources.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>

namespace vextil {
namespace {

// Empty pieces are kept so that positions in two lists still match: ",winkeys" gives "" and
// "winkeys", which pairs with "us,ru". An empty string gives one empty piece.
std::vector<std::string> splitList(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t end = s.find(sep, start);
        out.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// The rules the layouts were set with (setxkbmap and desktops write them):
// rules, model, layouts, variants, options, NUL-separated.
std::optional<std::vector<std::string>> rulesNames(Display* d) {
    // True asks for the atom only if it already exists; None then means that no client has ever
    // named the property.
    Atom prop = XInternAtom(d, "_XKB_RULES_NAMES", True);
    if (prop == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), prop, 0, 1024, False, XA_STRING, &type, &format, &count,
                           &after, &data) != Success || !data)
        return std::nullopt;
    std::vector<std::string> fields;
    std::string current;
    for (unsigned long i = 0; i < count; ++i) {
        if (data[i] == 0) {
            fields.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    // The text after the last NUL counts as a field too, so a value that ends in NUL gets an extra
    // empty one. Five NUL-terminated fields therefore give six entries.
    fields.push_back(current);
    XFree(data);
    // The caller reads entries 2 and 3, layouts and variants, without checking the size.
    if (fields.size() < 4) return std::nullopt;
    return fields;
}

} // namespace

// A variant outside the table falls through to the generic form: "us" with "dvorak" gives
// "org.x11.xkb.us(dvorak)", and "de" alone gives "org.x11.xkb.de". Different variants can share an
// identifier, as "intl" and "altgr-intl" do; select then takes the first match.
std::string XkbInputSources::sourceID(const std::string& layout, const std::string& variant) {
    if (layout == "us") {
        if (variant.empty()) return "com.apple.keylayout.US";
        if (variant == "intl" || variant == "altgr-intl") return "com.apple.keylayout.USInternational-PC";
        if (variant == "mac") return "com.apple.keylayout.ABC";
    } else if (layout == "ru") {
        if (variant.empty()) return "com.apple.keylayout.Russian";
        if (variant == "winkeys") return "com.apple.keylayout.RussianWin";
        if (variant == "phonetic" || variant == "phonetic_winkeys") return "com.apple.keylayout.Russian-Phonetic";
        if (variant == "typewriter") return "org.keylayout.typography.russian";
    }
    return "org.x11.xkb." + layout + (variant.empty() ? "" : "(" + variant + ")");
}

// Returns null when the display cannot be opened or the server lacks a compatible XKB extension.
std::unique_ptr<XkbInputSources> XkbInputSources::create(const std::string& displayName) {
    auto display = X11Display::open(displayName);
    if (!display) return nullptr;
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion, base = 0;
    if (!XkbQueryExtension(*display, &opcode, &base, &error, &major, &minor)) return nullptr;
    auto sources = std::unique_ptr<XkbInputSources>(new XkbInputSources(std::move(*display)));
    // The constructor handles no events, and its notifier fires only from the event loop, so the
    // base is in place before processEvents compares against it.
    sources->xkbEventBase_ = base;
    return sources;
}

XkbInputSources::XkbInputSources(X11Display display) : display_(std::move(display)) {
    // Limited to the group and the locked modifiers, so ordinary presses of Shift or Control do
    // not wake the process.
    XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, XkbAllStateComponentsMask,
                          XkbGroupStateMask | XkbModifierLockMask);
    XkbSelectEvents(display_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbNamesNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbNamesNotifyMask);
    // The layout names are a root window property, so their changes arrive as PropertyNotify.
    // Selecting before readLayouts leaves no gap in which a change could be missed.
    XSelectInput(display_, display_.root(), PropertyChangeMask);
    readLayouts();
    readState();
    // The group found at the start counts as already announced, so the handler hears only of later
    // switches.
    notifiedGroup_ = group_;
    XFlush(display_);
    if (QCoreApplication::instance()) {
        notifier_ = std::make_unique<QSocketNotifier>(display_.fd(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { processEvents(); });
    }
}

XkbInputSources::~XkbInputSources() = default;

// The position in groupIDs_ is what currentSourceID and select use as the group number. XKB has at
// most four groups, so further layouts are ignored, and a layout beyond the end of the variant
// list gets an empty variant. If the property is missing, the list stays empty.
void XkbInputSources::readLayouts() {
    groupIDs_.clear();
    if (auto names = rulesNames(display_)) {
        auto layouts = splitList((*names)[2], ',');
        auto variants = splitList((*names)[3], ',');
        for (size_t i = 0; i < layouts.size() && i < XkbNumKbdGroups; ++i)
            if (!layouts[i].empty()) groupIDs_.push_back(sourceID(layouts[i], i < variants.size() ? variants[i] : ""));
    }
}

void XkbInputSources::readState() {
    XkbStateRec st{};
    XkbGetState(display_, XkbUseCoreKbd, &st);
    group_ = st.group;
    // Looks at the locked modifiers and not the effective ones, so the result is the toggle state
    // and not whether the key is held down.
    capsLock_ = (st.locked_mods & LockMask) != 0;
}

void XkbInputSources::processEvents() {
    while (XPending(display_)) {
        XEvent ev;
        XNextEvent(display_, &ev);
        // XKB events share one event type, the extension's base; xkb_type tells them apart.
        if (ev.type == xkbEventBase_) {
            auto* xkb = reinterpret_cast<XkbEvent*>(&ev);
            if (xkb->any.xkb_type == XkbStateNotify) {
                group_ = xkb->state.group;
                capsLock_ = (xkb->state.locked_mods & LockMask) != 0;
            } else {
                readLayouts();
            }
        } else if (ev.type == PropertyNotify) {
            // The atom is not compared, so a change of any root property re-reads the layouts.
            readLayouts();
        }
    }
    // Compared once after the queue is drained, so a switch from group 0 to 1 and back within one
    // batch calls no handler. Changes of Caps Lock or of the layout list alone do not call it
    // either.
    if (group_ != notifiedGroup_) {
        notifiedGroup_ = group_;
        if (changeHandler_) changeHandler_();
    }
}

std::vector<std::string> XkbInputSources::enabledSourceIDs() const { return groupIDs_; }

std::optional<std::string> XkbInputSources::currentSourceID() const {
    // The server's group can lie past the list, for instance when the rules property is missing.
    if (group_ < 0 || static_cast<size_t>(group_) >= groupIDs_.size()) return std::nullopt;
    return groupIDs_[static_cast<size_t>(group_)];
}

bool XkbInputSources::select(const std::string& sourceID) {
    for (size_t i = 0; i < groupIDs_.size(); ++i) {
        if (groupIDs_[i] != sourceID) continue;
        if (!XkbLockGroup(display_, XkbUseCoreKbd, static_cast<unsigned>(i))) return false;
        // Keys typed right after must already be in the new group.
        XSync(display_, False);
        // notifiedGroup_ is left alone on purpose of the comparison in processEvents:
        // currentSourceID gives the new source at once, while the handler runs from a later
        // processEvents and not inside this call.
        group_ = static_cast<int>(i);  // the notice follows from the event
        return true;
    }
    return false;
}

void XkbInputSources::setChangeHandler(std::function<void()> handler) { changeHandler_ = std::move(handler); }

bool XkbInputSources::capsLockOn() const { return capsLock_; }

bool XkbInputSources::setCapsLock(bool on) {
    // The first mask names the modifiers to change and the second their new state, so 0 releases
    // Caps Lock and leaves Num Lock as it was.
    if (!XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, on ? LockMask : 0)) return false;
    XSync(display_, False);
    // Stored at once, so capsLockOn agrees before the server's event has been handled.
    capsLock_ = on;
    return true;
}

} // namespace vextil
