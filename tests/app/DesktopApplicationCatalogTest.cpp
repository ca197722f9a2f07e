/*
 * Runs the desktop application catalogue over temporary data folders filled with small .desktop
 * files. Each test writes files below an applications subfolder, hands the folder roots to the
 * catalogue in order of precedence, and compares the listing and single lookups with what was
 * written.
 */
#include <gtest/gtest.h>

#include "fakes/TempDir.h"
#include "platform/x11/DesktopApplicationCatalog.h"

using namespace vextil;

namespace {

std::string desktopFile(const std::string& name, const std::string& extra = {}) {
    // The extra lines come last, with no new group header before them, so Hidden=true or a
    // localised name belongs to this same entry.
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nIcon=icon-" + name + "\n" + extra;
}

TEST(DesktopApplicationCatalogTest, ListsApplicationsByNameWithIdsShadowingAndLocalisedNames) {
    vextil::testing::TempDir home, system;
    vextil::testing::TempDir::write(system.path() / "applications/org.gnome.gedit.desktop",
                                  desktopFile("Gedit", "Name[ru]=Текстовый редактор\n"));
    // The slash below applications turns into a dash in the id, so this file is found as
    // kde-konsole.
    vextil::testing::TempDir::write(system.path() / "applications/kde/konsole.desktop", desktopFile("Konsole"));
    vextil::testing::TempDir::write(system.path() / "applications/hidden.desktop", desktopFile("Hidden"));
    vextil::testing::TempDir::write(home.path() / "applications/hidden.desktop", desktopFile("Hidden", "Hidden=true\n"));
    vextil::testing::TempDir::write(system.path() / "applications/link.desktop",
                                  "[Desktop Entry]\nType=Link\nName=Link\n");
    vextil::testing::TempDir::write(home.path() / "applications/firefox-esr.desktop", desktopFile("Firefox"));

    DesktopApplicationCatalog catalog({home.path(), system.path()}, "ru_RU");
    auto apps = catalog.installedApplications();
    // Six files leave three applications: the earlier hidden.desktop cancels both of that name,
    // and the Type=Link entry does not count as an application.
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0].bundleIdentifier, "firefox-esr");
    EXPECT_EQ(apps[1].bundleIdentifier, "kde-konsole");
    EXPECT_EQ(apps[2].bundleIdentifier, "org.gnome.gedit");
    // No key matches ru_RU exactly, so Name[ru] is found by language alone.
    EXPECT_EQ(apps[2].name, "Текстовый редактор");
    EXPECT_EQ(apps[2].iconName, "icon-Gedit");
    EXPECT_FALSE(catalog.application("hidden")) << "a hidden entry in an earlier folder shadows the later one";
    EXPECT_EQ(catalog.application("firefox-esr")->path, (home.path() / "applications/firefox-esr.desktop").string());
}

TEST(DesktopApplicationCatalogTest, NewlyInstalledApplicationAppearsAtTheNextListing) {
    vextil::testing::TempDir dir;
    DesktopApplicationCatalog catalog({dir.path()});
    // The catalogue has listed the empty folder once, so the next listing succeeds only if it
    // looks at the disk again.
    EXPECT_TRUE(catalog.installedApplications().empty());
    vextil::testing::TempDir::write(dir.path() / "applications/gimp.desktop", desktopFile("GIMP"));
    EXPECT_EQ(catalog.installedApplications().size(), 1u);
    EXPECT_TRUE(catalog.application("gimp"));
}

} // namespace
