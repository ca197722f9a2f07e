#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace vextil {

// A random 256-bit key of this installation in a file of its own (mode 0600
// in a 0700 folder), made on first use. It seals the device token when the
// desktop has no Secret Service: the settings file alone, in a backup or a
// shared dotfiles folder, then opens nothing.
class InstallationKeyFile {
public:
    using Key = std::array<uint8_t, 32>;

    explicit InstallationKeyFile(std::filesystem::path path) : path_(std::move(path)) {}

    // The stored key, or a new one stored now; absent when neither can be had
    // (the folder is not writable, the file is not ours). A file of another
    // size is replaced: what it sealed could not be opened anyway.
    std::optional<Key> loadOrCreate() const;

    const std::filesystem::path& path() const { return path_; }

private:
    std::optional<Key> read() const;
    std::filesystem::path path_;
};

} // namespace vextil
