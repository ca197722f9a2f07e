/*
 * Gives tests of cloud clients one ready-made environment: a stub server, the token and session
 * layers that talk to it, and the request manager, network state and sound player a client may
 * need. A test adds its own client on top, sets faults on the server, and reads back the recorded
 * requests.
 */
#pragma once
#include <gtest/gtest.h>

#include "QtTestSupport.h"
#include "RecordingSoundPlayer.h"
#include "core/NotificationCenter.h"
#include "fakes/FakeSecretStore.h"
#include "fakes/InMemoryKeyValueStore.h"
#include "fakes/ManualScheduler.h"
#include "platform/qt/QtHttpClient.h"
#include "services/AuthenticatedURLSession.h"
#include "services/DeviceAuthManager.h"
#include "services/NetworkMonitorProtocol.h"
#include "services/RequestManager.h"
#include "stubserver/StubApiServer.h"

namespace vextil::testsupport {

// Reachability as the test sets it.
class SwitchableNetwork final : public NetworkMonitorProtocol {
public:
    bool isConnected() const override { return connected; }
    // No interface type is given, so code under test can rely on isConnected() alone here.
    std::optional<NetworkInterfaceType> connectionType() const override { return std::nullopt; }
    bool connected = true;
};

// Sets just the status and the body; the remaining fields keep the defaults of Fault.
inline stubserver::Fault answerWith(int status, std::string body) {
    stubserver::Fault f;
    f.status = status;
    f.body = std::move(body);
    return f;
}

// A cloud client's surroundings against the stand-in server: the real HTTP
// client, device tokens and authenticated session.
class CloudClientFixture : public ::testing::Test {
protected:
    // Declaration order is construction order, and later members are given earlier ones, such as
    // the server's address.
    QCoreApplication& app = qtApplication();
    fakes::ManualScheduler scheduler;
    QtHttpClient http{scheduler};
    stubserver::StubApiServer server;
    fakes::InMemoryKeyValueStore store;
    fakes::FakeSecretStore secrets{scheduler};
    DeviceAuthManager tokens{server.baseURL(), "device-1", http, store, secrets, scheduler};
    AuthenticatedURLSession session{http, tokens, scheduler};
    NotificationCenter center;
    RequestManager requests{center};
    SwitchableNetwork network;
    RecordingSoundPlayer sounds;

    // The bearer header carries a token the server issued.
    void expectIssuedBearer(const stubserver::RecordedRequest& request) const {
        auto header = request.header("Authorization");
        // A failed assertion returns from this helper only, and the calling test runs on.
        ASSERT_TRUE(header);
        ASSERT_EQ(header->rfind("Bearer ", 0), 0u);
        EXPECT_TRUE(server.isIssuedAccessToken(header->substr(7)));
    }
};

} // namespace vextil::testsupport
