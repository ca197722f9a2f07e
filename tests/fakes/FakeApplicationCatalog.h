/*
 * Serves a list of applications the test fills directly, counting each full listing in a public
 * counter but not the lookups by identifier.
 */
#pragma once
#include <algorithm>
#include <vector>

#include "platform/ApplicationCatalog.h"

namespace vextil::fakes {

// Installed applications the test names.
class FakeApplicationCatalog final : public ApplicationCatalog {
public:
    std::vector<Entry> installedApplications() override {
        ++readings;
        return entries;
    }
    std::optional<Entry> application(const std::string& id) const override {
        // The first match wins if two entries share an identifier.
        auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.bundleIdentifier == id; });
        if (it == entries.end()) return std::nullopt;
        return *it;
    }

    std::vector<Entry> entries;
    int readings = 0;
};

} // namespace vextil::fakes
