/*
 * Each question is one exact linear search through a shared template, because the lists are arrays
 * of different sizes.
 */
#include "keyboard/ApplicationIds.h"

#include <algorithm>

namespace vextil {
namespace {

template <class List>
bool contains(const List& list, std::string_view id) {
    // An empty id is answered with false before the list is searched.
    return !id.empty() && std::find(list.begin(), list.end(), id) != list.end();
}

} // namespace

bool isWebContentApplication(std::string_view bundleIdentifier) {
    return contains(webContentApplicationIds, bundleIdentifier);
}

bool isDesignCanvasApplication(std::string_view bundleIdentifier) {
    return contains(designCanvasApplicationIds, bundleIdentifier);
}

bool isTerminalApplication(std::string_view bundleIdentifier) {
    return contains(terminalApplicationIds, bundleIdentifier);
}

} // namespace vextil
