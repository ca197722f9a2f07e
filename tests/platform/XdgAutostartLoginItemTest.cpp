/*
 * Checks the autostart entry as a real file: registering writes it, unregistering removes it, and
 * both report failure when the file system stands in the way. Failures are provoked by putting the
 * wrong kind of file in the way rather than by permissions, so they also occur for root. Separate
 * tests cover the quoting of the program path and the choice of folder from the environment.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/XdgAutostartLoginItem.h"

namespace vextil {
namespace {
namespace fs = std::filesystem;

struct AutostartFixture : ::testing::Test {
    fs::path root = fs::temp_directory_path() /
                    ("vextil-autostart-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path dir = root / "autostart";
    // The folder is cleared but not created, so registering has to make it.
    void SetUp() override { fs::remove_all(root); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // A missing file reads as an empty string.
    static std::string read(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(AutostartFixture, RegisterWritesAnEntryThatStartsTheProgramAndUnregisterRemovesIt) {
    XdgAutostartLoginItem item(dir, "/usr/bin/vextil");
    ASSERT_TRUE(item.registerItem().ok());
    EXPECT_TRUE(item.isRegistered());
    std::string text = read(dir / "vextil.desktop");
    // Searching backwards from position 0 can match only at the start, so this means "begins
    // with".
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    // The newlines on both sides pin the whole line, not just a part of it.
    EXPECT_NE(text.find("\nExec=\"/usr/bin/vextil\"\n"), std::string::npos);
    // No temporary file may remain beside the finished entry.
    EXPECT_FALSE(fs::exists(dir / "vextil.desktop.tmp"));

    ASSERT_TRUE(item.registerItem().ok());  // again: replaced, still one entry
    ASSERT_TRUE(item.unregisterItem().ok());
    EXPECT_FALSE(item.isRegistered());
    EXPECT_TRUE(item.unregisterItem().ok());  // nothing left to remove is no failure
}

TEST_F(AutostartFixture, RegisterFailsWhenTheFolderCannotBeMade) {
    fs::create_directories(root);
    std::ofstream(dir) << "a file where the folder should be";
    XdgAutostartLoginItem item(dir, "/usr/bin/vextil");
    EXPECT_FALSE(item.registerItem().ok());
    EXPECT_FALSE(item.isRegistered());
}

TEST_F(AutostartFixture, UnregisterFailsWhenTheEntryCannotBeRemoved) {
    // Removing a single file or an empty folder would succeed; the child makes a plain removal
    // fail.
    fs::create_directories(dir / "vextil.desktop" / "child");  // a non-empty folder in its place
    XdgAutostartLoginItem item(dir, "/usr/bin/vextil");
    EXPECT_FALSE(item.unregisterItem().ok());
}

TEST_F(AutostartFixture, RegisterRefusesAPathAnEntryCannotHold) {
    EXPECT_FALSE(XdgAutostartLoginItem(dir, "relative/vextil").registerItem().ok());
    // A newline in the path would break the Exec line in two.
    EXPECT_FALSE(XdgAutostartLoginItem(dir, "/opt/vex\ntil/vextil").registerItem().ok());
    EXPECT_FALSE(fs::exists(dir / "vextil.desktop"));
}

TEST(XdgAutostartExec, ReservedCharactersAreQuotedAndEscaped) {
    struct Case {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/vextil", R"("/usr/bin/vextil")"},
        {"/home/a b/vextil", R"("/home/a b/vextil")"},
        {"/opt/$HOME/`x`/\"q\"", R"("/opt/\\$HOME/\\`x\\`/\\"q\\"")"},
        {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
        {"/opt/100%/vextil", R"("/opt/100%%/vextil")"},
    };
    for (const auto& c : cases) EXPECT_EQ(XdgAutostartLoginItem::quoteExecArgument(c.path), c.exec) << c.path;
}

TEST(XdgAutostartDir, FollowsXdgConfigHomeAndFallsBackToDotConfig) {
    // Copied into a string because setenv may invalidate the pointer from getenv. The flag below
    // tells an unset variable from an empty one, so the right state is restored at the end.
    std::string savedConfig = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    bool hadConfig = getenv("XDG_CONFIG_HOME") != nullptr;
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(XdgAutostartLoginItem::defaultAutostartDir(), fs::path("/tmp/cfg/autostart"));
    // A relative value is ignored, and the folder under HOME is used.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    // Makes sure HOME is set, because the expected path is built from it.
    setenv("HOME", getenv("HOME") ? getenv("HOME") : "/root", 1);
    EXPECT_EQ(XdgAutostartLoginItem::defaultAutostartDir(), fs::path(getenv("HOME")) / ".config" / "autostart");
    if (hadConfig) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace vextil
