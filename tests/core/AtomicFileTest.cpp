/*
 * Checks on a real temporary folder that a write replaces a file completely or fails without
 * leaving traces. Each test writes through AtomicFile, then reads back the content, the mode bits
 * and the number of folder entries, which would reveal a leftover temporary file.
 */
#include "core/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <iterator>

#include "fakes/TempDir.h"

namespace vextil {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
    static std::string read(const fs::path& file) { return testing::TempDir::read(file); }
    static unsigned mode(const fs::path& file) {
        struct stat st {};
        ::stat(file.c_str(), &st);
        // The mask keeps the permission and special bits and drops the file type, so the result
        // compares directly with the mode passed to write.
        return st.st_mode & 07777;
    }
    // Counts direct children only; nested folders do not add to it.
    size_t entries() const { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); }

    testing::TempDir folder;
    // Bound to a path inside `folder`, so it must be declared after it.
    const fs::path& dir = folder.path();
};

TEST_F(AtomicFileTest, ReplacesTheWholeFileWithTheGivenModeAndLeavesNoSiblingBehind) {
    const fs::path file = dir / "words.txt";
    ASSERT_TRUE(AtomicFile::write(file, "a much longer first content\n", 0644).ok());
    // Shorter than the first content, so any remaining tail of the old text would show.
    ASSERT_TRUE(AtomicFile::write(file, "new\n", 0600).ok());
    EXPECT_EQ(read(file), "new\n");
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, AFailedWriteNamesItsStepAndLeavesTheFolderAsItWas) {
    auto missing = AtomicFile::write(dir / "absent" / "file", "x", 0600);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().step, AtomicFile::Step::create);
    EXPECT_EQ(missing.error().error, ENOENT);
    EXPECT_EQ(missing.error().description().rfind("create: ", 0), 0u);

    // A folder in the target's place cannot be renamed over.
    fs::create_directories(dir / "taken" / "inside");
    auto taken = AtomicFile::write(dir / "taken", "x", 0600);
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().step, AtomicFile::Step::rename);
    EXPECT_TRUE(fs::is_directory(dir / "taken" / "inside"));
    EXPECT_EQ(entries(), 1u);
}

} // namespace
} // namespace vextil
