/*
 * Keeps a word list in a plain text file and records a timestamp, a hash and a modified flag for
 * it in the key-value store. Local edits rewrite the whole file, set the flag and then post a
 * notification; a server list is written the same way but clears the flag and posts nothing. Text
 * from the file and from the server is normalised first and validated second. Writes and their
 * keys share one process-wide lock, while plain reads take none and rely on the file being
 * replaced atomically.
 */
#include "engine/UserDictionary.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/AtomicFile.h"
#include "core/Text.h"

namespace vextil {
namespace {

constexpr const char* timestampKey = "user_dictionary_timestamp";
constexpr const char* hashKey = "user_dictionary_hash";
constexpr const char* modifiedKey = "dictionary_modified";
// Counted in characters, not bytes: 50 Cyrillic letters take 100 bytes and still pass.
constexpr size_t maxWordLength = 50;

// Every write of a user word file in this process goes through this lock, so
// the read-modify-write of an addition never interleaves with another save.
std::mutex& fileMutex() {
    // Not recursive: code that runs under this lock must not call a method that takes it again,
    // such as saveWords or addWord.
    static std::mutex mutex;
    return mutex;
}

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Absent when the file does not exist; an error when it exists but cannot be read.
Result<std::optional<std::string>> readFile(const std::filesystem::path& path) {
    using R = Result<std::optional<std::string>>;
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    // Only ENOENT counts as absence. A permission error, for instance, must reach the caller, or
    // the list would be taken for empty.
    if (file.fd < 0) return errno == ENOENT ? R::success(std::nullopt) : R::failure(errnoText("open"));
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data arrived, so it is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return R::failure(errnoText("read"));
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    return R::success(std::move(content));
}

// A reader sees the old or the new list, never a part.
Status<> writeAtomically(const std::filesystem::path& path, const std::string& content) {
    auto written = AtomicFile::write(path, content, 0600);
    if (!written.ok()) return Status<>::failure(written.error().description());
    return Status<>::success({});
}

bool isLineBreak(char32_t cp) {
    return cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

// Works by code point because some breaks take several bytes. "a\r\nb" gives "a", "" and "b", and
// wordLines later drops the empty line. A final break adds no extra line, and a last line without
// a break is kept.
std::vector<std::string> splitAtLineBreaks(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    for (char32_t cp : text::toUtf32(text)) {
        if (isLineBreak(cp)) {
            lines.push_back(std::move(line));
            line.clear();
        } else {
            text::appendUtf8(line, cp);
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// A byte-order mark that an editor put at the start is no part of the first word.
std::vector<std::string> wordsOf(std::string_view content) {
    return UserDictionary::wordLines(UserDictionary::normalizedLines(text::stripBOM(content)));
}

} // namespace

UserDictionary::UserDictionary(KeyValueStoreProtocol& store, const Clock& clock, std::filesystem::path path,
                               Options options)
    : store_(store), clock_(clock), path_(std::move(path)), options_(std::move(options)) {
    if (options_.scheduler) fileOps_ = options_.scheduler->makeSerialQueue("com.vextil.userdictionary.files");
    ensureFileExists();
}

std::filesystem::path UserDictionary::defaultPath(const Paths& paths) {
    auto dir = paths.dataDir();
    return dir.empty() ? std::filesystem::path() : dir / "user.txt";
}

void UserDictionary::ensureFileExists() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    if (ec || !std::filesystem::is_directory(path_.parent_path(), ec)) return;
    // The existence check and the creation share the lock, so the new file cannot overwrite a save
    // by another instance. A link whose target is gone counts as existing, since symlink_status
    // does not follow it.
    std::lock_guard lock(fileMutex());
    // Only a file that is certainly missing is created; any other state is left alone.
    if (std::filesystem::symlink_status(path_, ec).type() != std::filesystem::file_type::not_found) return;

    std::optional<std::filesystem::path> seed;
    for (const auto& dir : options_.seedDirs) {
        for (auto candidate : {dir / "user.txt", dir / "Dictionaries" / "user.txt"})
            if (std::filesystem::is_regular_file(candidate, ec)) {
                seed = candidate;
                break;
            }
        if (seed) break;
    }
    if (seed) {
        auto content = readFile(*seed);
        if (content.ok() && content.value() && text::isValidUtf8(*content.value())) {
            size_t lines = 0;
            for (const auto& line : normalizedLines(*content.value()))
                lines += !line.empty() && line[0] != '#';
            // The seed is copied as it is, comments included, but only with at least 9 non-empty,
            // non-comment lines. With 8 or fewer, or after a failed write, an empty file is
            // created instead.
            if (lines > 8 && writeAtomically(path_, *content.value()).ok()) return;
        }
    }
    (void)writeAtomically(path_, std::string());
}

// Composing makes a letter typed as base plus combining mark compare equal to its single code
// point form.
std::string UserDictionary::normalized(std::string_view word) { return text::nfc(text::trim(text::toLower(word))); }

bool UserDictionary::valid(std::string_view word) {
    if (word.empty()) return false;
    auto chars = text::characters(word);
    if (chars.size() > maxWordLength) return false;
    for (const auto& ch : chars) {
        // Only the first code point is tested as a letter, so marks that follow a letter are
        // accepted. Digits and spaces fail.
        char32_t cp = text::firstCodePoint(ch);
        if (cp != '-' && cp != '\'' && !text::isLetter(cp)) return false;
        // "-" or "'" followed by marks is no longer a plain hyphen or apostrophe.
        if ((cp == '-' || cp == '\'') && ch.size() != 1) return false;
    }
    return true;
}

std::vector<std::string> UserDictionary::normalizedLines(std::string_view content) {
    auto lines = splitAtLineBreaks(content);
    for (auto& line : lines) line = normalized(line);
    return lines;
}

std::vector<std::string> UserDictionary::wordLines(const std::vector<std::string>& lines) {
    std::vector<std::string> words;
    for (const auto& line : lines)
        if (!line.empty() && line[0] != '#' && valid(line)) words.push_back(line);
    return words;
}

std::string UserDictionary::fileContent(std::vector<std::string> words) {
    std::sort(words.begin(), words.end());
    std::string content;
    for (const auto& w : words) {
        content += w;
        content += '\n';
    }
    return content;
}

// Sorting first makes the result independent of list order. The hashed text has no final line
// feed, so it differs from the file's bytes: "a\nb" against "a\nb\n".
std::string UserDictionary::hash(std::vector<std::string> words) {
    std::sort(words.begin(), words.end());
    std::string joined;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i) joined += '\n';
        joined += words[i];
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(joined.data(), joined.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

// Takes no lock, which lets updateWords call it while holding one. A missing file or an empty path
// is an empty list, not an error.
Result<std::vector<std::string>> UserDictionary::readWords() const {
    using R = Result<std::vector<std::string>>;
    if (path_.empty()) return R::success({});
    auto content = readFile(path_);
    if (!content.ok()) return R::failure(content.error());
    if (!content.value()) return R::success({});
    return R::success(wordsOf(*content.value()));
}

// The error is dropped here, so this result is no basis for an edit that is saved back;
// updateWords serves that purpose.
std::vector<std::string> UserDictionary::loadWords() const {
    auto words = readWords();
    return words.ok() ? words.value() : std::vector<std::string>{};
}

// Called with the file lock held.
Status<> UserDictionary::writeAndStamp(const std::vector<std::string>& words) {
    if (words.empty()) {
        // An empty list may come from a read that failed: never let it
        // replace a file that exists but cannot be read.
        auto current = readFile(path_);
        if (!current.ok()) return Status<>::failure("the word file cannot be read: " + current.error());
    }
    auto written = writeAtomically(path_, fileContent(words));
    // The keys are set only after the write succeeded, so they do not describe a list that never
    // reached the file.
    if (!written.ok()) return written;
    store_.set(timestampKey, static_cast<int64_t>(clock_.wallTime().count() * 1000.0));
    store_.set(hashKey, hash(words));
    store_.set(modifiedKey, true);
    return written;
}

void UserDictionary::announceLocalSave() {
    if (options_.center) options_.center->post(userDictionaryDidSaveLocallyNotification);
}

Status<> UserDictionary::saveWords(const std::vector<std::string>& words) {
    if (path_.empty()) return Status<>::failure("no user data folder");
    Status<> result = Status<>::failure("");
    {
        std::lock_guard lock(fileMutex());
        result = writeAndStamp(words);
    }
    // The lock is released by now, so an observer that saves again does not block on it.
    if (result.ok()) announceLocalSave();
    return result;
}

// The change callback runs with the file lock held, so it must not call a method that writes: that
// would block on the same mutex. Its edited list is written without another validity check.
Result<bool> UserDictionary::updateWords(const WordsChange& change) {
    using R = Result<bool>;
    if (path_.empty()) return R::failure("no user data folder");
    {
        std::lock_guard lock(fileMutex());
        auto words = readWords();
        // Going on with an empty list here would replace an unreadable file by just the new words.
        if (!words.ok()) return R::failure(words.error());
        auto list = words.value();
        if (!change(list)) return R::success(false);
        auto written = writeAndStamp(list);
        if (!written.ok()) return R::failure(written.error());
    }
    announceLocalSave();
    return R::success(true);
}

Status<> UserDictionary::addWord(std::string_view word) {
    const std::string n = normalized(word);
    // With an empty path the check is skipped, so that updateWords reports the missing folder
    // instead.
    if (!path_.empty() && !valid(n)) return Status<>::failure("not a valid word");
    auto result = updateWords([&](std::vector<std::string>& list) {
        // A word already listed is not added twice, yet the file is still rewritten, stamped and
        // announced.
        if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
        return true;
    });
    return result.ok() ? Status<>::success({}) : Status<>::failure(result.error());
}

// Needs no validity check: readWords yields valid words only, so an invalid one matches nothing.
// The file is rewritten and announced in that case too.
Status<> UserDictionary::removeWord(std::string_view word) {
    const std::string n = normalized(word);
    auto result = updateWords([&](std::vector<std::string>& list) {
        if (auto it = std::find(list.begin(), list.end(), n); it != list.end()) list.erase(it);
        return true;
    });
    return result.ok() ? Status<>::success({}) : Status<>::failure(result.error());
}

int64_t UserDictionary::localTimestamp() const { return store_.integer(timestampKey).value_or(0); }

// Computed from the file rather than taken from hashKey, so edits made outside this class show up.
std::string UserDictionary::currentHash() const { return hash(loadWords()); }

void UserDictionary::applyServerWords(std::vector<std::string> words, int64_t timestamp, Completion completion,
                                      bool onlyIfUnmodified) {
    if (path_.empty()) {
        if (completion) completion(Status<>::failure("no user data folder"));
        return;
    }
    // Server words pass the same rules as the file's lines before they are
    // written or hashed.
    std::vector<std::string> clean;
    for (const auto& w : words) {
        std::string n = normalized(w);
        if (valid(n)) clean.push_back(std::move(n));
    }
    // The task holds no reference to this instance, which may go first.
    auto task = [path = path_, store = &store_, clean = std::move(clean), timestamp, onlyIfUnmodified,
                 completion = std::move(completion)] {
        // The captured store is a plain pointer, so the store must outlive the queued task.
        Status<> result = Status<>::failure("");
        {
            // Local saves stamp the flag under this same lock, so the check
            // and the write cannot be split by one.
            std::lock_guard lock(fileMutex());
            if (onlyIfUnmodified && store->boolean(modifiedKey))
                result = Status<>::failure(modifiedSinceCheck);
            else
                result = writeAtomically(path, fileContent(clean));
            // The server's timestamp is kept as given and the flag is cleared, so the list counts
            // as unmodified until the next local save. A failed or refused write leaves all three
            // keys alone.
            if (result.ok()) {
                store->set(timestampKey, timestamp);
                store->set(hashKey, hash(clean));
                store->set(modifiedKey, false);
            }
        }
        // Runs after the lock is released, so the completion may save words itself. It is called
        // on the file queue, or on the calling thread when there is no scheduler.
        if (completion) completion(result);
    };
    if (fileOps_) fileOps_->async(std::move(task));
    else task();
}

} // namespace vextil
