#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/Result.h"

namespace vextil {

// Replaces a file as a whole: the content goes to a new hidden sibling that is
// flushed to disk and renamed over the target, then the folder is flushed, so
// a reader or a crash finds the old content or the new, never a part. The
// sibling is gone again whenever the write fails. The folder must exist.
class AtomicFile {
public:
    enum class Step { create, write, flush, rename };
    struct Failure {
        Step step;
        int error;  // errno of the failed call
        // "create: No such file or directory" and the like.
        std::string description() const;
    };

    // The file gets exactly `mode` (0600 for private data).
    static Status<Failure> write(const std::filesystem::path& path, std::string_view content, mode_t mode);
};

} // namespace vextil
