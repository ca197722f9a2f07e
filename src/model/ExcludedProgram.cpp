/*
 * Holds one excluded application and converts it to and from JSON; the id and the icon are left
 * out of the JSON, so a decoded record never equals the one it was encoded from.
 */
#include "model/ExcludedProgram.h"

#include "model/RecordFields.h"

namespace vextil {

ExcludedProgram::ExcludedProgram(std::string bundleIdentifier, std::string name, std::optional<Bytes> iconData,
                                 bool isEnabled)
    : id(Uuid::random()), bundleIdentifier(std::move(bundleIdentifier)), name(std::move(name)),
      iconData(std::move(iconData)), isEnabled(isEnabled) {}

nlohmann::json ExcludedProgram::toJson() const {
    return {{"bundleIdentifier", bundleIdentifier}, {"name", name}, {"isEnabled", isEnabled}};
}

std::optional<ExcludedProgram> ExcludedProgram::fromJson(const nlohmann::json& j) {
    auto bundle = recordfields::requiredString(j, "bundleIdentifier");
    auto name = recordfields::requiredString(j, "name");
    auto enabled = recordfields::requiredBool(j, "isEnabled");
    // One missing or mistyped field rejects the whole record; isEnabled gets no default here.
    if (!bundle || !name || !enabled) return std::nullopt;
    return ExcludedProgram(std::move(*bundle), std::move(*name), std::nullopt, *enabled);
}

} // namespace vextil
