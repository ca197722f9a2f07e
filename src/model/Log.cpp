/*
 * Creates a log file holding a single header line and closes it on request. start() and stop()
 * only queue work, and the file descriptor is touched in those queued tasks, so it needs no lock.
 * The tasks share State with the Log object. A separate mutex guards the process-wide pointer.
 */
#include "model/Log.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <string>
#include <unistd.h>

namespace vextil {

// Clock and diagnostics are held by reference and must outlive the queued tasks; the descriptor is
// closed with the last owner.
struct Log::State {
    std::filesystem::path dir;
    std::filesystem::path file;
    const Clock& clock;
    std::ostream& diagnostics;
    int fd = -1;  // touched only on the log's queue

    ~State() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

// 2026-03-05T09:41:07.250Z
std::string isoTimestamp(Seconds sinceEpoch) {
    // floor() rounds down for times before 1970 too: -0.25 splits into -1 s and 750 ms, giving
    // 23:59:59.750. Plain truncation would leave a negative remainder.
    double t = sinceEpoch.count();
    auto whole = static_cast<time_t>(std::floor(t));
    int millis = static_cast<int>((t - static_cast<double>(whole)) * 1000.0);
    millis = std::clamp(millis, 0, 999);
    std::tm utc{};
    ::gmtime_r(&whole, &utc);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03dZ", buffer, millis);
    return out;
}

// write() may take only part of the text or be interrupted by a signal, so the loop goes on from
// the bytes already written.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void closeFile(Log::State& s) {
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
}

void reportFailure(Log::State& s, int error) {
    s.diagnostics << "❌ Failed to initialize log file: " << std::strerror(error) << std::endl;
    closeFile(s);
}

void openAndWriteHeader(Log::State& s) {
    closeFile(s);
    std::error_code ec;
    std::filesystem::create_directories(s.dir, ec);  // an existing folder is fine
    // open() applies mode 0600 only to a file it creates, so an old file left in place would keep
    // its own mode.
    std::filesystem::remove(s.file, ec);             // so is no previous file
    s.fd = ::open(s.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (s.fd < 0) return reportFailure(s, errno);
    std::string header = "[" + isoTimestamp(s.clock.wallTime()) + "] [Logger] === Vextil Debug Log Started ===\n";
    if (!writeAll(s.fd, header)) reportFailure(s, errno ? errno : EIO);
}

std::mutex sharedMutex;
std::shared_ptr<Log> sharedLog;

} // namespace

Log::Log(std::filesystem::path logDir, Scheduler& scheduler, const Clock& clock, std::ostream& diagnostics)
    : queue_(scheduler.makeSerialQueue(queueName)),
      state_(std::make_shared<State>(State{logDir, logDir / fileName, clock, diagnostics})) {}

Log::Log(std::filesystem::path logDir, Scheduler& scheduler, const Clock& clock)
    : Log(std::move(logDir), scheduler, clock, std::cout) {}

void Log::start() {
    // The task holds its own reference to State, so it stays valid if the Log is destroyed before
    // it runs.
    queue_->async([state = state_] { openAndWriteHeader(*state); });
}

void Log::stop() {
    queue_->async([state = state_] { closeFile(*state); });
}

std::filesystem::path Log::filePath() const { return state_->file; }

void Log::installShared(std::shared_ptr<Log> log) {
    std::lock_guard lock(sharedMutex);
    sharedLog = std::move(log);
}

// The pointer carries no ownership: replacing the installed log may destroy the object behind it.
Log* Log::shared() {
    std::lock_guard lock(sharedMutex);
    return sharedLog.get();
}

} // namespace vextil
