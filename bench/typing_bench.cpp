// Typing through the real program on a private Xvfb, as a user types: keys on
// the Xvfb keyboard, a Qt text window with the accessibility bus, the
// program with its own session bus and folders.
//
//   typing_bench latency [words]
//     Time from the key that triggers a correction to the corrected text in
//     the window, stage by stage: the hold in effect (the program's own
//     report), the first erase and the group switch and the first typed key
//     (the server's raw events of our keyboard), the text visible (the
//     window's report). Half the words are replaced at their third letter,
//     half at the Space; each word comes after a caret move, so it is judged
//     alone. Apart, the echo of the user's next key after a mid-word
//     correction: the first one the core keyboard has from the user's
//     keyboard again.
//   typing_bench devices
//     What the window alone takes to show a burst of keys: typed on the
//     user's keyboard, and typed through the core XTest keyboard right after
//     a key of the user's (as older builds typed a correction): the core
//     keyboard then changes its source device, which toolkits answer by
//     reading the keymap again; and posted on the core keyboard itself, as
//     the program types now.
//   typing_bench corpus [ms per key] [ms held] [words]
//     The shipped corpora (all of them unless a count is given) typed at
//     that pace, compared word by word with the corrector's own decisions
//     on the fake platform; reports the mangled words.
//
// VEXTIL_BENCH_PROGRAM names another build of the program to measure;
// VEXTIL_BENCH_GTK types into a GTK 3 text view instead of the Qt window;
// VEXTIL_BENCH_FILL=<n> starts the window with n characters of text in
// lines, the caret at its end (a long document), in one line with
// VEXTIL_BENCH_FILL_ONE_LINE=1; VEXTIL_BENCH_NO_PROGRAM=1 runs the window
// alone (latency then times the key echo only, devices and corpus show what
// the window does without us); VEXTIL_BENCH_WRITE_WHEN_IDLE=1 has the
// window write its text once per burst of changes, not after each.
// Its folders are in /dev/shm unless TMPDIR names a place.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "ChildProcess.h"
#include "CorrectorReference.h"
#include "E2EWait.h"
#include "SessionBus.h"
#include "TypedWords.h"
#include "X11Typist.h"
#include "XvfbSession.h"
#include "core/KeyEvent.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11KeyMap.h"
#include "platform/x11/XkbInputSources.h"
// Last: they bring in Xlib and its macros.
#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include "UserKeyboard.h"

using namespace vextil;
using namespace vextil::e2e;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Set, and neither empty nor "0".
bool envFlag(const char* name) {
    const char* value = std::getenv(name);
    return value && *value && std::string(value) != "0";
}

double nowSeconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// In memory where there is a tmpfs: the window reports each change through a
// file, and a disk's journal would be timed along with the window.
fs::path scratchDir() {
    std::error_code ec;
    if (!std::getenv("TMPDIR") && fs::is_directory("/dev/shm", ec)) return "/dev/shm";
    return fs::temp_directory_path();
}

// The program and its window on their own server and bus.
class Session {
public:
    Session() : home_(scratchDir() / ("vextil-typing-bench-" + std::to_string(getpid()))) {}
    ~Session() {
        program_ = ChildProcess();
        window_ = ChildProcess();
        bus_.reset();
        fs::remove_all(home_);
    }
    bool start() {
        if (!xvfb_.ok()) return fail("Xvfb: " + xvfb_.error());
        // A panel with a tray, or the program opens its settings window.
        if (!xvfb_.startTrayHost()) return fail("trayer did not take the tray");
        setenv("DISPLAY", xvfb_.display().c_str(), 1);
        fs::remove_all(home_);
        fs::create_directories(home_ / "runtime");
        fs::permissions(home_ / "runtime", fs::perms::owner_all);
        bus_ = std::make_unique<SessionBus>(home_ / "runtime");
        if (bus_->address().empty()) return fail("no session bus");
        auto sources = XkbInputSources::create(xvfb_.display());
        if (!sources || !sources->select("com.apple.keylayout.US")) return fail("no us,ru groups");
        keyboard_ = std::make_unique<UserKeyboard>(xvfb_.display());
        if (!keyboard_->ok()) return fail("no Xvfb keyboard");
        // A GTK window instead of the Qt one with VEXTIL_BENCH_GTK set.
        std::vector<std::string> window = {VEXTIL_E2E_TEXT_WINDOW, windowFile().string()};
        if (envFlag("VEXTIL_BENCH_GTK"))
            window = {"/usr/bin/python3", VEXTIL_SOURCE_DIR "/tests/e2e/gtk_text_window.py", windowFile().string()};
        if (envFlag("VEXTIL_BENCH_WRITE_WHEN_IDLE")) window.push_back("--write-when-idle");
        if (const char* fill = std::getenv("VEXTIL_BENCH_FILL"); fill && std::atol(fill) > 0) {
            writeFill(home_ / "fill.txt", static_cast<size_t>(std::atol(fill)));
            window.push_back("--text=" + (home_ / "fill.txt").string());
        }
        window_ = ChildProcess(window, env({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"}));
        if (!waitUntil([&] { return fs::exists(windowFile().string() + ".ready"); }, std::chrono::seconds(10)))
            return fail("the text window did not get the focus");
        if (!withProgram()) return true;
        const char* other = std::getenv("VEXTIL_BENCH_PROGRAM");
        std::vector<std::string> extra = {"VEXTIL_TRACE_STAGES=1"};
        for (const char* dir : {"CONFIG", "DATA", "STATE", "CACHE"})
            extra.push_back(std::string("XDG_") + dir + "_HOME=" + (home_ / dir).string());
        program_ = ChildProcess({other && *other ? other : VEXTIL_APP_BINARY}, env(extra), -1, (home_ / "output.txt").string());
        if (!waitUntil([&] { return output().find("keyboard services started") != std::string::npos; },
                       std::chrono::seconds(30)))
            return fail("the program did not start its keyboard services");
        return true;
    }
    static bool withProgram() { return !envFlag("VEXTIL_BENCH_NO_PROGRAM"); }
    const std::string& error() const { return error_; }
    // The processor time the window and the program took: the window's own
    // work and what the program's accessibility reads ask of it.
    void reportProcessorTime() const {
        std::printf("processor time: window %.0f ms", processorMs(window_.pid()));
        if (withProgram()) std::printf(", program %.0f ms", processorMs(program_.pid()));
        std::printf("\n");
    }
    std::string shown() const { return readFile(windowFile()); }
    std::string output() const { return readFile(home_ / "output.txt"); }
    UserKeyboard& keyboard() { return *keyboard_; }
    const std::string& display() const { return xvfb_.display(); }

private:
    bool fail(std::string why) {
        error_ = std::move(why);
        return false;
    }
    fs::path windowFile() const { return home_ / "window.txt"; }
    static double processorMs(pid_t pid) {
        std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        auto end = stat.rfind(')');
        if (end == std::string::npos) return 0;
        std::istringstream in(stat.substr(end + 2));
        std::string field;
        unsigned long long user = 0, system = 0;
        for (int i = 3; i <= 15 && in >> field; ++i) {
            if (i == 14) user = std::stoull(field);
            if (i == 15) system = std::stoull(field);
        }
        return static_cast<double>(user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    // Words in lines of about 70 characters, ending in a line break.
    static void writeFill(const fs::path& path, size_t characters) {
        const bool oneLine = envFlag("VEXTIL_BENCH_FILL_ONE_LINE");
        static const char* const words[] = {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog"};
        std::string text, line;
        for (size_t n = 0; text.size() + line.size() + 1 < characters; ++n) {
            if (!line.empty()) line += ' ';
            line += words[n % std::size(words)];
            if (line.size() >= 70 && !oneLine) {
                text += line + '\n';
                line.clear();
            }
        }
        text += line;
        text.resize(std::min(text.size(), characters - 1), 'x');
        text += oneLine ? ' ' : '\n';
        std::ofstream(path, std::ios::binary) << text;
    }
    std::vector<std::string> env(std::vector<std::string> extra) const {
        std::vector<std::string> e = {"DISPLAY=" + xvfb_.display(), "DBUS_SESSION_BUS_ADDRESS=" + bus_->address(),
                                      "XDG_RUNTIME_DIR=" + (home_ / "runtime").string(), "QT_QPA_PLATFORM=xcb",
                                      "XDG_SESSION_TYPE=x11", "WAYLAND_DISPLAY", "VEXTIL_TESTING"};
        e.insert(e.end(), extra.begin(), extra.end());
        return e;
    }

    XvfbSession xvfb_;
    fs::path home_;
    std::unique_ptr<SessionBus> bus_;
    std::unique_ptr<UserKeyboard> keyboard_;
    ChildProcess window_;
    ChildProcess program_;
    std::string error_;
};

// What the server shows of our keyboard: the keys posted on the core keyboard
// itself or through its XTest keyboard (an older build), and group changes,
// with the time this client read them.
class ServerWatch {
public:
    explicit ServerWatch(const std::string& display) {
        display_ = XOpenDisplay(display.c_str());
        int event = 0, error = 0;
        XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error);
        int count = 0;
        XIDeviceInfo* info = XIQueryDevice(display_, XIAllDevices, &count);
        for (int i = 0; i < count; ++i)
            if (info[i].use == XISlaveKeyboard && std::string(info[i].name).find("XTEST") != std::string::npos)
                xtest_ = info[i].deviceid;
            else if (info[i].use == XIMasterKeyboard && core_ < 0)
                core_ = info[i].deviceid;
        XIFreeDeviceInfo(info);
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(mask, XI_RawKeyPress);
        XIEventMask em{XIAllDevices, static_cast<int>(sizeof(mask)), mask};
        XISelectEvents(display_, DefaultRootWindow(display_), &em, 1);
        int xkbOpcode = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        XkbQueryExtension(display_, &xkbOpcode, &xkbEvent_, &error, &major, &minor);
        XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
        XSync(display_, False);
        thread_ = std::thread([this] { run(); });
    }
    ~ServerWatch() {
        stop_ = true;
        thread_.join();
        XCloseDisplay(display_);
    }
    struct Marks {
        std::optional<double> erase, group, text;
    };
    // From now on.
    void reset() {
        std::lock_guard lock(mutex_);
        marks_ = {};
    }
    Marks marks() {
        std::lock_guard lock(mutex_);
        return marks_;
    }

private:
    void run() {
        constexpr int backspace = 22;
        while (!stop_) {
            while (XPending(display_)) {
                XEvent ev;
                XNextEvent(display_, &ev);
                double t = nowSeconds();
                std::lock_guard lock(mutex_);
                if (ev.type == xkbEvent_) {
                    if (!marks_.group) marks_.group = t;
                    continue;
                }
                if (ev.type != GenericEvent || ev.xcookie.extension != opcode_ || !XGetEventData(display_, &ev.xcookie))
                    continue;
                auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
                if (raw->sourceid == raw->deviceid && (raw->deviceid == xtest_ || raw->deviceid == core_)) {
                    if (raw->detail == backspace && !marks_.erase) marks_.erase = t;
                    else if (raw->detail != backspace && marks_.erase && !marks_.text && !vextil::X11KeyMap::modifierFlag(static_cast<unsigned>(raw->detail)))
                        marks_.text = t;
                }
                XFreeEventData(display_, &ev.xcookie);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    Display* display_ = nullptr;
    int opcode_ = 0, xkbEvent_ = 0, xtest_ = -1, core_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    Marks marks_;
    std::thread thread_;
};

// Polls every 100 µs: the window's report is what is timed.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// The last "vextil: stage hold <t>" the program wrote after `since`.
std::optional<double> holdAfter(const std::string& output, double since) {
    std::optional<double> found;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        constexpr std::string_view prefix = "vextil: stage hold ";
        if (line.rfind(prefix, 0) != 0) continue;
        double t = std::atof(line.c_str() + prefix.size());
        if (t >= since && !found) found = t;
    }
    return found;
}

// A word typed on the wrong layout, with the layout it is typed on.
struct LatencyWord {
    const char* keys;  // QWERTY key names
    bool onRussian;
};

int runLatency(Session& session, int words) {
    ServerWatch watch(session.display());
    CorrectorReference reference(VEXTIL_SOURCE_DIR "/resources");
    // Each correction switches the layout, so the next word is on the wrong
    // one again; the corrector decides where each is replaced (mid-word or
    // at the Space).
    const LatencyWord cycle[] = {{"ghbdtn", false}, {"hello", true}, {"yt", false}, {"it", true},
                                 {"ckjdj", false}, {"world", true}};
    struct Plan {
        TypedWord word;
        std::vector<std::string> texts;  // after each key and the Space
        size_t trigger;                  // the key whose press corrects
    };
    std::vector<Plan> plans;
    for (const auto& w : cycle) {
        Plan plan;
        for (char c : std::string(w.keys))
            if (auto key = reference.keyFor(std::string(1, c), false)) plan.word.keys.push_back(*key);
        plan.texts = reference.textsAfterEachKey(plan.word, w.onRussian);
        // The first key after which the text is not what its keys typed.
        plan.trigger = plan.texts.size();
        if (!Session::withProgram()) {
            // The window alone: every key is echoed as typed, on the English layout.
            plan.texts.clear();
            std::string typed = w.keys;
            for (size_t i = 1; i <= typed.size(); ++i) plan.texts.push_back(typed.substr(0, i));
            plan.texts.push_back(typed + " ");
            plan.trigger = plan.texts.size() + 1;
            plans.push_back(std::move(plan));
            continue;
        }
        // The first key after which the text no longer begins with the
        // text before it: the word was erased and typed again.
        for (size_t i = 1; i < plan.texts.size(); ++i) {
            if (plan.texts[i].rfind(plan.texts[i - 1], 0) != 0) {
                plan.trigger = i;
                break;
            }
        }
        plans.push_back(std::move(plan));
    }
    std::map<std::string, std::vector<double>> stages;
    std::string before = session.shown();
    auto keysOf = [](const Plan& plan) {
        auto keys = plan.word.keys;
        keys.push_back({49, false});
        return keys;
    };
    for (int n = 0; n < words; ++n) {
        const Plan& plan = plans[static_cast<size_t>(n) % plans.size()];
        auto keys = keysOf(plan);
        if (plan.trigger >= keys.size() && Session::withProgram()) return std::fprintf(stderr, "a word the corrector leaves alone\n"), 1;
        for (size_t i = 0; i < keys.size(); ++i) {
            const std::string expected = before + plan.texts[i];
            if (i != plan.trigger) {
                unsigned kc = *X11KeyMap::xKeycode(keys[i].keyCode);
                double pressed = nowSeconds();
                session.keyboard().key(kc, true);
                bool echoed = pollUntil([&] { return session.shown() == expected; });
                const double echo = (nowSeconds() - pressed) * 1000;
                stages["0 key echo (no correction)"].push_back(echo);
                if (i == plan.trigger + 1) stages["6 the next key's echo"].push_back(echo);
                std::this_thread::sleep_until(Clock::now() + std::chrono::milliseconds(12) -
                                              std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(nowSeconds() - pressed)));
                session.keyboard().key(kc, false);
                if (!echoed)
                    return std::fprintf(stderr, "the window does not show what was typed (word %d, key %zu): [%s] [%s]\n", n, i, expected.c_str(), session.shown().c_str()), std::fprintf(stderr, "%s", session.output().c_str()), 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            watch.reset();
            double start = nowSeconds();
            unsigned kc = *X11KeyMap::xKeycode(keys[i].keyCode);
            session.keyboard().key(kc, true);
            bool shown = pollUntil([&] { return session.shown() == expected; });
            double visible = nowSeconds();
            std::this_thread::sleep_until(Clock::now() + std::chrono::milliseconds(2));
            session.keyboard().key(kc, false);
            if (!shown) return std::fprintf(stderr, "no correction (word %d): [%s] [%s]\n", n, expected.c_str(), session.shown().c_str()), 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            auto marks = watch.marks();
            auto ms = [&](double t) { return (t - start) * 1000; };
            if (auto hold = holdAfter(session.output(), start)) stages["1 hold in effect"].push_back(ms(*hold));
            if (marks.erase) stages["2 erase sent"].push_back(ms(*marks.erase));
            if (marks.group) stages["3 group switched"].push_back(ms(*marks.group));
            if (marks.text) stages["4 text sent"].push_back(ms(*marks.text));
            stages["5 text visible"].push_back(ms(visible));
        }
        before += plan.texts.back();
        // A caret move: the next word is judged alone, as the reference
        // judges each, not in the language of the text before it.
        unsigned right = *X11KeyMap::xKeycode(124);
        session.keyboard().key(right, true);
        session.keyboard().key(right, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::printf("trigger key to corrected text, %zu corrections (ms after the trigger key):\n",
                stages["5 text visible"].size());
    for (auto& [name, values] : stages)
        std::printf("  %-26s median %6.2f  p90 %6.2f  max %6.2f  (%zu)\n", name.c_str() + 2, percentile(values, 0.5),
                    percentile(values, 0.9), percentile(values, 1.0), values.size());
    return 0;
}

int runDevices(Session& session) {
    auto display = X11Display::open(session.display());
    if (!display) return std::fprintf(stderr, "no display\n"), 1;
    Display* core = display->get();
    const int coreKeyboard = display->coreKeyboardId();
    const unsigned a = *X11KeyMap::xKeycode(0), space = *X11KeyMap::xKeycode(49);
    std::printf("keys shown by the window, ms after the last was sent (median of 10):\n");
    enum class Way { user, xtest, core };
    for (Way way : {Way::user, Way::xtest, Way::core}) {
        const bool afterUserKey = way != Way::user;
        for (int n : {1, 4, 8}) {
            std::vector<double> times;
            for (int round = 0; round < 10; ++round) {
                if (afterUserKey) {
                    session.keyboard().key(a, true);
                    session.keyboard().key(a, false);
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                }
                const size_t before = session.shown().size();
                for (int i = 0; i < n; ++i) {
                    if (way == Way::core) {
                        display->fakeCoreKey(coreKeyboard, a, true);
                        display->fakeCoreKey(coreKeyboard, a, false);
                    } else if (way == Way::xtest) {
                        XTestFakeKeyEvent(core, a, True, CurrentTime);
                        XTestFakeKeyEvent(core, a, False, CurrentTime);
                    } else {
                        session.keyboard().key(a, true);
                        session.keyboard().key(a, false);
                    }
                }
                XFlush(core);
                double sent = nowSeconds();
                if (!pollUntil([&] { return session.shown().size() >= before + static_cast<size_t>(n); }))
                    return std::fprintf(stderr, "the window did not show the keys\n"), 1;
                times.push_back((nowSeconds() - sent) * 1000);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                session.keyboard().key(space, true);
                session.keyboard().key(space, false);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            std::printf("  %-40s %2d keys %6.2f\n",
                        way == Way::core    ? "core keyboard itself after a user's key"
                        : way == Way::xtest ? "core XTest keyboard after a user's key"
                                            : "the user's keyboard",
                        n,
                        percentile(times, 0.5));
        }
    }
    return 0;
}

// What the words' keys type on the English layout, nothing corrected.
std::string typedAsIs(const CorrectorReference& reference, const std::vector<TypedWord>& words) {
    std::map<std::pair<int64_t, bool>, char> characters;
    for (char c = ' '; c <= '~'; ++c)
        if (auto key = reference.keyFor(std::string(1, c), false)) characters.emplace(std::pair{key->keyCode, key->shift}, c);
    std::string text;
    for (const auto& word : words) {
        for (const auto& key : word.keys)
            if (auto it = characters.find({key.keyCode, key.shift}); it != characters.end()) text += it->second;
        text += ' ';
    }
    return text;
}

int runCorpus(Session& session, int perKeyMs, int heldMs, size_t words) {
    CorrectorReference reference(VEXTIL_SOURCE_DIR "/resources");
    auto typed = corpusWords(reference, VEXTIL_SOURCE_DIR "/bench/data", words);
    // In chunks, so that a long run reports as it goes and a window's text
    // stays small.
    constexpr size_t chunk = 400;
    size_t total = 0, mangled = 0;
    std::vector<std::pair<std::string, std::string>> examples;
    for (size_t start = 0; start < typed.size(); start += chunk) {
        std::vector<TypedWord> part(typed.begin() + static_cast<long>(start),
                                    typed.begin() + static_cast<long>(std::min(typed.size(), start + chunk)));
        std::string offset = session.shown();
        std::string expected = Session::withProgram() ? reference.type(part) : typedAsIs(reference, part);
        typeOnX11(session.keyboard(), part,
                  {std::chrono::milliseconds(perKeyMs), std::chrono::milliseconds(heldMs)});
        // A window that falls behind is waited for as long as it still
        // shows more: keys it shows late are not keys lost.
        const auto typedAt = Clock::now();
        auto changedAt = typedAt;
        std::string last = session.shown();
        waitUntil(
            [&] {
                std::string now = session.shown();
                if (now != last) {
                    last = std::move(now);
                    changedAt = Clock::now();
                }
                return last == offset + expected || Clock::now() - changedAt > std::chrono::seconds(3);
            },
            std::chrono::minutes(5));
        const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(changedAt - typedAt).count();
        if (late > 500) std::printf("the window showed its last change %lld ms after the last key\n", static_cast<long long>(late));
        std::string shown = last.substr(std::min(offset.size(), last.size()));
        auto result = compareWords(expected, shown);
        // VEXTIL_BENCH_DUMP=<folder> keeps each part's expected and shown text.
        if (const char* dump = std::getenv("VEXTIL_BENCH_DUMP"); dump && *dump) {
            const std::string name = std::string(dump) + "/part" + std::to_string(start / chunk);
            std::ofstream(name + ".expected", std::ios::binary) << expected;
            std::ofstream(name + ".shown", std::ios::binary) << shown;
        }
        total += result.words;
        mangled += result.mangled;
        for (auto& e : result.examples)
            if (examples.size() < 20) examples.push_back(e);
        std::printf("%zu words typed, %zu mangled\n", total, mangled);
        std::fflush(stdout);
        // The reference starts each part in English: so does the program.
        auto sources = XkbInputSources::create(session.display());
        if (sources) sources->select("com.apple.keylayout.US");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::printf("%d ms per key (%d ms held): %zu of %zu words mangled\n", perKeyMs, heldMs, mangled, total);
    for (auto& [want, got] : examples) std::printf("  \"%s\" came out \"%s\"\n", want.c_str(), got.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "latency";
    Session session;
    if (!session.start()) {
        std::fprintf(stderr, "typing_bench: %s\n", session.error().c_str());
        return 1;
    }
    int result = -1;
    if (mode == "devices") result = runDevices(session);
    if (mode == "latency") result = runLatency(session, argc > 2 ? std::atoi(argv[2]) : 50);
    if (mode == "corpus")
        result = runCorpus(session, argc > 2 ? std::atoi(argv[2]) : 10, argc > 3 ? std::atoi(argv[3]) : 5,
                           argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 0);
    if (result >= 0) {
        session.reportProcessorTime();
        return result;
    }
    std::fprintf(stderr, "usage: typing_bench latency [words] | devices | corpus [ms per key] [ms held] [words]\n");
    return 2;
}
