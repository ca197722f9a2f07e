/*
 * Sorts applications into browser, canvas or desktop by bundle identifier, and answers questions
 * about the frontmost one by asking the workspace anew on each call.
 */
#include "keyboard/ApplicationDetector.h"

#include "keyboard/ApplicationIds.h"
#include "platform/Workspace.h"

namespace vextil {

ApplicationDetector::ApplicationType ApplicationDetector::typeOf(std::string_view id) {
    // The web test comes first, so an identifier that passes both tests is a Browser.
    if (isWebContentApplication(id)) return ApplicationType::Browser;
    if (isDesignCanvasApplication(id)) return ApplicationType::Canvas;
    return ApplicationType::Desktop;
}

ApplicationDetector::ApplicationType ApplicationDetector::detect(const Workspace& workspace) {
    auto app = workspace.frontmostApplication();
    // No frontmost application is treated like an unlisted one.
    if (!app) return ApplicationType::Desktop;
    return typeOf(app->bundleIdentifier);
}

std::optional<std::string> ApplicationDetector::frontmostBundleIdentifier(const Workspace& workspace) {
    auto app = workspace.frontmostApplication();
    if (!app) return std::nullopt;
    return app->bundleIdentifier;
}

bool ApplicationDetector::isTerminalFrontmost(const Workspace& workspace) {
    auto app = workspace.frontmostApplication();
    // False as well when nothing is frontmost.
    return app && isTerminalApplication(app->bundleIdentifier);
}

} // namespace vextil
