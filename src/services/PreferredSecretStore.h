#pragma once
#include "platform/SecretStore.h"

namespace vextil {

// The desktop's Secret Service when it answers, else the sealed store. A
// secret found only in the fallback while the preferred store answers is
// moved there; one stored in the preferred store leaves no copy behind.
class PreferredSecretStore final : public SecretStore {
public:
    PreferredSecretStore(SecretStore& preferred, SecretStore& fallback) : preferred_(preferred), fallback_(fallback) {}

    void lookup(const std::string& name, LookupDone done) override;
    void store(const std::string& name, const std::string& label, const std::string& secret, Done done) override;
    void remove(const std::string& name, Done done) override;

    // What a keyring shows for a moved secret.
    static constexpr const char* movedLabel = "Vextil";

private:
    SecretStore& preferred_;
    SecretStore& fallback_;
};

} // namespace vextil
