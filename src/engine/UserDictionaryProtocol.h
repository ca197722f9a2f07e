#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"

namespace vextil {

// The user's own word list ("user.txt") and its settings keys.
class UserDictionaryProtocol {
public:
    using Completion = std::function<void(Status<>)>;
    // Edits the list in place; false leaves the file as it is.
    using WordsChange = std::function<bool(std::vector<std::string>&)>;

    virtual ~UserDictionaryProtocol() = default;
    // The valid words of the file in file order; empty when missing or unreadable.
    virtual std::vector<std::string> loadWords() const = 0;
    // As loadWords, but an existing file that cannot be read is an error.
    virtual Result<std::vector<std::string>> readWords() const = 0;
    // Writes the list sorted with a final line feed and stamps the keys; a
    // failed write stamps nothing and announces nothing.
    virtual Status<> saveWords(const std::vector<std::string>& words) = 0;
    virtual Status<> addWord(std::string_view word) = 0;
    virtual Status<> removeWord(std::string_view word) = 0;
    // Reads the list, lets change() edit it and saves the result as saveWords
    // does, all as one step: no other save lands between the read and the
    // write. Answers whether it wrote. An implementation over a file that
    // others write too must hold its file lock throughout; this default is for
    // lists that only one thread touches.
    virtual Result<bool> updateWords(const WordsChange& change) {
        auto words = readWords();
        if (!words.ok()) return Result<bool>::failure(words.error());
        auto list = words.value();
        if (!change(list)) return Result<bool>::success(false);
        auto saved = saveWords(list);
        if (!saved.ok()) return Result<bool>::failure(saved.error());
        return Result<bool>::success(true);
    }
    // Lower-cased, then trimmed of white space and line breaks.
    virtual std::string normalize(std::string_view word) const = 0;
    // 1 to 50 characters, each a letter, "-" or "'".
    virtual bool isValid(std::string_view word) const = 0;
    // "user_dictionary_timestamp" when it holds an integer, else 0.
    virtual int64_t localTimestamp() const = 0;
    virtual std::string currentHash() const = 0;
    // Replaces the file by the server's list off the calling thread, stamps
    // the server's timestamp, asks for no upload; completion (optional) gets
    // the result. With onlyIfUnmodified, a local save that landed since the
    // caller looked wins: nothing is written and the completion gets
    // modifiedSinceCheck.
    virtual void applyServerWords(std::vector<std::string> words, int64_t timestamp,
                                  Completion completion = {}, bool onlyIfUnmodified = false) = 0;
    static constexpr const char* modifiedSinceCheck = "the word list changed since it was checked";
};

} // namespace vextil
