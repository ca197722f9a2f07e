// `cmake --install` into a temporary prefix (with a space in its name), then
// the installed layout as desktops and the installed program see it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/XdgAutostartLoginItem.h"
#include "platform/linux/XdgPaths.h"

namespace vextil {
namespace {
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a test that compares contents has to
// check separately that the file exists.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Exit status and output (stdout and stderr) of a shell command.
std::pair<int, std::string> run(const std::string& command) {
    std::string output;
    // The redirection is appended to the text, so in a compound command it would cover only the
    // last part.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, output};
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    int status = pclose(pipe);
    // A command ended by a signal has no exit status and gives -1, the same as a pipe that could
    // not be opened.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Keeps a path with spaces, such as the prefix, in one shell argument. The path itself must not
// contain a single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Width and height from a PNG's header.
std::pair<int, int> pngSize(const fs::path& p) {
    std::string bytes = read(p);
    // The height ends at byte 24: 8 bytes of signature, 8 of chunk length and type, then two
    // numbers of 4 bytes. Anything shorter or without the PNG letters gives {0, 0}, which matches
    // no expected size.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    auto at = [&](size_t i) {
        // PNG numbers are big-endian: the bytes 00 00 02 00 give 2 * 256 = 512. Without the casts
        // a byte from 0x80 up could be sign-extended and overwrite the higher ones.
        return (static_cast<unsigned char>(bytes[i]) << 24) | (static_cast<unsigned char>(bytes[i + 1]) << 16) |
               (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
    };
    return {static_cast<int>(at(16)), static_cast<int>(at(20))};
}

// The install runs once for the suite and its outcome is kept in static members, which the tests
// only read.
class InstallLayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = fs::temp_directory_path() / ("vextil-install-" + std::to_string(::getpid()));
        prefix = root / "my prefix";
        // A process id can come round again, and files left from an earlier run would let a test
        // pass without being installed now.
        fs::remove_all(root);
        auto [status, output] =
            run(quoted(VEXTIL_CMAKE_COMMAND) + " --install " + quoted(VEXTIL_BUILD_DIR) + " --prefix " + quoted(prefix));
        installStatus = status;
        installOutput = output;
    }
    static void TearDownTestSuite() {
        // With an error code a failed cleanup does not throw.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // A failed install stops each test before its body and shows the command's output, instead of
    // a row of missing files.
    void SetUp() override { ASSERT_EQ(installStatus, 0) << installOutput; }

    static inline fs::path root, prefix;
    static inline int installStatus = -1;
    static inline std::string installOutput;
};

TEST_F(InstallLayoutTest, TheProgramItsWordListsSoundsAndImagesAreUnderThePrefix) {
    fs::path program = prefix / "bin/vextil";
    ASSERT_TRUE(fs::is_regular_file(program));
    EXPECT_EQ(::access(program.c_str(), X_OK), 0);
    fs::path share = prefix / "share/vextil";
    for (const char* file : {"Dictionaries/en.txt", "Dictionaries/ru.txt", "Sounds/error.wav", "Sounds/saved.wav",
                             "Sounds/send.wav", "Sounds/swap.wav", "Sounds/word_changed.wav", "icons/tray-normal.png",
                             "icons/tray-permission.png", "icons/tray-processing.png", "icons/onboarding_slide1.png",
                             "icons/onboarding_slide2.png"})
        EXPECT_TRUE(fs::is_regular_file(share / file)) << file;
    // Existence alone would accept an empty or outdated copy, so the bytes are compared with the
    // source list.
    EXPECT_EQ(read(share / "Dictionaries/en.txt"), read(fs::path(VEXTIL_SOURCE_DIR) / "resources/Dictionaries/en.txt"));
    // Only what the program reads goes there.
    EXPECT_FALSE(fs::exists(share / "hicolor"));
    EXPECT_FALSE(fs::exists(share / "vextil.desktop.in"));
}

TEST_F(InstallLayoutTest, TheDesktopEntryValidatesAndStartsTheInstalledProgram) {
    fs::path entry = prefix / "share/applications/vextil.desktop";
    ASSERT_TRUE(fs::is_regular_file(entry));
    auto [status, output] = run("desktop-file-validate " + quoted(entry));
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "") << "no warnings either";
    const std::string text = read(entry);
    // The newlines at both ends pin down the whole line. The quotes belong to the entry: the
    // prefix contains a space, which would otherwise split the program's path.
    EXPECT_NE(text.find("\nExec=\"" + (prefix / "bin/vextil").string() + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=vextil\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('@'), std::string::npos) << "every placeholder filled in";
}

TEST_F(InstallLayoutTest, TheIconGoesIntoTheHicolorThemeInEverySize) {
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        std::string dir = std::to_string(size) + "x" + std::to_string(size);
        fs::path icon = prefix / "share/icons/hicolor" / dir / "apps/vextil.png";
        ASSERT_TRUE(fs::is_regular_file(icon)) << icon;
        // Takes the size from the picture itself, so a 64 by 64 icon placed in the 48x48 folder
        // fails.
        EXPECT_EQ(pngSize(icon), std::make_pair(size, size)) << icon;
    }
}

TEST_F(InstallLayoutTest, TheInstalledProgramFindsItsResourcesInItsPrefixAndNowhereElse) {
    ::unsetenv("VEXTIL_RESOURCES");
    // Gets the folder of the program, bin, and is expected to find share/vextil next to it.
    XdgPaths installed(prefix / "bin");
    auto dirs = installed.resourceDirs();
    ASSERT_EQ(dirs.size(), 1u);
    // The temporary folder may be reached through a symbolic link, so the expected path is
    // resolved before it is compared.
    EXPECT_EQ(dirs[0], fs::weakly_canonical(prefix / "share/vextil"));
    EXPECT_EQ(installed.findResource("error.wav", "Sounds"), fs::weakly_canonical(prefix / "share/vextil/Sounds/error.wav"));
    EXPECT_EQ(installed.findResource("tray-normal.png", "icons"),
              fs::weakly_canonical(prefix / "share/vextil/icons/tray-normal.png"));
    // A build without an installed layout beside it reads its source tree.
    XdgPaths build(root / "build");
    // Nothing is installed next to root / "build", so the source tree's resources are expected as
    // the single folder.
    ASSERT_EQ(build.resourceDirs().size(), 1u);
    EXPECT_EQ(build.resourceDirs()[0], fs::weakly_canonical(fs::path(VEXTIL_SOURCE_DIR) / "resources"));
}

TEST_F(InstallLayoutTest, TheLoginItemOfTheInstalledProgramStartsThatProgram) {
    fs::path program = prefix / "bin/vextil";
    // Uses a folder under root in place of the user's own autostart folder, and it goes away with
    // root.
    XdgAutostartLoginItem item(root / "autostart", program);
    ASSERT_TRUE(item.registerItem().ok());
    auto [status, output] = run("desktop-file-validate " + quoted(item.entryPath()));
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "");
    EXPECT_NE(read(item.entryPath()).find("\nExec=\"" + program.string() + "\"\n"), std::string::npos);
}

} // namespace
} // namespace vextil
