// A sync driver over a real record database in a temporary library folder, with the fake clock,
// a recording transport and fake outside events; and canned backend answers for scripted peers
// (a full cycle with nothing to do, the profile, sign-in and renewal).
#pragma once

#include <QTemporaryDir>

#include "ScriptedPeer.h"
#include "Support.h"
#include "cloud/CloudSync.h"
#include "database/LocalDatabase.h"
#include "support/Clock.h"
#include "support/MemoryPasswordStore.h"

namespace cloudtest {

struct Fakes {
    std::shared_ptr<zavora::FakeNetworkReachability> network =
        std::make_shared<zavora::FakeNetworkReachability>();
    std::shared_ptr<zavora::FakeWakeSignal> wake = std::make_shared<zavora::FakeWakeSignal>();
    std::shared_ptr<zavora::FakeActivationSignal> activation =
        std::make_shared<zavora::FakeActivationSignal>();
    zavora::CloudSync::Watchers watchers() const { return {network, wake, activation}; }
};

class Library {
public:
    Library() : bank(zavora::LocalDatabase::open(dir.path())) {}
    ~Library() { zavora::LocalDatabase::close(dir.path()); }
    QString root() const { return dir.path(); }
    // A local change (announced to the driver like any write).
    void change(const QString& id) {
        bank->put(zavora::LocalDatabase::Collection::drivers,
                  {zavora::LocalDatabase::Item(id, R"({"nome":"Piloto"})")});
    }
    QTemporaryDir dir;
    std::shared_ptr<zavora::LocalDatabase> bank;
};

// The bench of a driver test: the fake clock, a recording transport, the library, fake outside
// events and a password store; `driver` builds a sync driver over them.
class DriverFixture : public ::testing::Test {
protected:
    zavora::FakeClock clock{QDateTime::currentDateTimeUtc()};
    RecordingNetwork net;
    Library library;
    Fakes fakes;
    std::shared_ptr<zavora::MemoryPasswordStore> store =
        std::make_shared<zavora::MemoryPasswordStore>();

    std::unique_ptr<zavora::CloudSync> driver(const std::optional<zavora::CloudConfig>& config) {
        auto d = std::make_unique<zavora::CloudSync>(library.bank, library.root(), config, store,
                                                     &clock, &net);
        d->setWatchers(fakes.watchers());
        return d;
    }
};

// A profile answer; `config` is the remote settings object's JSON.
inline QByteArray profileJson(const QByteArray& config = "{}", const QByteArray& role = "usuario") {
    return R"({"papel":")" + role +
           R"(","plano":"gratis","registros":0,"arquivos":0,"bytes":0,"config":)" + config + "}";
}

inline QByteArray signInJson(const QByteArray& access, const QByteArray& refresh,
                             const QByteArray& user = "u1", qint64 expiresIn = 3600) {
    return R"({"access_token":")" + access + R"(","refresh_token":")" + refresh +
           R"(","expires_in":)" + QByteArray::number(expiresIn) + R"(,"user":{"id":")" + user +
           R"(","email":"piloto@kart.example"}})";
}

// Answers of a backend with nothing to sync for anyone.
inline PeerAnswer idleBackend(const PeerRequest& r) {
    if (r.path.startsWith("/rest/v1/rpc/arquivos_conferir"))
        return PeerAnswer::json(200, R"({"apagar":[],"faltam":[]})");
    if (r.path.startsWith("/rest/v1/rpc/sync_receber"))
        return PeerAnswer::json(200, R"({"mudancas":[],"ate":0,"mais":false})");
    if (r.path.startsWith("/rest/v1/rpc/sync_enviar")) return PeerAnswer::json(200, "{}");
    if (r.path.startsWith("/rest/v1/rpc/meu_perfil")) return PeerAnswer::json(200, profileJson());
    if (r.path.startsWith("/auth/v1/logout")) return PeerAnswer::json(204, "");
    if (r.path.startsWith("/auth/v1/token?grant_type=refresh_token"))
        return PeerAnswer::json(200, signInJson("acesso-2", "renovacao-2"));
    return PeerAnswer::json(404, R"({"code":"PGRST202","message":"nada"})");
}

inline int countPath(const ScriptedPeer& peer, const QString& start) {
    int n = 0;
    for (const PeerRequest& r : peer.requests)
        if (r.path.startsWith(start)) ++n;
    return n;
}

}  // namespace cloudtest
