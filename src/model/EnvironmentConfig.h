#pragma once
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "core/Result.h"
#include "model/EnvironmentConfigProtocol.h"

namespace vextil {

// Where the API server is (a build setting) and whether we run under our test
// binaries, which set VEXTIL_TESTING in their environment.
class EnvironmentConfig final : public EnvironmentConfigProtocol {
public:
    // Whether a variable is present in the environment.
    using EnvironmentLookup = std::function<bool(const char* name)>;
    static bool processHasVariable(const char* name);

    // The build's base URL and the process environment, diagnostics on stdout.
    EnvironmentConfig();
    EnvironmentConfig(std::string apiBase, EnvironmentLookup environment, std::ostream& diagnostics);

    // Empty when the configured base is not acceptable (see isAcceptableApiBase).
    std::string apiBaseURL() const override;
    // Prints its one diagnostic line at every read.
    bool isTesting() const override;

    // https, or http to a loopback host (the test servers); no credentials.
    static bool isAcceptableApiBase(std::string_view url);

    // The environment variable that holds the dictionary synchronisation's account.
    static constexpr const char* accountKeyVariable = "VEXTIL_LICENSE_KEY";
    // The account key from that variable's value (none: empty). A key that is
    // not UTF-8 could never travel in a JSON body: it is refused with a
    // message to show, which never holds the key itself.
    static Result<std::string> accountKey(const char* value);

    static EnvironmentConfig& shared();

private:
    std::string apiBase_;
    EnvironmentLookup environment_;
    std::ostream& diagnostics_;
};

} // namespace vextil
