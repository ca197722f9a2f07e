#pragma once
#include <filesystem>
#include <string>

#include "platform/LoginItem.h"

namespace vextil {

// The login item as an XDG autostart entry: <autostart dir>/vextil.desktop,
// which every desktop that follows the autostart rules starts at login.
class XdgAutostartLoginItem final : public LoginItem {
public:
    static constexpr const char* fileName = "vextil.desktop";

    // executable: the program to start, an absolute path.
    XdgAutostartLoginItem(std::filesystem::path autostartDir, std::filesystem::path executable);

    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when that is unset,
    // empty or not absolute.
    static std::filesystem::path defaultAutostartDir();

    Status<> registerItem() override;
    Status<> unregisterItem() override;
    bool isRegistered() const override;

    std::filesystem::path entryPath() const { return dir_ / fileName; }
    // The entry's text for this executable.
    std::string entryText() const;
    // A path as one Exec argument: quoted, with the characters the desktop
    // entry rules reserve escaped, and "%" doubled.
    static std::string quoteExecArgument(const std::string& path);

private:
    std::filesystem::path dir_;
    std::filesystem::path executable_;
};

} // namespace vextil
