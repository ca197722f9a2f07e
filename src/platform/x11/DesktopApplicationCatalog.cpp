#include "platform/x11/DesktopApplicationCatalog.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/x11/DesktopEntryIndex.h"

namespace vextil {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t maxDesktopFileBytes = 256 * 1024;

// The id is the path under applications/ with '/' as '-'; the first folder
// that names an id decides, also when its entry is hidden.
void scan(const fs::path& root, const fs::path& dir, const std::string& language,
          std::map<std::string, std::optional<ApplicationCatalog::Entry>>& out, int depth) {
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(dir, ec)) {
        if (item.is_directory(ec)) {
            if (depth < 3) scan(root, item.path(), language, out, depth + 1);
            continue;
        }
        if (item.path().extension() != ".desktop" || item.file_size(ec) > maxDesktopFileBytes) continue;
        auto id = fs::relative(item.path(), root, ec).replace_extension().string();
        std::replace(id.begin(), id.end(), '/', '-');
        if (id.empty() || out.count(id)) continue;
        std::ifstream file(item.path());
        std::stringstream contents;
        contents << file.rdbuf();
        auto parsed = DesktopEntryIndex::parse(contents.str(), id, language);
        if (parsed && !parsed->name.empty())
            out.emplace(id, ApplicationCatalog::Entry{id, parsed->name, parsed->icon, item.path().string()});
        else
            out.emplace(id, std::nullopt);
    }
}

} // namespace

DesktopApplicationCatalog::DesktopApplicationCatalog(std::vector<fs::path> dataDirs, std::string language)
    : dirs_(std::move(dataDirs)), language_(std::move(language)) {
    reload();
}

void DesktopApplicationCatalog::reload() {
    std::map<std::string, std::optional<Entry>> found;
    for (const auto& dir : dirs_) scan(dir / "applications", dir / "applications", language_, found, 0);
    entries_.clear();
    for (auto& [id, entry] : found)
        if (entry) entries_.emplace(id, std::move(*entry));
}

std::vector<ApplicationCatalog::Entry> DesktopApplicationCatalog::installedApplications() {
    reload();
    std::vector<Entry> out;
    out.reserve(entries_.size());
    for (const auto& [id, entry] : entries_) out.push_back(entry);
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

std::optional<ApplicationCatalog::Entry> DesktopApplicationCatalog::application(const std::string& id) const {
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

} // namespace vextil
