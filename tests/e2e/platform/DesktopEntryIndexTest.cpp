/*
 * Checks how DesktopEntryIndex finds the desktop entry of a window, using small .desktop files in
 * two temporary data folders instead of the machine's own. A test writes its files first, then
 * builds the index and asks it by window properties or by id.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "platform/x11/DesktopEntryIndex.h"

namespace vextil {
namespace {

namespace fs = std::filesystem;

// Two data folders, the user's first, as the XDG lookup orders them.
class DesktopEntryIndexTest : public testing::Test {
protected:
    // The relative path may name a subfolder, which is created. The stream is a temporary and
    // closes at the end of its statement, so the contents are on disk before an index is built.
    void write(const QTemporaryDir& dir, const std::string& relative, const std::string& contents) {
        fs::path path = fs::path(dir.path().toStdString()) / "applications" / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << contents;
    }
    // Call it after the files are written. The locale "ru_RU" is what makes Name[ru] win over the
    // plain Name.
    DesktopEntryIndex index() {
        return DesktopEntryIndex({user.path().toStdString(), system.path().toStdString()}, "ru_RU");
    }
    QTemporaryDir user, system;
};

TEST_F(DesktopEntryIndexTest, NamesWindowsByDeclaredIdThenClassThenIdMatch) {
    write(system, "firefox-esr.desktop", "[Desktop Entry]\nType=Application\nName=Firefox ESR\nStartupWMClass=Firefox-esr\n");
    write(system, "org.gnome.gedit.desktop", "[Desktop Entry]\nType=Application\nName=Text Editor\nName[ru]=Редактор\n");
    write(system, "kde/konsole.desktop", "[Desktop Entry]\nType=Application\nName=Konsole\n");
    auto entries = index();
    struct Case {
        std::string declared, instance, windowClass, expectedId;
    };
    // The first window matches by StartupWMClass alone. A declared id works with or without
    // ".desktop", and a file in a subfolder gets its id by joining the parts: kde/konsole.desktop
    // becomes "kde-konsole". An empty expected id means no entry.
    for (const auto& c : std::vector<Case>{
             {"", "Navigator", "Firefox-esr", "firefox-esr"},
             {"org.gnome.gedit", "gedit", "Gedit", "org.gnome.gedit"},
             {"org.gnome.gedit.desktop", "", "", "org.gnome.gedit"},
             {"", "gedit", "Gedit", "org.gnome.gedit"},
             {"kde-konsole", "konsole", "konsole", "kde-konsole"},
             {"", "xterm", "XTerm", ""},
         }) {
        auto entry = entries.forWindow(c.declared, c.instance, c.windowClass);
        EXPECT_EQ(entry ? entry->id : std::string(), c.expectedId) << c.windowClass;
    }
    EXPECT_EQ(entries.byId("org.gnome.gedit")->name, "Редактор");
}

TEST_F(DesktopEntryIndexTest, UserFolderShadowsSystemAndHiddenEntriesVanish) {
    write(system, "code.desktop", "[Desktop Entry]\nType=Application\nName=Code\n");
    write(user, "code.desktop", "[Desktop Entry]\nType=Application\nName=My Code\n");
    write(system, "gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\n");
    // A hidden entry in the user's folder does more than drop out: it also covers the system's
    // visible entry of the same id.
    write(user, "gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
    write(system, "link.desktop", "[Desktop Entry]\nType=Link\nName=Link\n");
    auto entries = index();
    EXPECT_EQ(entries.byId("code")->name, "My Code");
    EXPECT_FALSE(entries.byId("gone"));
    EXPECT_FALSE(entries.byId("link"));
}

} // namespace
} // namespace vextil
