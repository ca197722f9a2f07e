/*
 * Turns folders of desktop files into a map by id and finds the entry that belongs to a window. A
 * scan walks the folders in order and parses each file whose id is still free, keeping an empty
 * slot for a rejected one so that it still blocks later files. The index copies only the filled
 * slots, and the window lookup searches that copy from the strongest clue to the weakest. A reload
 * replaces the copy as a whole.
 */
#include "platform/x11/DesktopEntryIndex.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vextil {
namespace {

namespace fs = std::filesystem;

// Desktop files are small; anything bigger is not one.
constexpr std::uintmax_t maxDesktopFileBytes = 256 * 1024;

// Only A to Z change, whatever the locale, so the bytes of UTF-8 letters pass through untouched.
std::string asciiLower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Carriage returns go too, so files with CRLF line ends parse the same. A blank string gives an
// empty one.
std::string trimmed(const std::string& s) {
    auto begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    auto end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

void scanFolder(const fs::path& root, const fs::path& dir, const std::string& language,
                std::map<std::string, std::optional<DesktopEntry>>& out, int depth) {
    std::error_code ec;
    // With the error code, a data folder without applications/ gives an empty range here instead
    // of an exception.
    for (const auto& item : fs::directory_iterator(dir, ec)) {
        if (item.is_directory(ec)) {
            // The root has depth 0, so files up to three folders below it are read. The limit also
            // ends a loop made by a link to a parent folder.
            if (depth < 3) scanFolder(root, item.path(), language, out, depth + 1);
            continue;
        }
        // A failed file_size returns the largest value of its type, so such a file is skipped as
        // too big.
        if (item.path().extension() != ".desktop" || item.file_size(ec) > maxDesktopFileBytes) continue;
        // Only the last extension goes: kde/org.foo.desktop gives "kde/org.foo", then
        // "kde-org.foo".
        auto id = fs::relative(item.path(), root, ec).replace_extension().string();
        std::replace(id.begin(), id.end(), '/', '-');
        // Tested before the file is opened, so a shadowed file costs no read. Within one root
        // a-b.desktop and a/b.desktop share an id, and the one the iterator meets first wins.
        if (id.empty() || out.count(id)) continue;
        std::ifstream file(item.path());
        std::stringstream contents;
        contents << file.rdbuf();
        auto entry = DesktopEntryIndex::parse(contents.str(), id, language);
        if (entry) entry->path = item.path().string();
        out.emplace(id, std::move(entry));
    }
}

} // namespace

// The order is the precedence, since scan lets the first folder with an id decide. A variable set
// to an empty string counts as unset.
std::vector<fs::path> DesktopEntryIndex::dataDirs() {
    std::vector<fs::path> dirs;
    const char* home = std::getenv("XDG_DATA_HOME");
    if (home && *home)
        dirs.emplace_back(home);
    else if (const char* user = std::getenv("HOME"))
        dirs.push_back(fs::path(user) / ".local/share");
    const char* list = std::getenv("XDG_DATA_DIRS");
    std::string all = list && *list ? list : "/usr/local/share:/usr/share";
    std::stringstream parts(all);
    for (std::string part; std::getline(parts, part, ':');)
        if (!part.empty()) dirs.emplace_back(part);
    return dirs;
}

DesktopEntryIndex::DesktopEntryIndex(std::vector<fs::path> dataDirs, std::string language)
    : dirs_(std::move(dataDirs)), language_(std::move(language)) {
    reload();
}

std::map<std::string, std::optional<DesktopEntry>> DesktopEntryIndex::scan(const std::vector<fs::path>& dataDirs,
                                                                         const std::string& language) {
    std::map<std::string, std::optional<DesktopEntry>> found;
    for (const auto& dir : dataDirs) scanFolder(dir / "applications", dir / "applications", language, found, 0);
    return found;
}

void DesktopEntryIndex::reload() {
    byId_.clear();
    for (auto& [id, entry] : scan(dirs_, language_))
        if (entry) byId_.emplace(id, std::move(*entry));
}

std::optional<DesktopEntry> DesktopEntryIndex::parse(const std::string& contents, const std::string& id,
                                                     const std::string& language) {
    DesktopEntry entry;
    entry.id = id;
    std::string type, localized, shortLocalized;
    // "ru_RU" gives "ru". Without an underscore the whole string stays, and the exact-language
    // test below takes the line first.
    std::string shortLanguage = language.substr(0, language.find('_'));
    bool inGroup = false, hidden = false;
    std::stringstream lines(contents);
    for (std::string line; std::getline(lines, line);) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Any other header turns reading off, so the Name of an action group cannot overwrite
            // the application's.
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup) continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Split at the first '=', so a value may contain more of them.
        auto key = trimmed(line.substr(0, eq));
        auto value = trimmed(line.substr(eq + 1));
        if (key == "Name") entry.name = value;
        else if (!language.empty() && key == "Name[" + language + "]") localized = value;
        else if (!shortLanguage.empty() && key == "Name[" + shortLanguage + "]") shortLocalized = value;
        else if (key == "Icon") entry.icon = value;
        else if (key == "StartupWMClass") entry.startupWMClass = value;
        else if (key == "Type") type = value;
        else if (key == "Hidden") hidden = value == "true";
    }
    if (hidden || type != "Application") return std::nullopt;
    // Chosen after the loop because the Name lines may come in any order.
    if (!localized.empty()) entry.name = localized;
    else if (!shortLocalized.empty()) entry.name = shortLocalized;
    return entry;
}

std::optional<DesktopEntry> DesktopEntryIndex::byId(const std::string& id) const {
    auto it = byId_.find(id);
    if (it == byId_.end()) return std::nullopt;
    return it->second;
}

// Each pass runs over the whole index before a weaker one starts, and tries the class before the
// instance. Among several matches the smallest id wins, as the map is sorted.
std::optional<DesktopEntry> DesktopEntryIndex::forWindow(const std::string& declaredId, const std::string& wmInstance,
                                                         const std::string& wmClass) const {
    if (!declaredId.empty()) {
        auto id = declaredId;
        // The suffix has 8 characters, and a bare ".desktop" is left alone rather than cut to
        // nothing.
        if (id.size() > 8 && id.ends_with(".desktop")) id.resize(id.size() - 8);
        if (auto entry = byId(id)) return entry;
    }
    for (const auto* key : {&wmClass, &wmInstance}) {
        // An empty key would equal the field of the first entry that has no StartupWMClass.
        if (key->empty()) continue;
        for (const auto& [id, entry] : byId_)
            if (entry.startupWMClass == *key) return entry;
    }
    for (const auto* key : {&wmClass, &wmInstance}) {
        if (key->empty()) continue;
        auto lower = asciiLower(*key);
        for (const auto& [id, entry] : byId_) {
            auto lowerId = asciiLower(id);
            // org.gnome.Gedit matches the class "gedit" by its last part.
            auto dot = lowerId.rfind('.');
            if (lowerId == lower || (dot != std::string::npos && lowerId.substr(dot + 1) == lower)) return entry;
        }
    }
    return std::nullopt;
}

} // namespace vextil
