#pragma once
#include <optional>
#include <string>
#include <vector>

namespace vextil {

// The applications installed for the user, as the settings window offers
// them for exclusion. Plain files; main thread.
class ApplicationCatalog {
public:
    struct Entry {
        std::string bundleIdentifier;  // the desktop-file id without ".desktop"
        std::string name;              // the localised display name
        std::string iconName;          // theme icon name or absolute file path; may be empty
        std::string path;              // the desktop file
        bool operator==(const Entry&) const = default;
    };

    virtual ~ApplicationCatalog() = default;
    // Every installed application, re-read now, sorted by name.
    virtual std::vector<Entry> installedApplications() = 0;
    // One application by its id, from the last reading; none when not installed.
    virtual std::optional<Entry> application(const std::string& bundleIdentifier) const = 0;
};

} // namespace vextil
