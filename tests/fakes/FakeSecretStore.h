/*
 * Holds secrets and labels in maps and reports each result through the scheduler. The outcome is
 * settled when the method is called and just its delivery waits, so changing the flags or maps in
 * between does not alter an answer already queued. The queued tasks capture no pointer to the
 * store.
 */
#pragma once
#include <map>
#include <string>

#include "core/Scheduler.h"
#include "platform/SecretStore.h"

namespace vextil::fakes {

// A keyring in memory. Like the real one it answers later, on the main
// thread; it can be made unavailable, or refuse to store.
class FakeSecretStore final : public SecretStore {
public:
    explicit FakeSecretStore(Scheduler& scheduler) : scheduler_(scheduler) {}

    void lookup(const std::string& name, LookupDone done) override {
        ++lookups;
        // A name that is absent from an available store yields the default outcome of Lookup.
        Lookup result;
        if (!available) result.outcome = Outcome::Unavailable;
        else if (auto it = secrets.find(name); it != secrets.end()) result = {Outcome::Found, it->second};
        scheduler_.postMain([done = std::move(done), result] { done(result); });
    }
    void store(const std::string& name, const std::string& label, const std::string& secret, Done done) override {
        // A refused store leaves the earlier secret and label in place.
        bool stored = available && acceptsStores;
        if (stored) {
            secrets[name] = secret;
            labels[name] = label;
        }
        scheduler_.postMain([done = std::move(done), stored] { done(stored); });
    }
    void remove(const std::string& name, Done done) override {
        // Removing an absent name still reports success; the result depends on availability alone,
        // not on acceptsStores.
        if (available) secrets.erase(name);
        scheduler_.postMain([done = std::move(done), removed = available] { done(removed); });
    }

    std::map<std::string, std::string> secrets;
    std::map<std::string, std::string> labels;
    bool available = true;
    bool acceptsStores = true;
    int lookups = 0;

private:
    Scheduler& scheduler_;
};

} // namespace vextil::fakes
