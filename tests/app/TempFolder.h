#pragma once
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace vextil::widgettest {

// A fresh folder under the system temp folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        // The process id keeps test programs running side by side apart, and the counter separates
        // folders within one process. Process ids get reused, so a leftover folder of the same
        // name is cleared before the new one is made.
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("vextil-app-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        // A test may have taken away the folder's permissions, which would block deleting its
        // entries. The error_code forms keep a failed cleanup from throwing out of the destructor.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

    // Creates missing parent folders first, and replaces the content of an existing file.
    static void write(const std::filesystem::path& file, const std::string& content) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }

private:
    std::filesystem::path path_;
};

} // namespace vextil::widgettest
