/*
 * Answers exclusion queries from an in-memory set that the test can edit, and remembers the last
 * application reported along with how many reports came in.
 */
#pragma once
#include <set>
#include <string>

#include "keyboard/ExclusionServiceProtocol.h"

namespace vextil::fakes {

// Excludes the applications the test lists.
class FakeExclusionService final : public ExclusionServiceProtocol {
public:
    explicit FakeExclusionService(std::set<std::string> excluded = {}) : excluded(std::move(excluded)) {}
    std::string currentAppBundleID() const override { return current; }
    void updateCurrentApp(const std::string& id) override {
        current = id;
        ++updates;
    }
    // An empty id counts as not excluded, even if the set holds an empty string.
    bool isExcluded(const std::string& id) const override { return !id.empty() && excluded.count(id) != 0; }

    std::set<std::string> excluded;
    std::string current;
    int updates = 0;
};

} // namespace vextil::fakes
