#pragma once
#include <string>

#include "platform/ApplicationCatalog.h"

namespace vextil {

// An application the user chose to exclude.
struct ProgramInfo {
    std::string bundleIdentifier;
    std::string name;
    std::string path;

    static ProgramInfo from(const ApplicationCatalog::Entry& entry) {
        return {entry.bundleIdentifier, entry.name.empty() ? entry.bundleIdentifier : entry.name, entry.path};
    }
    bool operator==(const ProgramInfo&) const = default;
};

} // namespace vextil
