#pragma once
#include <array>
#include <string_view>

namespace vextil {

// Application ids (the stored "bundleIdentifier") that the selection actions
// treat specially. Each list keeps the original ids and adds the ids the same
// applications have on Linux: desktop-file ids (also Flatpak's) and the
// lower-cased window classes used when there is no desktop file.
// Membership is exact and case-sensitive. ApplicationDetector answers from
// these lists.

inline constexpr auto webContentApplicationIds = std::to_array<std::string_view>({
    "com.google.Chrome", "com.apple.Safari", "org.mozilla.firefox", "com.microsoft.edgemac",
    "com.operasoftware.Opera", "com.brave.Browser", "com.github.atom", "com.microsoft.VSCode",
    "com.discord.Discord", "com.tinyspeck.slackmacgap", "com.spotify.client",
    // Firefox
    "firefox", "firefox-esr",
    // Chromium and Chrome
    "chromium", "chromium-browser", "org.chromium.Chromium", "google-chrome",
    "google-chrome-stable", "google-chrome-beta", "google-chrome-unstable",
    // Edge
    "microsoft-edge", "microsoft-edge-stable", "microsoft-edge-beta", "microsoft-edge-dev",
    "com.microsoft.Edge",
    // Opera
    "opera", "com.opera.Opera",
    // Brave
    "brave-browser", "brave-browser-stable",
    // Atom
    "atom", "io.atom.Atom",
    // Visual Studio Code
    "code", "code-oss", "code-url-handler", "com.visualstudio.code",
    // Discord
    "discord", "com.discordapp.Discord",
    // Slack
    "slack", "com.slack.Slack",
    // Spotify
    "spotify", "com.spotify.Client", "spotify-client",
});

inline constexpr auto designCanvasApplicationIds = std::to_array<std::string_view>({
    "com.figma.Desktop", "com.adobe.illustrator", "com.adobe.Photoshop",
    "com.bohemiancoding.sketch3", "com.adobe.AfterEffects", "com.adobe.InDesign",
    // Figma has no official Linux build; these are the desktop wrapper's ids.
    "figma-linux", "io.github.Figma_Linux.figma_linux", "figma",
});

// Terminal emulators: copy and paste are Ctrl+Shift+C/V there, because
// Ctrl+C interrupts the running program.
inline constexpr auto terminalApplicationIds = std::to_array<std::string_view>({
    "org.gnome.Terminal", "gnome-terminal", "gnome-terminal-server", "org.gnome.Console", "kgx",
    "org.gnome.Ptyxis", "xfce4-terminal", "org.xfce.terminal", "org.kde.konsole", "konsole",
    "org.kde.yakuake", "yakuake", "mate-terminal", "tilix", "com.gexperts.Tilix", "terminator",
    "xterm", "uxterm", "debian-xterm", "debian-uxterm", "lxterm", "urxvt", "rxvt-unicode",
    "rxvt", "urxvt-tabbed", "kitty", "alacritty", "Alacritty", "org.alacritty.Alacritty",
    "org.wezfurlong.wezterm", "wezterm", "lxterminal", "qterminal", "terminology", "sakura",
    "guake", "tilda", "st", "st-256color", "cool-retro-term", "deepin-terminal",
    "io.elementary.terminal", "x-terminal-emulator", "eterm", "foot", "hyper", "termite",
    "com.raggesilver.BlackBox", "contour", "org.contourterminal.Contour", "zutty",
    "com.mitchellh.ghostty",
});

bool isWebContentApplication(std::string_view bundleIdentifier);
bool isDesignCanvasApplication(std::string_view bundleIdentifier);
bool isTerminalApplication(std::string_view bundleIdentifier);

} // namespace vextil
