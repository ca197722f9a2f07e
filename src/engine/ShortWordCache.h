#pragma once
#include <atomic>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/DictionaryManagerProtocol.h"
#include "engine/KeyboardLayout.h"
#include "engine/LayoutConverter.h"

namespace vextil {

// Whether a finished word of 1 to 3 characters is to be replaced, and by what.
struct ShortTokenEntry {
    bool shouldReplace = false;
    std::optional<std::string> convertedToken;
    std::optional<KeyboardLayout> targetLayout;

    static ShortTokenEntry noReplacement() { return {}; }
    bool operator==(const ShortTokenEntry&) const = default;
};

using ShortTokenMap = std::unordered_map<std::string, ShortTokenEntry>;

// The short-word cache: prebuilt off the main thread from the short words of
// the word lists and the user's words at every reload, and filled by the
// finished-word analysis. The map is touched on the main thread only.
class ShortWordCache {
public:
    static constexpr size_t maxLength = 3;

    std::optional<ShortTokenEntry> find(const std::string& word) const;
    void record(const std::string& word, ShortTokenEntry entry) { entries_[word] = std::move(entry); }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    bool isReady() const { return ready_; }
    void setReady(bool ready) { ready_ = ready; }

    // A build started now; only the latest build may publish.
    uint64_t beginBuild() { return ++buildGeneration_; }
    // Replaces every entry when the build is still the latest.
    bool publish(uint64_t generation, ShortTokenMap entries);

    // The short words (1 to 3 letters, lower-cased, trimmed) of a word list's text.
    static std::vector<std::string> shortWords(std::string_view listText);
    static std::vector<std::string> shortWords(const std::vector<std::string>& words);
    // Fills entries for words expected to convert into one language (fixed
    // target), or into either (no target).
    static void fill(const std::vector<std::string>& words, std::optional<KeyboardLayout> target,
                     const DictionaryManagerProtocol& dictionaries, const LayoutConverter& converter,
                     ShortTokenMap& into);

private:
    ShortTokenMap entries_;
    std::atomic<bool> ready_{false};
    std::atomic<uint64_t> buildGeneration_{0};
};

} // namespace vextil
