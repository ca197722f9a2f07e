// The program as `cmake --install` leaves it under a prefix, started from
// there: it corrects with the word lists of its prefix, and only those.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ProgramHarness.h"

namespace vextil::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class InstalledProgramE2E : public ProgramHarness {
protected:
    static void SetUpTestSuite() {
        prefix = fs::temp_directory_path() / ("vextil-installed-e2e-" + std::to_string(getpid()));
        fs::remove_all(prefix);
        std::string command = std::string("'") + VEXTIL_CMAKE_COMMAND + "' --install '" + VEXTIL_BUILD_DIR +
                              "' --prefix '" + prefix.string() + "' >/dev/null 2>&1";
        installed = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(prefix, ec);
    }
    void SetUp() override {
        ASSERT_TRUE(installed) << "cmake --install failed";
        ProgramHarness::SetUp();
    }
    std::string programBinary() const override { return (prefix / "bin/vextil").string(); }

    static inline fs::path prefix;
    static inline bool installed = false;
};

TEST_F(InstalledProgramE2E, CorrectsWithTheWordListsOfItsPrefix) {
    ASSERT_NO_FATAL_FAILURE(startKeyboardServices());
    keyboard->type("ghbdtn ", 40ms);
    EXPECT_TRUE(waitUntil([&] { return shown() == "привет "; })) << "the window shows \"" << shown() << "\"";
    expectCleanEndOnSigterm();
}

// The source tree still has its list: a program that read it would correct.
TEST_F(InstalledProgramE2E, WithoutThePrefixsRussianListNothingIsCorrected) {
    fs::remove(prefix / "share/vextil/Dictionaries/ru.txt");
    ASSERT_NO_FATAL_FAILURE(startKeyboardServices());
    EXPECT_NE(output().find("Word list ru.txt is missing, unreadable or empty"), std::string::npos) << output();
    keyboard->type("ghbdtn ", 40ms);
    EXPECT_TRUE(waitUntil([&] { return shown() == "ghbdtn "; })) << "the window shows \"" << shown() << "\"";
    // Given time, it stays as typed.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(shown(), "ghbdtn ");
    expectCleanEndOnSigterm();
}

} // namespace
} // namespace vextil::e2e
