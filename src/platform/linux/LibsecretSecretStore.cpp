/*
 * Runs blocking libsecret calls on a serial queue and gives each a deadline on the main thread.
 * The three public operations hand run() their work and the result to report when time runs out;
 * whichever of work and deadline claims the Call first supplies the answer, and the other is
 * dropped. running_, guarded by mutex_, lists unanswered calls so that the destructor can cancel
 * them. alive_ keeps completions still posted at that point from touching a destroyed store.
 */
#include "platform/linux/LibsecretSecretStore.h"

#include <libsecret/secret.h>

#include <utility>

namespace vextil {

namespace {

// Items are found by these attributes, so their names must match the pairs passed in lookup(),
// store() and remove(). The entry with a null name ends the list.
const SecretSchema* schema() {
    static const SecretSchema value = {
        LibsecretSecretStore::schemaName,
        SECRET_SCHEMA_NONE,
        {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &value;
}

// unique_ptr calls its deleter for non-null pointers only, so a call that set no error frees
// nothing.
struct ErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, ErrorDeleter>;

struct CancellableDeleter {
    void operator()(GCancellable* c) const { g_object_unref(c); }
};

} // namespace

// One call: its cancellable, and whether its answer was given.
struct LibsecretSecretStore::Call {
    std::unique_ptr<GCancellable, CancellableDeleter> cancellable{g_cancellable_new()};
    std::mutex mutex;
    bool answered = false;
    // True for the first of the work and the watchdog to finish.
    bool claim() {
        std::lock_guard lock(mutex);
        // exchange() returns the old value: the first caller gets false and wins, a later one gets
        // true and loses.
        return !std::exchange(answered, true);
    }
};

LibsecretSecretStore::LibsecretSecretStore(Scheduler& scheduler)
    : scheduler_(scheduler), queue_(scheduler.makeSerialQueue("secret-store")), alive_(std::make_shared<bool>(true)) {}

LibsecretSecretStore::~LibsecretSecretStore() {
    *alive_ = false;
    {
        std::lock_guard lock(mutex_);
        // Calls still waiting in the queue are listed too. Cancelling first lets a blocked one
        // return early, so the reset below need not sit out its full wait.
        for (const auto& call : running_) g_cancellable_cancel(call->cancellable.get());
    }
    queue_.reset();
}

template <class R>
void LibsecretSecretStore::run(std::function<R(GCancellable*)> work, std::function<void(R)> done, R late) {
    auto call = std::make_shared<Call>();
    {
        std::lock_guard lock(mutex_);
        // Listed before the deadline or the work is scheduled, so the destructor can reach the
        // call from the start.
        running_.insert(call);
    }
    std::weak_ptr<bool> alive = alive_;
    Scheduler* scheduler = &scheduler_;
    // Runs on the main thread on both paths. The weak pointer is tested before any member is used,
    // and done comes last, after the lock is released, because it may start another call, which
    // takes the same mutex.
    auto finish = [this, alive, call, done](R result) {
        if (alive.expired()) return;
        {
            std::lock_guard lock(mutex_);
            running_.erase(call);
        }
        done(std::move(result));
    };
    // The limit counts from here, not from the start of the work, so time spent queued behind
    // another call is included.
    scheduler_.postMainAfter(callLimit, [call, finish, late] {
        if (!call->claim()) return;
        // Claimed before cancelling: the error that the cancelled work then returns loses the
        // claim and cannot replace the late result.
        g_cancellable_cancel(call->cancellable.get());
        finish(late);
    });
    queue_->async([call, work = std::move(work), scheduler, finish] {
        R result = work(call->cancellable.get());
        if (!call->claim()) return;
        // Uses the copied scheduler pointer, so the queue's thread does not go through the store
        // object.
        scheduler->postMain([finish, result = std::move(result)] { finish(result); });
    });
}

void LibsecretSecretStore::lookup(const std::string& name, LookupDone done) {
    run<Lookup>(
        [name](GCancellable* cancellable) {
            GError* raw = nullptr;
            gchar* secret = secret_password_lookup_sync(schema(), cancellable, &raw, "application",
                                                        applicationAttribute, "name", name.c_str(), nullptr);
            Error error(raw);
            // The error is tested first, because a null secret alone means only that no item
            // matched.
            if (error) return Lookup{Outcome::Unavailable, {}};
            if (!secret) return Lookup{Outcome::NotFound, {}};
            Lookup found{Outcome::Found, secret};
            secret_password_free(secret); // wipes it
            return found;
        },
        std::move(done), Lookup{Outcome::Unavailable, {}});
}

void LibsecretSecretStore::store(const std::string& name, const std::string& label, const std::string& secret,
                                 Done done) {
    run<bool>(
        [name, label, secret](GCancellable* cancellable) {
            GError* raw = nullptr;
            // The label is not among the attributes: storing the same name under a new label
            // updates the item instead of adding a second one.
            gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                         secret.c_str(), cancellable, &raw, "application",
                                                         applicationAttribute, "name", name.c_str(), nullptr);
            Error error(raw);
            return stored && !error;
        },
        std::move(done), false);
}

void LibsecretSecretStore::remove(const std::string& name, Done done) {
    run<bool>(
        [name](GCancellable* cancellable) {
            GError* raw = nullptr;
            // False without an error: there was nothing to remove.
            secret_password_clear_sync(schema(), cancellable, &raw, "application", applicationAttribute, "name",
                                       name.c_str(), nullptr);
            Error error(raw);
            return !error;
        },
        std::move(done), false);
}

} // namespace vextil
