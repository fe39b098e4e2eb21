// The application's half of the account client: the core builds every backend request and reads
// every answer; `CloudClient` sends the request unchanged and hands the answer back.
// `perform` executes one request; `account` runs one account action in three steps (the core
// builds the request, `perform` sends it, the core reads the answer).
//
// Transport rules (they keep the publishable key, the bearer token and password bodies on the
// backend's own host): redirects are never followed (a 3xx answer goes to the core as it is), no
// HTTP cache and no cookie jar are used, TLS errors are never ignored, and only http and https
// addresses are sent. A transfer that makes no progress for the request's time-out (60 s unless
// the core asks otherwise) is cut; the time-out runs on the injected clock. Transport failures
// come back as status 0 with a Portuguese text that never holds the address.
//
// A `CloudClient` is a small value: it may be made afresh for every action. Its operations copy
// what they need at once, so the client may go away while they run. They start and end on the
// GUI thread; the core calls run on the thread pool, the HTTP exchange in Qt's network thread.
//
// The clock and the transport belong to the client's owner. An owner that goes away first (or
// whose pending answers must not land, as on sign-out) makes its clients with a `CloudWork` and
// stops it: every exchange in flight is aborted at once, every operation ends with "cancelado"
// without touching the clock or the transport again, and `stop` waits until they have all ended.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkReply>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stop_token>

#include "cloud/CloudConfig.h"
#include "cloud/CloudRequest.h"
#include "cloud/CloudSession.h"

class QNetworkAccessManager;

namespace zavora {

class Clock;

// The core's account actions, in the core's numbering; `rawValue` gives the name sent to it.
enum class CloudAction {
    signIn,           // "entrar"
    createAccount,    // "criar_conta"
    requestCode,      // "pedir_codigo"
    confirmCode,      // "confirmar_codigo"
    recoverPassword,  // "recuperar_senha"
    newPassword,      // "nova_senha"
    renew,            // "renovar"
    signOut,          // "sair"
    profile,          // "perfil"
    saveName,         // "salvar_nome"
    adminAccounts,    // "admin_contas"
    deleteAccount,    // "excluir_conta"
    rpc,              // "rpc"
    function,         // "funcao"
    factors,          // "fatores"
    factorCreate,     // "fator_criar"
    factorChallenge,  // "fator_desafio"
    factorVerify,     // "fator_verificar"
    factorRemove,     // "fator_remover"
};
QString rawValue(CloudAction action);

struct CloudAccountResult {
    enum class Kind { signedIn, json, done, confirmEmail };
    Kind kind = Kind::done;
    std::optional<CloudSession> session;  // signedIn
    QByteArray json;                      // json: a JSON text for the caller

    static CloudAccountResult signedIn(CloudSession s) {
        return {Kind::signedIn, std::move(s), {}};
    }
    static CloudAccountResult jsonResult(QByteArray b) { return {Kind::json, {}, std::move(b)}; }
    static CloudAccountResult done() { return {Kind::done, {}, {}}; }
    static CloudAccountResult confirmEmail() { return {Kind::confirmEmail, {}, {}}; }
    bool operator==(const CloudAccountResult&) const = default;
};

// The operations in flight of the clients made with it (GUI thread only).
class CloudWork {
public:
    CloudWork() = default;
    CloudWork(const CloudWork&) = delete;
    CloudWork& operator=(const CloudWork&) = delete;

    bool stopped() const { return m_stop.stop_requested(); }
    std::stop_token token() const { return m_stop.get_token(); }
    // Operations started under this work and not yet ended.
    int inFlight() const { return m_inFlight; }
    // Aborts every exchange in flight; with `wait`, runs the event loop until every operation
    // has ended (they end at their next step once aborted). Operations started later end at once.
    void stop(bool wait = true);

    // Counts an operation from its start to its end.
    class Hold {
    public:
        explicit Hold(std::shared_ptr<CloudWork> work);
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

    private:
        std::shared_ptr<CloudWork> m_work;
    };

private:
    std::stop_source m_stop;
    int m_inFlight = 0;
};

class CloudClient {
public:
    CloudClient(CloudConfig config, QNetworkAccessManager* http, Clock& clock,
                std::shared_ptr<CloudWork> work = {});

    const CloudConfig& config() const { return m_config; }
    QNetworkAccessManager* http() const { return m_http; }
    Clock& clock() const { return *m_clock; }
    const std::shared_ptr<CloudWork>& work() const { return m_work; }

    // Executes one request; never fails (every failure is described in the response). A stop
    // request aborts the exchange ("cancelado").
    QCoro::Task<CloudResponse> perform(CloudRequest request, std::stop_token stop = {}) const;
    // Runs one account action; fails only with CloudError.
    QCoro::Task<CloudAccountResult> account(CloudAction action, std::optional<CloudSession> session,
                                            QStringList arguments, std::stop_token stop = {}) const;

    // Sends "sair" for a session whose local copy is already gone: a short time-out, every
    // outcome ignored. The task runs to its end even when the caller drops it.
    static QCoro::Task<void> signOutQuietly(CloudClient client, CloudSession session,
                                            double timeoutSeconds = 5);

    // Milliseconds since 1970 on the client's clock, as the core wants the current time.
    qint64 nowMs() const;

    // The process's HTTP transport (GUI thread): manual redirects, no cookie jar, no cache.
    static QNetworkAccessManager* sharedNetwork();
    // Prepares any access manager the same way (tests make their own).
    static void configure(QNetworkAccessManager& http);
    // A transport failure in Portuguese.
    static QString networkText(QNetworkReply::NetworkError error);

    // The two core steps of `account`, synchronous (any thread).
    static CloudRequest buildRequest(CloudAction action, const CloudConfig& config,
                                     const std::optional<CloudSession>& session,
                                     const QStringList& arguments);
    static CloudAccountResult readAnswer(CloudAction action, const CloudResponse& response,
                                         qint64 nowMs);

private:
    CloudConfig m_config;
    QNetworkAccessManager* m_http;
    Clock* m_clock;
    std::shared_ptr<CloudWork> m_work;
};

}  // namespace zavora
