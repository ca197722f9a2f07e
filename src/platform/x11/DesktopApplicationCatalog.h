#pragma once
#include <filesystem>
#include <map>
#include <vector>

#include "platform/ApplicationCatalog.h"

namespace vextil {

// The installed applications from the desktop files under applications/ of
// the XDG data folders; an earlier folder shadows a later one, hidden entries
// and non-applications are left out.
class DesktopApplicationCatalog final : public ApplicationCatalog {
public:
    // `language` picks localised names, as DesktopEntryIndex does.
    explicit DesktopApplicationCatalog(std::vector<std::filesystem::path> dataDirs, std::string language = {});

    std::vector<Entry> installedApplications() override;
    std::optional<Entry> application(const std::string& bundleIdentifier) const override;

private:
    void reload();

    std::vector<std::filesystem::path> dirs_;
    std::string language_;
    std::map<std::string, Entry> entries_;
};

} // namespace vextil
