// Whether the backend is within reach: the monitor's word read with the route to the backend's
// address. The route is checked for real: on loopback here, and, where the machine lets users make
// network namespaces, in one whose only network is a team's own subnet (no default route), as a
// laptop at a track with the server on the same network would be.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcessEnvironment>

#include "PrivateNetwork.h"
#include "platform/BackendRoute.h"

using namespace zavora;
using Reach = QNetworkInformation::Reachability;

TEST(BackendRoute, TheMonitorsDisconnectedCountsOnlyWithoutARouteToTheBackend) {
    struct Case {
        Reach monitor;
        bool route;
        std::optional<bool> usable;
    };
    const Case cases[] = {
        {Reach::Disconnected, true, true},  // a backend on the local network still answers
        {Reach::Disconnected, false, false},
        {Reach::Local, false, true},
        {Reach::Site, false, true},
        {Reach::Online, false, true},
        {Reach::Online, true, true},
        {Reach::Unknown, true, std::nullopt},
        {Reach::Unknown, false, std::nullopt},
    };
    for (const Case& c : cases) {
        int asked = 0;
        const auto route = [&] {
            ++asked;
            return c.route;
        };
        EXPECT_EQ(BackendRoute::usable(c.monitor, route), c.usable)
            << int(c.monitor) << " " << c.route;
        // The route is looked at only when the monitor says disconnected.
        EXPECT_EQ(asked, c.monitor == Reach::Disconnected ? 1 : 0) << int(c.monitor);
    }
}

TEST(BackendRoute, LoopbackAndTheHostsFileNeedNoQuestionOnTheNetwork) {
    EXPECT_TRUE(BackendRoute::exists(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(BackendRoute::exists(QStringLiteral("localhost")));
    EXPECT_FALSE(BackendRoute::exists(QString()));
}

// Runs only inside the namespace the test below makes (disabled in a normal run; that test starts
// it with --gtest_also_run_disabled_tests).
TEST(BackendRoute, DISABLED_InsideATeamNetwork) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("VELMORA_TESTE_REDE_EQUIPE"));
    EXPECT_TRUE(BackendRoute::exists(QStringLiteral("192.168.77.10")));
    EXPECT_TRUE(BackendRoute::usable(Reach::Disconnected, [] {
                    return BackendRoute::exists(QStringLiteral("192.168.77.10"));
                }).value_or(false));
    EXPECT_FALSE(BackendRoute::exists(QStringLiteral("10.9.9.9")));
    EXPECT_FALSE(BackendRoute::exists(QStringLiteral("2001:db8::1")));
}

TEST(BackendRoute, OnANetworkWithoutADefaultRouteOnlyTheBackendsSubnetIsReachable) {
    if (!velmora_test::networkNamespacesAllowed())
        GTEST_SKIP() << "namespaces de usuário e de rede não são permitidos aqui (unshare -rn "
                        "falhou): a rota num namespace não foi testada";
    const QString script = QStringLiteral(
        "set -e\n"
        "ip link set lo up\n"
        "ip link add equipe0 type veth peer name equipe1\n"
        "ip addr add 192.168.77.2/24 dev equipe0\n"
        "ip link set equipe0 up\n"
        "ip link set equipe1 up\n"
        "VELMORA_TESTE_REDE_EQUIPE=1 \"$SELF\" --gtest_also_run_disabled_tests "
        "--gtest_filter=BackendRoute.DISABLED_InsideATeamNetwork\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SELF", QCoreApplication::applicationFilePath());
    const velmora_test::NamespaceRun run = velmora_test::runInNetworkNamespace(script, env);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
}
