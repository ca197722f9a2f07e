#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vextil {

// One application's desktop file, as far as the program needs it.
struct DesktopEntry {
    std::string id;  // desktop-file id without ".desktop"
    std::string name;
    std::string icon;
    std::string startupWMClass;
    std::string path;  // the desktop file, when read from one
};

// The desktop files under applications/ of the XDG data folders, with the
// lookups that name a window's application. Plain files, no X.
class DesktopEntryIndex {
public:
    // $XDG_DATA_HOME, then $XDG_DATA_DIRS (with their defaults).
    static std::vector<std::filesystem::path> dataDirs();
    // `language` picks localised names ("ru_RU" tries Name[ru_RU], Name[ru]).
    explicit DesktopEntryIndex(std::vector<std::filesystem::path> dataDirs, std::string language = {});

    // Re-reads the folders (applications may be installed at any time).
    void reload();
    std::optional<DesktopEntry> byId(const std::string& id) const;
    // The entry for a window: its declared application id first, then the
    // entry whose StartupWMClass is the window's class or instance, then an
    // id equal to either (case-insensitive) or ending in ".<either>".
    std::optional<DesktopEntry> forWindow(const std::string& declaredId, const std::string& wmInstance,
                                          const std::string& wmClass) const;

    // Every desktop file under applications/ of the folders, by id (the path
    // under applications/ with '/' as '-'). The first folder that names an id
    // decides, also when its entry is hidden or no application (none).
    static std::map<std::string, std::optional<DesktopEntry>> scan(const std::vector<std::filesystem::path>& dataDirs,
                                                                   const std::string& language);
    // Parses one file's [Desktop Entry] group; none for hidden or non-application entries.
    static std::optional<DesktopEntry> parse(const std::string& contents, const std::string& id,
                                             const std::string& language);

private:
    std::vector<std::filesystem::path> dirs_;
    std::string language_;
    std::map<std::string, DesktopEntry> byId_;
};

} // namespace vextil
