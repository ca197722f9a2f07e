#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fakes/TempDir.h"
#include "fakes/ManualScheduler.h"
#include "model/Log.h"

using vextil::testing::TempDir;

using namespace vextil;
using namespace std::chrono_literals;

namespace {

class LogTest : public ::testing::Test {
protected:
    TempDir temp;
    std::filesystem::path dir = temp.path() / "state" / "Vextil";
    fakes::ManualScheduler scheduler;  // wall time starts at 1.7e9 s
    std::ostringstream diagnostics;
    Log log{dir, scheduler, scheduler, diagnostics};

    std::string contents() const {
        std::ifstream in(log.filePath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(LogTest, StartWritesTheOneHeaderLineWithAUtcMillisecondStamp) {
    scheduler.advance(0.25s);
    log.start();
    EXPECT_FALSE(std::filesystem::exists(log.filePath()));  // the work runs on the log's queue
    scheduler.runUntilIdle();
    EXPECT_EQ(log.filePath(), dir / "debug.log");
    EXPECT_EQ(contents(), "[2023-11-14T22:13:20.250Z] [Logger] === Vextil Debug Log Started ===\n");
    EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(LogTest, EveryStartReplacesThePreviousRunsFile) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "debug.log") << "[old] line\nanother\n";
    log.start();
    scheduler.runUntilIdle();
    scheduler.advance(5s);
    log.start();
    scheduler.runUntilIdle();
    EXPECT_EQ(contents(), "[2023-11-14T22:13:25.000Z] [Logger] === Vextil Debug Log Started ===\n");
}

TEST_F(LogTest, StopBeforeAnyStartDoesNothing) {
    log.stop();
    scheduler.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(dir));
    EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(LogTest, StopThenStartOpensAFreshFile) {
    log.start();
    log.stop();
    log.start();
    scheduler.runUntilIdle();
    const std::string text = contents();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST_F(LogTest, UnwritableFolderPrintsTheOneMessageAndLeavesTheLogClosed) {
    std::ofstream(temp.path() / "state") << "a file where the folder should be";
    log.start();
    scheduler.runUntilIdle();
    EXPECT_EQ(diagnostics.str(), "❌ Failed to initialize log file: Not a directory\n");
    log.stop();
    scheduler.runUntilIdle();
    EXPECT_EQ(diagnostics.str(), "❌ Failed to initialize log file: Not a directory\n");
}

} // namespace
