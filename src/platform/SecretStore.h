#pragma once
#include <functional>
#include <string>

namespace vextil {

// Small secrets at rest (the device's refresh token), under a name. The
// desktop's keyring may take its time (a D-Bus round trip, an unlock
// prompt): completions run on the main thread, never inside the call.
class SecretStore {
public:
    enum class Outcome {
        Found,
        NotFound,
        Unavailable, // no store to ask, or it did not answer
    };
    struct Lookup {
        Outcome outcome = Outcome::NotFound;
        std::string secret; // Found only
    };
    using LookupDone = std::function<void(Lookup)>;
    using Done = std::function<void(bool stored)>;

    virtual ~SecretStore() = default;
    virtual void lookup(const std::string& name, LookupDone done) = 0;
    // Replaces what is stored under name; label is what a keyring shows.
    virtual void store(const std::string& name, const std::string& label, const std::string& secret, Done done) = 0;
    // Done with true when nothing is left under name.
    virtual void remove(const std::string& name, Done done) = 0;
};

} // namespace vextil
