/*
 * Checks how a device identifier is derived from a machine-id file, or from a stored random value
 * when that file is no use. Each test arranges the two files in its own folder and asks for the
 * identifier, often twice, to see that it stays the same. The real machine id of the host is not
 * involved.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/MachineIdentity.h"

namespace vextil {
namespace {

namespace fs = std::filesystem;

class MachineIdentityTest : public ::testing::Test {
protected:
    // Process id and test name together give each test its own folder, even when runs overlap.
    fs::path dir = fs::temp_directory_path() / ("vextil-identity-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path machineId = dir / "machine-id";
    fs::path fallback = dir / "data" / "device-id";

    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
    // The test's file is the only machine-id candidate passed in, so results do not depend on the
    // host.
    std::string id() { return MachineIdentity::deviceIdentifier(fallback, {machineId}); }
};

bool isHex64(const std::string& s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(MachineIdentityTest, IdIsAnApplicationSpecificDigestOfTheMachineIdNeverTheIdItself) {
    const std::string raw = "0123456789abcdef0123456789abcdef";
    write(machineId, raw + "\n");
    std::string first = id();
    EXPECT_TRUE(isHex64(first));
    EXPECT_EQ(first.find(raw), std::string::npos);
    EXPECT_EQ(first, id());
    // The file ends in a newline and raw does not, so equality shows that the newline is not
    // digested.
    EXPECT_EQ(first, MachineIdentity::applicationSpecificId(raw));
    EXPECT_NE(first, MachineIdentity::applicationSpecificId("fedcba9876543210fedcba9876543210"));
    // A usable machine id must not cause a random one to be stored.
    EXPECT_FALSE(fs::exists(fallback));
}

TEST_F(MachineIdentityTest, WithoutAUsableMachineIdARandomIdIsKeptPrivately) {
    // Three unusable cases: no file at all (the empty string), the placeholder word, and 32 zeros,
    // which has the right length but identifies nothing.
    for (std::string content : {std::string(), std::string("uninitialized\n"), std::string(32, '0')}) {
        SCOPED_TRACE(content);
        // Drops the id stored in the previous round, so each case has to create its own.
        fs::remove(fallback);
        if (content.empty()) fs::remove(machineId);
        else write(machineId, content);
        std::string first = id();
        EXPECT_TRUE(isHex64(first));
        EXPECT_EQ(first, id()); // stable across launches
        struct stat info {};
        ASSERT_EQ(::stat(fallback.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

TEST_F(MachineIdentityTest, ADamagedStoredIdIsReplaced) {
    fs::create_directories(fallback.parent_path());
    write(fallback, "not an id\n");
    std::string fresh = id();
    EXPECT_TRUE(isHex64(fresh));
    // Equality on the second call shows that the replacement was written back, not just returned.
    EXPECT_EQ(fresh, id());
}

} // namespace
} // namespace vextil
