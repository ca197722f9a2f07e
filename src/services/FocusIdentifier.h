#pragma once
#include <optional>
#include <string>

namespace vextil {

class Workspace;
struct FocusedElement;

// Tells whether the focus moved while a request ran: the frontmost
// application, the focused element's role and the tracker's focus
// generation, which grows at every focus change (two fields of one role in
// one window differ by it).
struct FocusIdentifier {
    // None without a focused element or without a role.
    static std::optional<std::string> of(const std::optional<FocusedElement>& element, const Workspace& workspace);
};

} // namespace vextil
