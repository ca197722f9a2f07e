#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace vextil {

// A stable identifier of this device for the API server. It is derived from
// the machine id as an application-specific value (HMAC-SHA256 keyed for this
// program), so the raw machine id never leaves the machine and other programs
// cannot correlate it. Without a usable machine id a random id is generated
// once and kept in fallbackFile.
class MachineIdentity {
public:
    static inline const std::vector<std::filesystem::path> defaultMachineIdFiles{"/etc/machine-id",
                                                                                 "/var/lib/dbus/machine-id"};

    // 64 lower-case hexadecimal characters.
    static std::string deviceIdentifier(const std::filesystem::path& fallbackFile,
                                        const std::vector<std::filesystem::path>& machineIdFiles = defaultMachineIdFiles);

    // The application-specific id for a machine id of 32 hexadecimal characters.
    static std::string applicationSpecificId(const std::string& machineId);
};

} // namespace vextil
