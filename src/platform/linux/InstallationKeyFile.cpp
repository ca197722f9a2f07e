/*
 * Reads the key file under strict checks and, when no usable key is there, makes a new one and
 * publishes it by hard link. loadOrCreate() tries read() first, then writes random bytes to a
 * temporary file named after the process id, links that to the final name, and falls back on
 * read() when the link was not made. The object keeps nothing but the path, so instances that
 * start together are coordinated by the file system alone.
 */
#include "platform/linux/InstallationKeyFile.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace vextil {

namespace {

// Owns one descriptor and closes it at the end of the scope. Copying is deleted because two owners
// would close the same number twice; a negative value, from a failed open, is held but not closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// write() may take fewer bytes than asked: if 20 of 32 go through, data moves on by 20 and the
// loop asks for the remaining 12.
bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::optional<InstallationKeyFile::Key> InstallationKeyFile::read() const {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. The checks
    // below go through the descriptor, so they describe the very file that is read.
    FileDescriptor fd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return std::nullopt;
    if (info.st_size != static_cast<off_t>(sizeof(Key))) return std::nullopt;
    // Readable by others, it is no secret any more: closed up for what comes next.
    if ((info.st_mode & 077) != 0) ::fchmod(fd.get(), 0600);
    Key key{};
    size_t got = 0;
    while (got < key.size()) {
        ssize_t n = ::read(fd.get(), key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before 32 bytes, for instance because it shrank after fstat().
        // A partly filled key is not returned.
        if (n <= 0) return std::nullopt;
        got += static_cast<size_t>(n);
    }
    return key;
}

std::optional<InstallationKeyFile::Key> InstallationKeyFile::loadOrCreate() const {
    if (auto key = read()) return key;
    std::error_code error;
    std::filesystem::create_directories(path_.parent_path(), error);
    ::chmod(path_.parent_path().c_str(), 0700);
    // A file that is there but unusable: a link, another size, not ours.
    struct stat info {};
    // lstat() looks at a link itself, so a link fails the regular-file test; it and a file of
    // another user stay untouched, and the caller gets no key.
    if (::lstat(path_.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return std::nullopt;
        ::unlink(path_.c_str());
    }

    Key key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return std::nullopt;
    std::filesystem::path temporary = path_;
    temporary += ".new-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    bool written = false;
    {
        FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // Synced before it is linked, so the final name does not appear ahead of the key's bytes.
        written = fd.get() >= 0 && writeAll(fd.get(), key.data(), key.size()) && ::fsync(fd.get()) == 0;
    }
    // link() never replaces: when another instance made the key first, its key holds.
    bool linked = written && ::link(temporary.c_str(), path_.c_str()) == 0;
    ::unlink(temporary.c_str());
    if (linked) return key;
    // This key was not published and must not be used; read() returns the one that holds the name,
    // or nothing.
    OPENSSL_cleanse(key.data(), key.size());
    return read();
}

} // namespace vextil
