#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "model/EnvironmentConfig.h"

using namespace vextil;

namespace {

struct Environment {
    std::set<std::string> present;
    EnvironmentConfig::EnvironmentLookup lookup() const {
        return [this](const char* name) { return present.count(name) != 0; };
    }
};

TEST(EnvironmentConfig, IsTestingAndItsLinePerSignal) {
    struct Case {
        std::set<std::string> variables;
        bool testing;
        const char* line;
    };
    const Case cases[] = {
        {{}, false, "DEBUG_TESTING: isXCTest=false, hasConfig=false, hasBundle=false, isTest=false\n"},
        {{"VEXTIL_TESTING"}, true, "DEBUG_TESTING: isXCTest=true, hasConfig=false, hasBundle=false, isTest=true\n"},
        {{"XCTestBundlePath"}, true, "DEBUG_TESTING: isXCTest=false, hasConfig=false, hasBundle=true, isTest=true\n"},
        {{"XCTestConfigurationFilePath", "VEXTIL_TESTING"}, true,
         "DEBUG_TESTING: isXCTest=true, hasConfig=true, hasBundle=false, isTest=true\n"},
    };
    for (const auto& c : cases) {
        Environment env{c.variables};
        std::ostringstream out;
        EnvironmentConfig config("https://api.example.org", env.lookup(), out);
        EXPECT_EQ(config.isTesting(), c.testing);
        EXPECT_EQ(out.str(), c.line);
    }
}

TEST(EnvironmentConfig, PrintsItsLineAtEveryRead) {
    Environment env;
    std::ostringstream out;
    EnvironmentConfig config("https://api.example.org", env.lookup(), out);
    config.isTesting();
    config.isTesting();
    const std::string text = out.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST(EnvironmentConfig, OurTestBinariesRunWithTheMarker) {
    ASSERT_NE(std::getenv("VEXTIL_TESTING"), nullptr) << "run through ctest, which sets VEXTIL_TESTING";
    testing::internal::CaptureStdout();
    bool testing = EnvironmentConfig::shared().isTesting();
    std::string line = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(testing);
    EXPECT_EQ(line.rfind("DEBUG_TESTING: isXCTest=true", 0), 0u) << line;
}

TEST(EnvironmentConfig, ApiBaseMustBeHttpsExceptOnLoopback) {
    struct Case {
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        {"https://api.vextil.app", true},
        {"HTTPS://api.vextil.app/v1", true},
        {"https://api.vextil.app:8443", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.3.4.5", true},
        {"http://localhost:1234/", true},
        {"http://[::1]:9000", true},
        {"http://api.vextil.app", false},
        {"http://128.0.0.1", false},
        {"http://127.0.0.1.evil.example", false},
        {"http://localhost.evil.example", false},
        {"http://localhost@evil.example", false},
        {"https://user:pass@api.vextil.app", false},
        {"https://", false},
        {"https://host:port", false},
        {"ftp://api.vextil.app", false},
        {"api.vextil.app", false},
        {"https://api.vextil.app/a b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(EnvironmentConfig::isAcceptableApiBase(c.url), c.accepted) << c.url;
}

TEST(EnvironmentConfig, BaseUrlLosesItsTrailingSlashAndAnUnsafeOneIsRefused) {
    Environment env;
    std::ostringstream out;
    EXPECT_EQ(EnvironmentConfig("https://api.example.org/", env.lookup(), out).apiBaseURL(), "https://api.example.org");
    EXPECT_EQ(EnvironmentConfig("http://api.example.org", env.lookup(), out).apiBaseURL(), "");
    EXPECT_TRUE(EnvironmentConfig::isAcceptableApiBase(EnvironmentConfig::shared().apiBaseURL()));
}

} // namespace

TEST(EnvironmentConfig, AnAccountKeyThatIsNotUtf8IsRefusedWithoutShowingIt) {
    struct Case {
        const char* value;
        bool accepted;
        std::string key;
    };
    const Case cases[] = {
        {nullptr, true, ""},
        {"", true, ""},
        {"KEY-1", true, "KEY-1"},
        {"ключ-1", true, "ключ-1"},
        {"KEY-\xFF\xFE", false, ""},
        {"KEY-\xD0", false, ""}, // a sequence cut short
        {"\xC0\xAF", false, ""}, // an overlong form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        auto key = EnvironmentConfig::accountKey(c.value);
        ASSERT_EQ(key.ok(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(key.value(), c.key);
            continue;
        }
        EXPECT_EQ(key.error(), "VEXTIL_LICENSE_KEY is not valid UTF-8; the user dictionary is not synchronised");
    }
}
