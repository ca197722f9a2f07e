#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TypedWords.h"

namespace vextil::e2e {

// The corrector's own decisions: the real keyboard hub, tracker, auto-replacer
// and executor with the shipped word lists on the fake platform, typed at a
// leisurely pace in virtual time, where nothing races. What it leaves in its
// text field is what the real program must leave at any speed.
class CorrectorReference {
public:
    explicit CorrectorReference(const std::filesystem::path& resourceDir);
    ~CorrectorReference();

    // The key and Shift that give a character in a layout (us, ru).
    std::optional<KeyStroke> keyFor(const std::string& character, bool russian) const;
    // The text after typing the words, each followed by a Space, into an
    // empty field with the English layout active.
    std::string type(const std::vector<TypedWord>& words);
    // The field's text after each key of one word and after its Space, typed
    // into an empty field with the given layout active.
    std::vector<std::string> textsAfterEachKey(const TypedWord& word, bool startRussian);

private:
    struct Rig;
    std::filesystem::path resourceDir_;
    std::unique_ptr<Rig> keys_;  // only its key table is used
};

} // namespace vextil::e2e
