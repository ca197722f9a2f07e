#include "E2EEnvironment.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace vextil::e2e {
namespace {

std::unique_ptr<XvfbSession> theSession;

class XvfbEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        theSession = std::make_unique<XvfbSession>();
        ASSERT_TRUE(theSession->ok()) << theSession->error();
        // The program runs as on a desktop with a panel: its menu lives in the tray.
        ASSERT_TRUE(theSession->startTrayHost()) << "trayer did not take the tray";
        setenv("DISPLAY", theSession->display().c_str(), 1);
    }
    void TearDown() override { theSession.reset(); }
};

const auto* registered = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

} // namespace

XvfbSession& session() { return *theSession; }
const std::string& display() { return theSession->display(); }

} // namespace vextil::e2e
