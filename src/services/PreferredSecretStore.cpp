/*
 * Chains two secret stores through callbacks: the preferred one is asked first, and what it
 * reports shapes the next step. A lookup can also start a move between the stores, which the
 * caller does not wait for. The callbacks hold `this` and use both references, so this object and
 * both stores must outlive every pending operation.
 */
#include "services/PreferredSecretStore.h"

namespace vextil {

void PreferredSecretStore::lookup(const std::string& name, LookupDone done) {
    preferred_.lookup(name, [this, name, done = std::move(done)](Lookup first) mutable {
        if (first.outcome == Outcome::Found) return done(std::move(first));
        bool preferredAnswers = first.outcome == Outcome::NotFound;
        fallback_.lookup(name, [this, name, preferredAnswers, done = std::move(done)](Lookup second) mutable {
            if (second.outcome == Outcome::Found && preferredAnswers) {
                // The fallback copy goes only once the preferred store confirms, so a failed move
                // leaves the secret where it was.
                preferred_.store(name, movedLabel, second.secret, [this, name](bool moved) {
                    if (moved) fallback_.remove(name, [](bool) {});
                });
            }
            // Neither store could be asked: as far as anyone can tell, nothing is stored.
            if (second.outcome == Outcome::Unavailable && preferredAnswers) second.outcome = Outcome::NotFound;
            done(std::move(second));
        });
    });
}

void PreferredSecretStore::store(const std::string& name, const std::string& label, const std::string& secret,
                                 Done done) {
    preferred_.store(name, label, secret, [this, name, label, secret, done = std::move(done)](bool stored) mutable {
        if (stored) {
            fallback_.remove(name, [](bool) {});
            return done(true);
        }
        fallback_.store(name, label, secret, std::move(done));
    });
}

void PreferredSecretStore::remove(const std::string& name, Done done) {
    preferred_.remove(name, [this, name, done = std::move(done)](bool first) mutable {
        // Runs even when the first removal failed; a false from either store makes the result
        // false.
        fallback_.remove(name, [first, done = std::move(done)](bool second) { done(first && second); });
    });
}

} // namespace vextil
