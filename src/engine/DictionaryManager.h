#pragma once
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/NotificationCenter.h"
#include "core/Scheduler.h"
#include "engine/BloomFilter.h"
#include "engine/DictionaryManagerProtocol.h"
#include "engine/StaticTrie.h"
#include "engine/TrieNode.h"
#include "engine/UserDictionaryProtocol.h"

namespace vextil {

// The dictionary service: the English and Russian base lists in packed tries
// with a Bloom filter per language, plus the user's words. Thread-safe; the
// analyses are on the typing path.
class DictionaryManager final : public DictionaryManagerProtocol {
public:
    struct Dependencies {
        std::shared_ptr<UserDictionaryProtocol> userDictionary;  // required
        Scheduler* scheduler = nullptr;                          // required
        NotificationCenter* center = nullptr;                    // required
        // Where "en.txt" and "ru.txt" are looked for: each folder, then its
        // "Dictionaries" sub-folder, in order.
        std::vector<std::filesystem::path> resourceDirs;
        // Where a list that did not load is named; standard output when null.
        std::ostream* diagnostics = nullptr;
    };

    static constexpr int64_t englishExpectedCount = 100000;
    static constexpr int64_t russianExpectedCount = 200000;
    static constexpr double falsePositiveRate = 0.01;

    explicit DictionaryManager(Dependencies deps);
    ~DictionaryManager() override;

    // The process-wide instance, wired once at start-up (null until then).
    static DictionaryManager* shared();
    static void setShared(DictionaryManager* manager);

    void loadDictionaries() override;
    PrefixAnalysis analyzePrefix(std::string_view text) const override;
    PrefixAnalysis analyzeCompleteWord(std::string_view text) const override;
    bool hasPrefix(std::string_view text, KeyboardLayout layout) const override;
    bool isCompleteWord(std::string_view text, KeyboardLayout layout) const override;
    void addUserWord(std::string_view word) override;
    void removeUserWord(std::string_view word) override;
    std::vector<std::string> getUserWords() const override;
    bool isUserWord(std::string_view word) const override;
    void reloadDictionaries() override;
    void reloadUserDictionary() override;

    bool isLoaded() const;
    // False when a base list is missing, unreadable or holds no word: the
    // analyses then answer as if nothing were loaded.
    bool baseListsAvailable() const;
    bool isReloading() const;
    void setUserDictionary(std::shared_ptr<UserDictionaryProtocol> store);
    std::shared_ptr<UserDictionaryProtocol> userDictionary() const;

    std::optional<std::filesystem::path> dictionaryPath(const std::string& name) const;
    // English for the first a..z, Russian for the first а..џ, else English.
    static KeyboardLayout detectLanguage(std::string_view word);

    // Diagnostics for the benchmark.
    size_t staticNodeCount() const;
    size_t staticMemoryBytes() const;

private:
    struct State;
    struct Lists;
    PrefixAnalysis analyze(std::string_view text, bool prefixMode) const;
    bool loadLocked();  // answers whether the load completed
    void applyUserWordsLocked(const std::vector<std::string>& words, bool testStaticTries);
    void insertUserWordLocked(const std::string& word, KeyboardLayout layout);
    void announceReload();
    void startUserReload();
    void finishUserReload(std::vector<std::string> words, uint64_t generation);

    Dependencies deps_;
    mutable std::recursive_mutex lock_;
    std::unique_ptr<State> state_;
    std::shared_ptr<int> alive_;  // deferred tasks check it before touching this
};

} // namespace vextil
