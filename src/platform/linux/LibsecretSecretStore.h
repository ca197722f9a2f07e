#pragma once
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/Clock.h"
#include "core/Scheduler.h"
#include "platform/SecretStore.h"

typedef struct _GCancellable GCancellable;

namespace vextil {

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC
// and the like) through libsecret, as items of the schema "com.vextil.Secret"
// with the attributes "application" (always "vextil") and "name", in the
// default collection. The blocking calls run on a queue of their own; one
// that takes longer than callLimit (a service that cannot start, an unlock
// prompt left open) is cancelled and reported as unavailable, or as not
// stored.
class LibsecretSecretStore final : public SecretStore {
public:
    static constexpr Seconds callLimit{10};
    static constexpr const char* schemaName = "com.vextil.Secret";
    static constexpr const char* applicationAttribute = "vextil";

    explicit LibsecretSecretStore(Scheduler& scheduler);
    // Cancels what runs and waits for the queue.
    ~LibsecretSecretStore() override;
    LibsecretSecretStore(const LibsecretSecretStore&) = delete;
    LibsecretSecretStore& operator=(const LibsecretSecretStore&) = delete;

    void lookup(const std::string& name, LookupDone done) override;
    void store(const std::string& name, const std::string& label, const std::string& secret, Done done) override;
    void remove(const std::string& name, Done done) override;

private:
    struct Call;
    // Runs work on the queue; done gets its result on the main thread, or
    // late once the call limit has passed.
    template <class R>
    void run(std::function<R(GCancellable*)> work, std::function<void(R)> done, R late);

    Scheduler& scheduler_;
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<bool> alive_;
    std::mutex mutex_;
    std::set<std::shared_ptr<Call>> running_;
};

} // namespace vextil
