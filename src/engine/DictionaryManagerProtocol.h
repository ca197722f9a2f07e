#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/KeyboardLayout.h"
#include "engine/PrefixAnalysis.h"

namespace vextil {

// Posted on the main thread after every change of the loaded dictionaries.
inline constexpr const char* dictionariesDidReloadNotification = "dictionariesDidReload";

// The dictionary service as its users see it.
class DictionaryManagerProtocol {
public:
    virtual ~DictionaryManagerProtocol() = default;
    // Loads the base lists (once per process) and the user words.
    virtual void loadDictionaries() = 0;
    // Begins a word? 3 characters at least.
    virtual PrefixAnalysis analyzePrefix(std::string_view text) const = 0;
    // Is a word? 1 character at least.
    virtual PrefixAnalysis analyzeCompleteWord(std::string_view text) const = 0;
    // Begins a word of one language? 2 characters at least.
    virtual bool hasPrefix(std::string_view text, KeyboardLayout layout) const = 0;
    virtual bool isCompleteWord(std::string_view text, KeyboardLayout layout) const = 0;
    virtual void addUserWord(std::string_view word) = 0;
    virtual void removeUserWord(std::string_view word) = 0;
    // Sorted ascending (code-point order).
    virtual std::vector<std::string> getUserWords() const = 0;
    virtual bool isUserWord(std::string_view word) const = 0;
    virtual void reloadDictionaries() = 0;
    // Re-reads the user word file off the main thread and swaps the user
    // words in on the main thread. Call on the main thread.
    virtual void reloadUserDictionary() = 0;
};

} // namespace vextil
