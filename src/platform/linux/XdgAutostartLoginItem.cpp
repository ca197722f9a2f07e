/*
 * Turns start at login on and off by writing or deleting one desktop entry file. registerItem()
 * checks the executable path, makes the folder, and writes the text built by entryText(), which
 * relies on quoteExecArgument() for the Exec line. No registration state is kept in memory:
 * isRegistered() asks the file system each time. Failures are reported as fixed phrases, without
 * the path or the system's message.
 */
#include "platform/linux/XdgAutostartLoginItem.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/AtomicFile.h"

namespace vextil {
namespace fs = std::filesystem;

namespace {

// A line break in the path would end the Exec line and turn the rest into a line of its own, and
// quoting does not prevent that. Bytes from 0x80 up pass, so UTF-8 paths are accepted; with a
// signed char they would compare as below 0x20.
bool hasControlCharacter(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// A crash leaves the old entry or the new one.
Status<> writeAtomically(const fs::path& target, const std::string& text) {
    auto written = AtomicFile::write(target, text, 0644);
    if (written.ok()) return Status<>::success({});
    // Only the step that failed is passed on, so the reason stays free of the user's paths.
    switch (written.error().step) {
    case AtomicFile::Step::create: return Status<>::failure("cannot create the autostart entry");
    case AtomicFile::Step::write: return Status<>::failure("cannot write the autostart entry");
    default: return Status<>::failure("cannot store the autostart entry");
    }
}

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(fs::path autostartDir, fs::path executable)
    : dir_(std::move(autostartDir)), executable_(std::move(executable)) {}

fs::path XdgAutostartLoginItem::defaultAutostartDir() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config && fs::path(config).is_absolute()) return fs::path(config) / "autostart";
    const char* home = std::getenv("HOME");
    // Without a HOME the result is /.config/autostart.
    return fs::path(home && *home ? home : "/") / ".config" / "autostart";
}

std::string XdgAutostartLoginItem::quoteExecArgument(const std::string& path) {
    // The quoting rule first, then the string-value escape of every backslash
    // (readers undo them in the other order), then the field-code escape.
    std::string quoted = "\"";
    // With the path /a$b this pass gives "/a\$b" and the next one "/a\\$b", quotes included. A
    // single backslash becomes two here and four after the next pass; a percent sign is left alone
    // here and doubled there.
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

// NoDisplay keeps the entry out of application menus while it still starts at login. Exec holds
// the program alone, without arguments.
std::string XdgAutostartLoginItem::entryText() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vextil\n"
           "Exec=" + quoteExecArgument(executable_.string()) + "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Status<> XdgAutostartLoginItem::registerItem() {
    // Checked before the disk is touched, so a refused path leaves no folder behind and an earlier
    // entry as it was.
    if (!executable_.is_absolute() || hasControlCharacter(executable_.string()))
        return Status<>::failure("the program's path cannot be started from an autostart entry");
    std::error_code ec;
    fs::create_directories(dir_, ec);
    // Only the error code counts: create_directories() also returns false when the folder already
    // exists.
    if (ec) return Status<>::failure("cannot create the autostart folder");
    return writeAtomically(entryPath(), entryText());
}

Status<> XdgAutostartLoginItem::unregisterItem() {
    std::error_code ec;
    fs::remove(entryPath(), ec);  // absent is fine: nothing to undo
    if (ec) return Status<>::failure("cannot remove the autostart entry");
    return Status<>::success({});
}

// Tests for the file alone, not its content, so an entry that names another executable counts as
// well. An error while looking reads as not registered.
bool XdgAutostartLoginItem::isRegistered() const {
    std::error_code ec;
    return fs::is_regular_file(entryPath(), ec);
}

} // namespace vextil
