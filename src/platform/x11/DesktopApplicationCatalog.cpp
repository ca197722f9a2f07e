/*
 * Keeps the installed applications in a map by desktop-file id, built from a folder scan and
 * handed out as copies. The constructor fills the map and a listing rebuilds it first, while a
 * lookup by id answers from the last rebuild and can miss a newer install.
 */
#include "platform/x11/DesktopApplicationCatalog.h"

#include <algorithm>

#include "platform/x11/DesktopEntryIndex.h"

namespace vextil {
namespace fs = std::filesystem;

DesktopApplicationCatalog::DesktopApplicationCatalog(std::vector<fs::path> dataDirs, std::string language)
    : dirs_(std::move(dataDirs)), language_(std::move(language)) {
    reload();
}

// Hidden entries and ones without a name still shadow later folders.
void DesktopApplicationCatalog::reload() {
    entries_.clear();
    for (auto& [id, entry] : DesktopEntryIndex::scan(dirs_, language_))
        if (entry && !entry->name.empty()) entries_.emplace(id, Entry{id, entry->name, entry->icon, entry->path});
}

std::vector<ApplicationCatalog::Entry> DesktopApplicationCatalog::installedApplications() {
    reload();
    std::vector<Entry> out;
    out.reserve(entries_.size());
    for (const auto& [id, entry] : entries_) out.push_back(entry);
    // The map yields id order, which the stable sort keeps among equal names. Names compare by
    // bytes, so "Zed" comes before "apt".
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

std::optional<ApplicationCatalog::Entry> DesktopApplicationCatalog::application(const std::string& id) const {
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

} // namespace vextil
