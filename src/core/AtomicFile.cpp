/*
 * Works in a fixed order: create, set the mode, write, flush, close, rename, flush the folder.
 * Once the temporary file exists, a failure up to the rename goes through one local lambda, which
 * removes that file and reports the step with its errno.
 */
#include "core/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vextil {
namespace {

using Step = AtomicFile::Step;
using Failure = AtomicFile::Failure;

const char* stepName(Step step) {
    switch (step) {
    case Step::create: return "create";
    case Step::write: return "write";
    case Step::flush: return "flush";
    case Step::rename: return "rename";
    }
    return "write";
}

// One call may take only part: if 4 of 10 bytes go, the next offers 6 from offset 4. Empty content
// succeeds without a call.
bool writeAll(int fd, std::string_view content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            // A zero return sets no errno and would loop forever.
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Makes the rename itself survive a crash; a folder that cannot be flushed
// does not undo a write that has landed.
void syncDirectory(const std::filesystem::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::string AtomicFile::Failure::description() const {
    return std::string(stepName(step)) + ": " + std::strerror(error);
}

Status<Failure> AtomicFile::write(const std::filesystem::path& path, std::string_view content, mode_t mode) {
    const auto dir = path.parent_path();
    // The rename needs both names on one file system; mkostemp fills in the X's in place.
    std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Status<Failure>::failure({Step::create, errno});
    // The temporary file goes, errno of the failed call stays for the caller.
    auto fail = [&](Step step) {
        // Read first, because close and unlink may overwrite errno.
        const int error = errno ? errno : EIO;
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        errno = error;
        return Status<Failure>::failure({step, error});
    };
    errno = 0;
    // mkostemp creates with 0600; fchmod ignores the umask.
    if (::fchmod(fd, mode) != 0) return fail(Step::create);
    if (!writeAll(fd, content)) return fail(Step::write);
    if (::fsync(fd) != 0) return fail(Step::flush);
    const int closed = ::close(fd);
    // Keeps fail from closing the descriptor twice.
    fd = -1;
    if (closed != 0) return fail(Step::flush);
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(Step::rename);
    syncDirectory(dir);
    return Status<Failure>::success({});
}

} // namespace vextil
