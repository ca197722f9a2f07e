#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/KeyValueStoreProtocol.h"
#include "model/Uuid.h"

namespace vextil {

// An application in which the layout-switch hotkey does nothing. Its id lives
// only in memory: every record made or decoded draws a new one.
struct ExcludedProgram {
    Uuid id;
    std::string bundleIdentifier;
    std::string name;
    std::optional<Bytes> iconData;  // for display only; never stored
    bool isEnabled = true;

    ExcludedProgram(std::string bundleIdentifier, std::string name, std::optional<Bytes> iconData, bool isEnabled);

    // {"bundleIdentifier", "name", "isEnabled"}, all three required.
    nlohmann::json toJson() const;
    static std::optional<ExcludedProgram> fromJson(const nlohmann::json& j);

    // Identity, not content.
    friend bool operator==(const ExcludedProgram& a, const ExcludedProgram& b) { return a.id == b.id; }
};

} // namespace vextil
