#pragma once
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "model/KeyValueStoreProtocol.h"

namespace vextil {

class NotificationCenter;

// The settings store: typed values kept in memory and persisted as one JSON
// file, rewritten atomically (temporary file, fsync, rename) after every change,
// mode 0600 in a 0700 folder. Each value is stored with its type, so an
// integer reads back as an integer and bytes as bytes after a restart.
// Thread-safe; the change notification is posted after every change. Keep one
// instance per file in a process: each rewrites the whole file from its memory.
class JsonKeyValueStore final : public KeyValueStoreProtocol {
public:
    enum class FileState {
        Fresh,        // no file yet
        Loaded,       // the file was read
        Quarantined,  // the file did not parse; it was moved aside to quarantinePath()
        ReadOnly,     // the file could not be read or moved aside: never overwritten
    };

    // Opens (or prepares) directory/fileName; center may be null.
    JsonKeyValueStore(std::filesystem::path directory, NotificationCenter* center,
                      std::string fileName = "settings.json");

    std::optional<Bytes> data(const std::string& key) const override;
    void set(const std::string& key, std::optional<SettingValue> value) override;
    std::optional<std::string> string(const std::string& key) const override;
    bool boolean(const std::string& key) const override;
    std::optional<SettingValue> object(const std::string& key) const override;
    void removeObject(const std::string& key) override;
    void registerDefaults(const std::map<std::string, SettingValue>& defaults) override;

    // Whether a value is stored under key, leaving the registration domain aside.
    bool isStored(const std::string& key) const;

    FileState fileState() const;
    const std::filesystem::path& filePath() const { return file_; }
    // Where an unreadable file was moved; empty unless Quarantined.
    std::filesystem::path quarantinePath() const;
    // Whether the last write reached the disk (always true before any write).
    bool lastWriteSucceeded() const;

private:
    void load();
    void quarantine();
    void persist();
    bool writeAtomically(const std::string& text);
    std::string serialise() const;  // under mutex_

    std::filesystem::path directory_;
    std::filesystem::path file_;
    NotificationCenter* center_;

    mutable std::mutex mutex_;  // guards the fields below
    std::map<std::string, SettingValue> values_;
    std::map<std::string, SettingValue> registered_;
    // Entries this version cannot read, written back untouched.
    std::map<std::string, nlohmann::json> foreign_;
    FileState state_ = FileState::Fresh;
    std::filesystem::path quarantinePath_;
    uint64_t generation_ = 0;

    std::mutex writeMutex_;  // one writer at a time; guards writtenGeneration_
    uint64_t writtenGeneration_ = 0;
    bool lastWriteOk_ = true;  // under mutex_
};

} // namespace vextil
