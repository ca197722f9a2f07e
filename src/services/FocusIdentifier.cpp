/*
 * Joins application, role and focus generation into one string to compare before and after a
 * request; without a named frontmost application, role AXTextArea at generation 7 gives
 * "unknown:AXTextArea:7".
 */
#include "services/FocusIdentifier.h"

#include "platform/Accessibility.h"
#include "platform/Workspace.h"

namespace vextil {

std::optional<std::string> FocusIdentifier::of(const std::optional<FocusedElement>& element,
                                               const Workspace& workspace) {
    if (!element || element->role.empty()) return std::nullopt;
    auto app = workspace.frontmostApplication();
    const std::string bundle = app && !app->bundleIdentifier.empty() ? app->bundleIdentifier : "unknown";
    return bundle + ":" + element->role + ":" + std::to_string(element->focusGeneration);
}

} // namespace vextil
