#pragma once
#include <set>
#include <string>
#include <vector>

#include "engine/DictionaryManagerProtocol.h"

namespace vextil::fakes {

// Word lists the test names, answering the analyses as the dictionary
// manager does (Latin-first text is English only, Cyrillic-first Russian
// only, anything else both). Tests that watch reloads derive from it.
class FakeDictionary : public DictionaryManagerProtocol {
public:
    FakeDictionary(std::vector<std::string> english, std::vector<std::string> russian);

    void loadDictionaries() override { loaded_ = true; }
    PrefixAnalysis analyzePrefix(std::string_view text) const override;
    PrefixAnalysis analyzeCompleteWord(std::string_view text) const override;
    bool hasPrefix(std::string_view text, KeyboardLayout layout) const override;
    bool isCompleteWord(std::string_view text, KeyboardLayout layout) const override;
    void addUserWord(std::string_view word) override;
    void removeUserWord(std::string_view word) override { userWords_.erase(std::string(word)); }
    std::vector<std::string> getUserWords() const override { return {userWords_.begin(), userWords_.end()}; }
    bool isUserWord(std::string_view word) const override { return userWords_.count(std::string(word)) != 0; }
    void reloadDictionaries() override {}
    void reloadUserDictionary() override {}

    void setLoaded(bool loaded) { loaded_ = loaded; }
    mutable int analyses = 0;

private:
    PrefixAnalysis analyze(std::string_view text, bool prefixMode) const;
    static bool contains(const std::set<std::string>& words, const std::string& w, bool prefixMode);

    std::set<std::string> english_, russian_, userWords_;
    bool loaded_ = true;
};

} // namespace vextil::fakes
