#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/DesktopSession.h"
#include "app/SingleInstanceGuard.h"
#include "app/TerminationSignals.h"
#include "app/VextilApp.h"
#include "model/EnvironmentConfig.h"
#include "platform/x11/X11Display.h"
#ifdef VEXTIL_SERVERS_FROM_ENVIRONMENT
#include "services/ApiURL.h"
#endif

namespace {

std::filesystem::path executablePath(const char* argv0) {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return self;
    return std::filesystem::absolute(argv0, error);
}

#ifdef VEXTIL_SERVERS_FROM_ENVIRONMENT
// The test build only: VEXTIL_TEST_SERVER, the origin of a stand-in server on
// this machine, takes the place of the API server and of both update feeds,
// and every sound is named on stdout.
void useTestServer(vextil::AppServices::Options& options) {
    const char* server = std::getenv("VEXTIL_TEST_SERVER");
    auto url = vextil::ApiURL::parse(server ? server : "");
    if (!url || !url->isLoopback()) {
        std::cerr << "vextil: VEXTIL_TEST_SERVER must name a server on this machine" << std::endl;
        std::exit(EXIT_FAILURE);
    }
    std::string origin = server;
    options.apiBase = origin;
    options.feeds = vextil::UpdateFeedDelegate::FeedAddresses{origin + "/updates/stable.json",
                                                              origin + "/updates/beta.json"};
    options.reportSounds = true;
}
#endif

} // namespace

int main(int argc, char** argv) {
    using namespace vextil;
    const DesktopSession session = DesktopSession::current();
    if (session.isWayland()) std::cerr << DesktopSession::waylandNotice << std::endl;
    if (!session.hasXDisplay()) {
        std::cerr << DesktopSession::noDisplayNotice << std::endl;
        return EXIT_FAILURE;
    }
    if (!X11Display::open()) {
        std::cerr << DesktopSession::unreachableDisplayNotice << std::endl;
        return EXIT_FAILURE;
    }

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vextil"));
    // A tray program: closing the settings window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    TerminationSignals termination([](int) { QCoreApplication::quit(); });

    // One program per display; a later start (from the launcher) brings up
    // the running one's settings window. Checked before anything starts, so
    // that it does not even recreate the running one's log.
    SingleInstanceGuard instance(SingleInstanceGuard::defaultName(QString::fromLocal8Bit(qgetenv("DISPLAY"))));
    if (instance.anotherRuns()) {
        if (instance.askRunningToShowSettings()) {
            std::cout << "vextil: already running; its settings window opens" << std::endl;
            return EXIT_SUCCESS;
        }
        std::cerr << "vextil: another instance runs but does not answer" << std::endl;
        return EXIT_FAILURE;
    }

    AppServices::Options options;
    options.executable = executablePath(argv[0]);
    // The account whose word list is kept in sync. It is read from the
    // environment, never stored: without it the dictionary stays local.
    auto accountKey = EnvironmentConfig::accountKey(std::getenv(EnvironmentConfig::accountKeyVariable));
    if (accountKey.ok()) options.accountKey = accountKey.value();
    else std::cerr << "vextil: " << accountKey.error() << std::endl;
#ifdef VEXTIL_SERVERS_FROM_ENVIRONMENT
    useTestServer(options);
#endif
    auto vextil = std::make_unique<VextilApp>(std::move(options));
    if (!vextil->error().empty()) {
        std::cerr << "vextil: cannot start: " << vextil->error() << std::endl;
        return EXIT_FAILURE;
    }
    instance.setShowSettingsHandler([app = vextil.get()] { app->openSettings(); });
    vextil->didFinishLaunching();
    int status = app.exec();
    vextil->cleanup();
    vextil.reset();
    return status;
}
