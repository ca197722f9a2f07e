/*
 * Runs the installation key file against real files in a temporary folder, since permissions and
 * links are what matters. The first test follows a key from creation to reading back; the second
 * feeds in a short file, a readable-by-all file and a link.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fakes/TempDir.h"
#include "platform/linux/InstallationKeyFile.h"

namespace vextil {
namespace {

namespace fs = std::filesystem;

// Uses lstat so that a link would report its own mode, not its target's. If the call fails, the
// zeroed struct gives 0, which matches no expected mode.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(InstallationKeyFileTest, TheKeyIsMadeOnceInAPrivateFileAndReadBackTheSame) {
    vextil::testing::TempDir dir;
    InstallationKeyFile file(dir.path() / "Vextil" / "token-key");
    auto key = file.loadOrCreate();
    ASSERT_TRUE(key);
    EXPECT_EQ(fs::file_size(file.path()), 32u);
    EXPECT_EQ(modeOf(file.path()), 0600u);
    EXPECT_EQ(modeOf(file.path().parent_path()), 0700u);
    EXPECT_EQ(InstallationKeyFile(file.path()).loadOrCreate(), key);
    EXPECT_NE(InstallationKeyFile(dir.path() / "other").loadOrCreate(), key); // random, not built in
    // The key is the only entry in its folder, so no helper file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.path().parent_path()), fs::directory_iterator()), 1);
}

TEST(InstallationKeyFileTest, AnUnusableFileIsReplacedOrRefused) {
    vextil::testing::TempDir dir;
    fs::path path = dir.path() / "token-key";
    {
        std::ofstream(path) << "short";
    }
    auto replaced = InstallationKeyFile(path).loadOrCreate();
    ASSERT_TRUE(replaced);
    EXPECT_EQ(fs::file_size(path), 32u);

    chmod(path.c_str(), 0644);
    // Too wide a mode is no reason for a new key: the same key comes back and only the mode is
    // narrowed.
    EXPECT_EQ(InstallationKeyFile(path).loadOrCreate(), replaced);
    EXPECT_EQ(modeOf(path), 0600u); // closed up again

    fs::path link = dir.path() / "linked-key";
    fs::create_symlink(path, link);
    // The target holds a valid key, so the link alone causes the refusal.
    EXPECT_FALSE(InstallationKeyFile(link).loadOrCreate()); // a link is never followed
}

} // namespace
} // namespace vextil
