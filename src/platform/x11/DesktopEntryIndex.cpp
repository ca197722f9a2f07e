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

std::string asciiLower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trimmed(const std::string& s) {
    auto begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    auto end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

void scan(const fs::path& root, const fs::path& dir, const std::string& language,
          std::map<std::string, DesktopEntry>& out, int depth) {
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(dir, ec)) {
        if (item.is_directory(ec)) {
            if (depth < 3) scan(root, item.path(), language, out, depth + 1);
            continue;
        }
        if (item.path().extension() != ".desktop" || item.file_size(ec) > maxDesktopFileBytes) continue;
        // The id is the path under applications/ with '/' as '-'.
        auto relative = fs::relative(item.path(), root, ec).replace_extension().string();
        std::replace(relative.begin(), relative.end(), '/', '-');
        if (out.count(relative)) continue;  // an earlier folder wins
        std::ifstream file(item.path());
        std::stringstream contents;
        contents << file.rdbuf();
        if (auto entry = DesktopEntryIndex::parse(contents.str(), relative, language))
            out.emplace(relative, std::move(*entry));
        else
            out.emplace(relative, DesktopEntry{});  // hidden: shadows later folders
    }
}

} // namespace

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

void DesktopEntryIndex::reload() {
    byId_.clear();
    for (const auto& dir : dirs_) scan(dir / "applications", dir / "applications", language_, byId_, 0);
    std::erase_if(byId_, [](const auto& pair) { return pair.second.id.empty(); });
}

std::optional<DesktopEntry> DesktopEntryIndex::parse(const std::string& contents, const std::string& id,
                                                     const std::string& language) {
    DesktopEntry entry;
    entry.id = id;
    std::string type, localized, shortLocalized;
    std::string shortLanguage = language.substr(0, language.find('_'));
    bool inGroup = false, hidden = false;
    std::stringstream lines(contents);
    for (std::string line; std::getline(lines, line);) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup) continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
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
    if (!localized.empty()) entry.name = localized;
    else if (!shortLocalized.empty()) entry.name = shortLocalized;
    return entry;
}

std::optional<DesktopEntry> DesktopEntryIndex::byId(const std::string& id) const {
    auto it = byId_.find(id);
    if (it == byId_.end()) return std::nullopt;
    return it->second;
}

std::optional<DesktopEntry> DesktopEntryIndex::forWindow(const std::string& declaredId, const std::string& wmInstance,
                                                         const std::string& wmClass) const {
    if (!declaredId.empty()) {
        auto id = declaredId;
        if (id.size() > 8 && id.ends_with(".desktop")) id.resize(id.size() - 8);
        if (auto entry = byId(id)) return entry;
    }
    for (const auto* key : {&wmClass, &wmInstance}) {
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
