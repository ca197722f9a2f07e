#pragma once
#include <filesystem>
#include <iosfwd>
#include <memory>

#include "core/Clock.h"
#include "core/Scheduler.h"

namespace vextil {

// The debug log file: made afresh at every start with one header line, so a
// support request can tell when the program last started. It has no write
// operation at all; diagnostic lines go to the standard output, and nothing
// the user types or copies can reach this file.
class Log {
public:
    static constexpr const char* fileName = "debug.log";
    static constexpr const char* queueName = "com.vextil.Logger";

    // logDir: $XDG_STATE_HOME/Vextil. Failures are reported on diagnostics.
    Log(std::filesystem::path logDir, Scheduler& scheduler, const Clock& clock, std::ostream& diagnostics);
    Log(std::filesystem::path logDir, Scheduler& scheduler, const Clock& clock);

    // On the log's queue: (re)creates the file and writes the header. Returns at once.
    void start();
    // On the log's queue: closes the file. Returns at once.
    void stop();

    std::filesystem::path filePath() const;

    // The process's log, wired once at start-up.
    static void installShared(std::shared_ptr<Log> log);
    static Log* shared();

    struct State;

private:
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<State> state_;
};

} // namespace vextil
