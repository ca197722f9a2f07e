#pragma once
#include <filesystem>
#include <memory>
#include <vector>

#include "core/Clock.h"
#include "core/NotificationCenter.h"
#include "core/Scheduler.h"
#include "engine/UserDictionaryProtocol.h"
#include "model/KeyValueStoreProtocol.h"
#include "platform/Paths.h"

namespace vextil {

// Posted after every successful local save (not after a server list): the
// synchronisation schedules an upload on it.
inline constexpr const char* userDictionaryDidSaveLocallyNotification = "userDictionaryDidSaveLocally";

// The single writer of "user.txt". Several instances may work on one file:
// every write replaces the whole file atomically, and writes are serialised
// process-wide.
class UserDictionary final : public UserDictionaryProtocol {
public:
    struct Options {
        Scheduler* scheduler = nullptr;      // server lists are written on its serial queue; inline when null
        NotificationCenter* center = nullptr; // gets userDictionaryDidSaveLocally; none when null
        std::vector<std::filesystem::path> seedDirs; // resource folders holding the "user.txt" seed
    };

    // An empty path makes every operation a no-op that answers empty.
    UserDictionary(KeyValueStoreProtocol& store, const Clock& clock, std::filesystem::path path,
                   Options options);
    UserDictionary(KeyValueStoreProtocol& store, const Clock& clock, std::filesystem::path path)
        : UserDictionary(store, clock, std::move(path), Options()) {}

    // <data folder>/user.txt, or empty when there is no data folder.
    static std::filesystem::path defaultPath(const Paths& paths);

    std::vector<std::string> loadWords() const override;
    Result<std::vector<std::string>> readWords() const override;
    Status<> saveWords(const std::vector<std::string>& words) override;
    Status<> addWord(std::string_view word) override;
    Status<> removeWord(std::string_view word) override;
    Result<bool> updateWords(const WordsChange& change) override;
    std::string normalize(std::string_view word) const override { return normalized(word); }
    bool isValid(std::string_view word) const override { return valid(word); }
    int64_t localTimestamp() const override;
    std::string currentHash() const override;
    void applyServerWords(std::vector<std::string> words, int64_t timestamp, Completion completion = {},
                          bool onlyIfUnmodified = false) override;

    const std::filesystem::path& path() const { return path_; }

    static std::string normalized(std::string_view word);
    static bool valid(std::string_view word);
    // Splits at every line break and normalises each line.
    static std::vector<std::string> normalizedLines(std::string_view text);
    // Keeps the non-empty, non-comment lines that are valid words.
    static std::vector<std::string> wordLines(const std::vector<std::string>& lines);
    // SHA-256 of the sorted words joined by line feeds, 64 lower-case hex digits.
    static std::string hash(std::vector<std::string> words);
    // The file content: sorted, a line feed after every word.
    static std::string fileContent(std::vector<std::string> words);

private:
    void ensureFileExists();
    Status<> writeAndStamp(const std::vector<std::string>& words);
    void announceLocalSave();

    KeyValueStoreProtocol& store_;
    const Clock& clock_;
    std::filesystem::path path_;
    Options options_;
    std::shared_ptr<SerialQueue> fileOps_;
};

} // namespace vextil
