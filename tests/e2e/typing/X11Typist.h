#pragma once
#include <chrono>
#include <vector>

#include "TypedWords.h"

namespace vextil::e2e {

class UserKeyboard;

// How fast the user types: a key every `perKey`, each held down for `held`.
struct TypingPace {
    std::chrono::microseconds perKey;
    std::chrono::microseconds held;
};

// Types the words on the user's keyboard (the Xvfb keyboard) at the pace,
// each followed by a Space; Shift goes down just before its key and up just
// after it. The pace is kept against the clock, not slept key by key.
void typeOnX11(UserKeyboard& keyboard, const std::vector<TypedWord>& words, TypingPace pace);

} // namespace vextil::e2e
