/*
 * Carries one of three outcomes as a plain comparable value, built by factory functions that fill
 * in the texts and the layout for a replacement alone.
 */
#pragma once
#include <string>

#include "engine/KeyboardLayout.h"

namespace vextil {

// The auto-replacer's answer for a typed text.
struct ReplacementDecision {
    enum class Kind { Replace, NoAction, WaitForMore };
    Kind kind = Kind::NoAction;
    std::string from;                          // Replace only
    std::string to;                            // Replace only
    KeyboardLayout targetLayout = KeyboardLayout::EnUS;  // Replace only

    // Both strings are taken by value and moved into the result, so passing temporaries costs no
    // copy.
    static ReplacementDecision replace(std::string from, std::string to, KeyboardLayout layout) {
        return {Kind::Replace, std::move(from), std::move(to), layout};
    }
    static ReplacementDecision noAction() { return {}; }
    static ReplacementDecision waitForMore() { return {Kind::WaitForMore, {}, {}, KeyboardLayout::EnUS}; }
    bool operator==(const ReplacementDecision&) const = default;
};

} // namespace vextil
