// The secret store against a real Secret Service: gnome-keyring-daemon,
// unlocked, on a session bus of the test's own.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/ManualScheduler.h"
#include "platform/linux/LibsecretSecretStore.h"

namespace vextil {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = SecretStore::Outcome;

// A daemon started for the tests, ended with them.
class Daemon {
public:
    // stdinText goes to the daemon's standard input, which is then closed;
    // with addressFd, the daemon writes to that descriptor of ours.
    Daemon(std::vector<std::string> argv, const std::string& stdinText, int addressFd = -1) {
        int input[2];
        // On failure pid_ stays -1, and the destructor then has nothing to end.
        if (pipe(input) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(input[0], STDIN_FILENO);
            close(input[0]);
            close(input[1]);
            // Keeps the test's other descriptors out of the daemon. The pipe's write end must be
            // closed in the child too, or the daemon would hold its own input open and never see
            // the end of it.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != addressFd) close(fd);
            // The pointers refer to the strings in argv, which live until the exec replaces the
            // process. execvp needs the closing null pointer.
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            // Reached only if the exec failed. _exit leaves without running the test binary's exit
            // handlers or flushing its buffers a second time; 127 is the shell's code for a
            // command not found.
            _exit(127);
        }
        close(input[0]);
        if (!stdinText.empty()) (void)!write(input[1], stdinText.data(), stdinText.size());
        // Closing the last write end gives the daemon end-of-file after the text.
        close(input[1]);
    }
    // Asks politely, waits up to 300 x 10 ms = 3 s, then kills. Either way the child is reaped, so
    // no zombie stays behind.
    ~Daemon() {
        // Must come before the kill: a pid of -1 would signal every process the user is allowed to
        // signal.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 300; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(10ms);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // Two copies would both signal and reap the same process.
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

private:
    pid_t pid_ = -1;
};

// A session bus and an unlocked keyring on it, for the whole binary: the
// library keeps its connection to the first bus it meets.
class KeyringSession {
public:
    // Started by the first test that asks and ended when the program exits, so the tests share one
    // keyring and its contents.
    static KeyringSession& shared() {
        static KeyringSession session;
        return session;
    }
    // Empty when the session came up, otherwise the reason it did not.
    const std::string& problem() const { return problem_; }

private:
    KeyringSession() {
        // The process id keeps parallel runs apart; a leftover folder from an earlier process with
        // the same id is cleared first.
        home_ = fs::temp_directory_path() / ("vextil-keyring-" + std::to_string(getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_ / "runtime");
        fs::permissions(home_ / "runtime", fs::perms::owner_all);
        // Set before the daemons are forked, because they inherit the environment. The keyring is
        // thus created in the throwaway folder and not among the user's own files.
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home_ / "runtime").c_str(), 1);
        setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        unsetenv("DISPLAY"); // no prompt can open

        int fds[2];
        if (pipe(fds) != 0) {
            problem_ = "no pipe";
            return;
        }
        // A descriptor keeps its number across fork and exec, so the number in the argument is
        // valid in the daemon, provided it is also passed as addressFd and spared from closing.
        bus_.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                              "--print-address=" + std::to_string(fds[1])},
                     "", fds[1]);
        // With our write end closed, a daemon that dies ends the read at once instead of leaving
        // it to the timeout.
        close(fds[1]);
        std::string address;
        // The address is read byte by byte up to the newline, with at most 10 s of waiting for
        // each byte. A timeout, an early end and a failed exec can all leave it empty.
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') address += c;
        close(fds[0]);
        if (address.empty()) {
            problem_ = "dbus-daemon gave no address";
            return;
        }
        // Has to precede the keyring daemon, which finds its bus through this variable.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        // The login keyring is made with this password and left unlocked.
        keyring_.emplace(std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--unlock",
                                                  "--components=secrets"},
                         "vextil-test-password");
        if (!waitForUnlockedDefaultCollection()) problem_ = "the keyring did not come up unlocked";
    }
    ~KeyringSession() {
        // The keyring is a client of the bus, so it ends first.
        keyring_.reset();
        bus_.reset();
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    // Runs the command through the shell and returns its standard output. A failing command gives
    // little or no text, which the callers below treat as "not yet".
    static std::string replyTo(const std::string& command) {
        std::string out;
        if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
            pclose(pipe);
        }
        return out;
    }
    static bool waitForUnlockedDefaultCollection() {
        // Asked by name before our daemon holds it, the bus would start a
        // second, locked keyring of its own: first the name, then the keyring.
        const std::string owned =
            "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
            "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets";
        const std::string locked =
            "dbus-send --session --print-reply --dest=org.freedesktop.secrets "
            "/org/freedesktop/secrets/aliases/default org.freedesktop.DBus.Properties.Get "
            "string:org.freedesktop.Secret.Collection string:Locked";
        // Allows 200 x 50 ms = 10 s of pauses for the name and 100 x 50 ms = 5 s for the unlocked
        // state, plus the time the commands take. If the name never appears, the second loop is
        // skipped and the result is false.
        bool named = false;
        for (int i = 0; i < 200 && !named; ++i) {
            named = replyTo(owned).find("boolean true") != std::string::npos;
            if (!named) std::this_thread::sleep_for(50ms);
        }
        for (int i = 0; named && i < 100; ++i) {
            if (replyTo(locked).find("boolean false") != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    fs::path home_;
    // Optional, so that the constructor can give up before starting a daemon; emplace builds it in
    // place because a Daemon cannot be copied.
    std::optional<Daemon> bus_;
    std::optional<Daemon> keyring_;
    std::string problem_;
};

// The store answers through callbacks. The helpers here start a request, run the scheduler until
// it is idle and hand back the answer as a plain value.
class LibsecretSecretStoreTest : public ::testing::Test {
protected:
    // A failed assertion here skips the test body and prints the reason.
    void SetUp() override { ASSERT_EQ(KeyringSession::shared().problem(), ""); }

    fakes::ManualScheduler scheduler;
    LibsecretSecretStore store{scheduler};

    SecretStore::Lookup lookup(const std::string& name) {
        std::optional<SecretStore::Lookup> result;
        store.lookup(name, [&](SecretStore::Lookup l) { result = std::move(l); });
        scheduler.runUntilIdle();
        // A callback that never ran becomes Unavailable, so a lost answer fails the test and is
        // not mistaken for NotFound.
        return result.value_or(SecretStore::Lookup{Outcome::Unavailable, "no answer"});
    }
    bool put(const std::string& name, const std::string& secret) {
        std::optional<bool> result;
        store.store(name, "Vextil test", secret, [&](bool ok) { result = ok; });
        scheduler.runUntilIdle();
        // No answer counts as failure.
        return result.value_or(false);
    }
    bool remove(const std::string& name) {
        std::optional<bool> result;
        store.remove(name, [&](bool ok) { result = ok; });
        scheduler.runUntilIdle();
        return result.value_or(false);
    }
};

// What any other Secret Service client sees: an item of our schema with the
// application and name attributes.
std::optional<std::string> lookedUpElsewhere(const std::string& name) {
    GError* error = nullptr;
    // Created without free functions, so the table only borrows its keys and values. That is why
    // the const_casts do no harm and why name must outlive the lookup.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("xdg:schema"), const_cast<char*>("com.vextil.Secret"));
    g_hash_table_insert(attributes, const_cast<char*>("application"), const_cast<char*>("vextil"));
    g_hash_table_insert(attributes, const_cast<char*>("name"), const_cast<char*>(name.c_str()));
    // No schema object is passed; the match rests on the attributes alone, including the schema
    // name. An error and a missing item both end as nullopt.
    gchar* secret = secret_password_lookupv_sync(nullptr, attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) g_error_free(error);
    if (!secret) return std::nullopt;
    // Copied first, because the library's buffer is released on the next line.
    std::string value = secret;
    secret_password_free(secret);
    return value;
}

TEST_F(LibsecretSecretStoreTest, AStoredSecretIsFoundUnderItsNameAndReplacedByTheNextStore) {
    // The keyring lasts for the whole binary, so this needs a name that no other test stores. Each
    // test here uses token names of its own.
    EXPECT_EQ(lookup("token-a").outcome, Outcome::NotFound);
    ASSERT_TRUE(put("token-a", "refresh-1"));
    ASSERT_TRUE(put("token-b", "other"));
    auto found = lookup("token-a");
    ASSERT_EQ(found.outcome, Outcome::Found);
    EXPECT_EQ(found.secret, "refresh-1");
    EXPECT_EQ(lookedUpElsewhere("token-a"), "refresh-1");

    ASSERT_TRUE(put("token-a", "refresh-2"));
    EXPECT_EQ(lookup("token-a").secret, "refresh-2");
    // The second store under "token-a" must leave the neighbouring item as it was.
    EXPECT_EQ(lookup("token-b").secret, "other");
}

TEST_F(LibsecretSecretStoreTest, ARemovedSecretIsGoneAndRemovingNothingSucceeds) {
    ASSERT_TRUE(put("token-c", "refresh-3"));
    EXPECT_TRUE(remove("token-c"));
    EXPECT_EQ(lookup("token-c").outcome, Outcome::NotFound);
    // Confirms the removal without going through the store under test.
    EXPECT_FALSE(lookedUpElsewhere("token-c"));
    EXPECT_TRUE(remove("token-c"));
}

TEST_F(LibsecretSecretStoreTest, AnswersComeOnTheMainThreadAfterTheCall) {
    bool answered = false;
    store.lookup("token-d", [&](SecretStore::Lookup) { answered = true; });
    // The callback must not run inside the call, even though nothing was ever stored under this
    // name; it waits for the scheduler.
    EXPECT_FALSE(answered);
    scheduler.runUntilIdle();
    EXPECT_TRUE(answered);
}

} // namespace
} // namespace vextil
