// HTTP execution of the core's requests and the three steps of an account action.
//
// The idle time-out: one clock timer per exchange, armed for the whole time-out; progress only
// notes when bytes last moved, and a timer that fires early re-arms itself for what is left, so a
// long upload costs one timer, not one per chunk.
//
// Qt starts an HTTP reply from a call it queues to the reply when the reply is made, and that call
// starts the request even when the reply was aborted before it ran: a cancelled exchange would
// still connect to the backend, and the request's helpers in Qt's network thread would outlive the
// reply. Every abort therefore drops the reply's queued calls first (see `abortReply`).
#include "cloud/CloudClient.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <memory>

#include "bridge/Nucleo.h"
#include "cloud/CloudError.h"
#include "cloud/OffThread.h"
#include "conta/conta.h"
#include "platform/DirectRequest.h"
#include "support/Clock.h"

namespace zavora {

namespace {

// A cookie jar that keeps nothing and offers nothing.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

bool cleanHeaderText(const QByteArray& text) {
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

// Errors that Qt reports for an answer that did arrive whole, with its HTTP status.
bool isStatusError(QNetworkReply::NetworkError e) {
    const int n = static_cast<int>(e);
    return e == QNetworkReply::NoError || (n >= 201 && n <= 299) ||
           e == QNetworkReply::ProtocolInvalidOperationError || (n >= 401 && n <= 499);
}

// Aborts a reply that may not have started yet. Its queued calls are dropped first, so a reply
// aborted before its queued start never sends anything; a running reply loses only answers the
// abort would discard anyway (a blocked sender is released when its call is dropped). The abort
// then ends the reply at once ("finished" is emitted from here). A reply that has finished keeps
// its queued calls: the one that resumes the waiting exchange is among them.
void abortReply(QNetworkReply* reply) {
    if (reply->isFinished()) return;
    QCoreApplication::removePostedEvents(reply, QEvent::MetaCall);
    reply->abort();
}

struct Exchange : std::enable_shared_from_this<Exchange> {
    QPointer<QNetworkReply> reply;
    Clock* clock = nullptr;
    Clock::Duration timeout{};
    Clock::TimePoint lastActivity{};
    std::unique_ptr<ClockTimer> timer;
    bool timedOut = false;
    bool cancelled = false;

    void arm(Clock::Duration after) {
        timer = clock->schedule(after, [weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self) return;
            const auto idle = self->clock->now() - self->lastActivity;
            if (idle < self->timeout) {
                self->arm(self->timeout - idle);
                return;
            }
            self->timedOut = true;
            if (self->reply) abortReply(self->reply);
        });
    }
};

// Cancelled by the caller's stop or by the owner's work being stopped.
bool cancelledBy(const std::stop_token& stop, const std::shared_ptr<CloudWork>& work) {
    return stop.stop_requested() || (work && work->stopped());
}

QCoro::Task<CloudResponse> performOn(QNetworkAccessManager* http, Clock* clock,
                                     CloudRequest request, std::stop_token stop,
                                     std::shared_ptr<CloudWork> work) {
    std::optional<CloudWork::Hold> hold;
    if (work) hold.emplace(work);
    const QUrl url(request.url, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        co_return CloudResponse{0, {}, CloudText::invalidAddress};
    }
    if (cancelledBy(stop, work)) co_return CloudResponse{0, {}, QStringLiteral("cancelado")};

    QNetworkRequest req = directRequest(url);
    req.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : request.headers) {
        const QByteArray n = name.toUtf8(), v = value.toUtf8();
        if (n.isEmpty() || !cleanHeaderText(n) || !cleanHeaderText(v))
            co_return CloudResponse{0, {}, QStringLiteral("cabeçalho inválido")};
        req.setRawHeader(n, v);
    }

    const auto ex = std::make_shared<Exchange>();
    ex->clock = clock;
    ex->timeout = Clock::fromSeconds(request.timeout > 0 ? request.timeout : 60.0);
    ex->lastActivity = clock->now();
    const QByteArray verb = request.method.toUtf8();
    std::unique_ptr<QNetworkReply> reply(request.method == QLatin1String("GET")
                                             ? http->sendCustomRequest(req, verb)
                                             : http->sendCustomRequest(req, verb, request.body));
    ex->reply = reply.get();
    const auto moved = [ex] { ex->lastActivity = ex->clock->now(); };
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), moved);
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, reply.get(), moved);
    ex->arm(ex->timeout);
    // Any thread may ask; the abort happens on the reply's thread, if it is still there: at once
    // when the one asking is on it (a stopped owner leaves no abort queued behind it).
    const auto abort = [ex] {
        const auto now = [ex] {
            if (!ex->reply || ex->reply->isFinished()) return;
            ex->cancelled = true;
            abortReply(ex->reply);
        };
        if (ex->reply && ex->reply->thread() == QThread::currentThread())
            now();
        else
            QMetaObject::invokeMethod(ex->reply.data(), now, Qt::QueuedConnection);
    };
    std::stop_callback onStop(stop, abort);
    std::optional<std::stop_callback<decltype(abort)>> onWorkStop;
    if (work) onWorkStop.emplace(work->token(), abort);

    if (!reply->isFinished()) co_await qCoro(reply.get(), &QNetworkReply::finished);
    ex->timer.reset();
    reply->disconnect();

    CloudResponse out;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    if (ex->timedOut) {
        out.network = CloudClient::networkText(QNetworkReply::TimeoutError);
    } else if (ex->cancelled || cancelledBy(stop, work)) {
        out.network = QStringLiteral("cancelado");
    } else if (status.isValid() && status.toInt() > 0 && isStatusError(error)) {
        out.status = status.toInt();
        out.body = reply->readAll();
    } else {
        out.network = CloudClient::networkText(error);
    }
    // A reply is deleted from the event loop, never inside its own signals.
    reply.release()->deleteLater();
    co_return out;
}

}  // namespace

// The core reads the action by its name; the names are the core's own (the enums run in the same
// order).
static_assert(static_cast<std::size_t>(CloudAction::factorRemove) + 1 == nucleo::conta::kAcoes);

QString rawValue(CloudAction action) {
    const std::string_view name =
        nucleo::conta::nome_de(static_cast<nucleo::conta::Acao>(static_cast<int>(action)));
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

CloudRequest CloudRequest::read(WireReader& r) {
    CloudRequest q;
    q.method = r.str();
    q.url = r.str();
    const std::uint32_t n = r.u32();
    q.headers.reserve(static_cast<qsizetype>(std::min<std::uint32_t>(n, 65536)));
    for (std::uint32_t i = 0; i < n; ++i) {
        QString name = r.str();
        QString value = r.str();
        q.headers.append({std::move(name), std::move(value)});
    }
    q.body = r.bytes();
    q.timeout = r.u32();
    return q;
}

CloudClient::CloudClient(CloudConfig config, QNetworkAccessManager* http, Clock& clock,
                         std::shared_ptr<CloudWork> work)
    : m_config(std::move(config)), m_http(http), m_clock(&clock), m_work(std::move(work)) {}

CloudWork::Hold::Hold(std::shared_ptr<CloudWork> work) : m_work(std::move(work)) {
    ++m_work->m_inFlight;
}

CloudWork::Hold::~Hold() { --m_work->m_inFlight; }

void CloudWork::stop(bool wait) {
    m_stop.request_stop();  // aborts the exchanges in flight
    if (!wait || !QCoreApplication::instance()) return;
    // Each operation ends at its next step: an aborted exchange resumes from the event loop, a
    // core call on the thread pool posts its end to it.
    while (m_inFlight > 0) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);
    }
}

qint64 CloudClient::nowMs() const { return m_clock->wallNow().toMSecsSinceEpoch(); }

void CloudClient::configure(QNetworkAccessManager& http) {
    http.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    http.setCookieJar(new NoCookies(&http));
    http.setCache(nullptr);
    http.setStrictTransportSecurityEnabled(false);
    http.setAutoDeleteReplies(false);
}

QNetworkAccessManager* CloudClient::sharedNetwork() {
    static QPointer<QNetworkAccessManager> shared;
    if (!shared) {
        shared = new QNetworkAccessManager(QCoreApplication::instance());
        configure(*shared);
    }
    return shared;
}

QString CloudClient::networkText(QNetworkReply::NetworkError error) {
    const int n = static_cast<int>(error);
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("conexão recusada");
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("a conexão caiu");
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("servidor não encontrado");
        case QNetworkReply::TimeoutError:
            return QStringLiteral("tempo esgotado");
        case QNetworkReply::OperationCanceledError:
            return QStringLiteral("cancelado");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("falha na conexão segura (TLS)");
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
            return QStringLiteral("rede indisponível");
        case QNetworkReply::TooManyRedirectsError:
        case QNetworkReply::InsecureRedirectError:
            return QStringLiteral("redirecionamento recusado");
        case QNetworkReply::ProtocolUnknownError:
            return QStringLiteral("protocolo não suportado");
        case QNetworkReply::ProtocolFailure:
            return QStringLiteral("resposta HTTP inválida");
        default:
            break;
    }
    if (n >= 101 && n <= 199) return QStringLiteral("falha no proxy");
    return QStringLiteral("falha de rede");
}

QCoro::Task<CloudResponse> CloudClient::perform(CloudRequest request, std::stop_token stop) const {
    return performOn(m_http, m_clock, std::move(request), std::move(stop), m_work);
}

CloudRequest CloudClient::buildRequest(CloudAction action, const CloudConfig& config,
                                       const std::optional<CloudSession>& session,
                                       const QStringList& arguments) {
    return Nucleo::call(
        Nucleo::Op::contaPedido,
        [&](WireWriter& w) {
            w.str(rawValue(action));
            w.str(config.base());
            w.str(config.anonKey);
            w.optStr(session ? std::optional<QString>(session->text) : std::nullopt);
            w.strs(arguments);
        },
        [](WireReader& r) { return CloudRequest::read(r); });
}

CloudAccountResult CloudClient::readAnswer(CloudAction action, const CloudResponse& response,
                                           qint64 nowMs) {
    return Nucleo::call(
        Nucleo::Op::contaLer,
        [&](WireWriter& w) {
            w.str(rawValue(action));
            w.u32(static_cast<std::uint32_t>(std::clamp<qint64>(response.status, 0, 0xFFFFFFFF)));
            w.data(response.body);
            w.str(response.network);
            w.i64(nowMs);
        },
        [](WireReader& r) {
            switch (r.u8()) {
                case 0:
                    return CloudAccountResult::done();
                case 1:
                    return CloudAccountResult::signedIn(CloudSession::read(r));
                case 2:
                    return CloudAccountResult::confirmEmail();
                default:
                    return CloudAccountResult::jsonResult(r.str().toUtf8());
            }
        });
}

namespace {

QCoro::Task<CloudAccountResult> accountOn(CloudConfig config, QNetworkAccessManager* http,
                                          Clock* clock, CloudAction action,
                                          std::optional<CloudSession> session,
                                          QStringList arguments, std::stop_token stop,
                                          std::shared_ptr<CloudWork> work) {
    // After every wait: a stopped owner's clock and transport may be gone, and its answers must
    // not land.
    std::optional<CloudWork::Hold> hold;
    if (work) hold.emplace(work);
    const auto stopped = [&work] { return work && work->stopped(); };
    // Failures of the core calls leave their threads as CloudError already.
    auto build = [action, config, session, arguments] {
        try {
            return CloudClient::buildRequest(action, config, session, arguments);
        } catch (const std::exception& e) {
            throw CloudError::from(e);
        }
    };
    CloudRequest request = co_await offThread(std::move(build));
    if (stopped()) throw CloudError::gone();
    const CloudResponse response = co_await performOn(http, clock, std::move(request), stop, work);
    if (stopped()) throw CloudError::gone();
    const qint64 now = clock->wallNow().toMSecsSinceEpoch();
    auto read = [action, response, now] {
        try {
            return CloudClient::readAnswer(action, response, now);
        } catch (const std::exception& e) {
            throw CloudError::from(e);
        }
    };
    CloudAccountResult result = co_await offThread(std::move(read));
    if (stopped()) throw CloudError::gone();
    co_return result;
}

}  // namespace

QCoro::Task<void> CloudClient::signOutQuietly(CloudClient client, CloudSession session,
                                              double timeoutSeconds) {
    try {
        CloudRequest request = buildRequest(CloudAction::signOut, client.config(), session, {});
        request.timeout = timeoutSeconds;
        co_await performOn(client.http(), &client.clock(), std::move(request), {}, client.work());
    } catch (const std::exception&) {
        // Signing out never fails: the local session is already gone.
    }
}

QCoro::Task<CloudAccountResult> CloudClient::account(CloudAction action,
                                                     std::optional<CloudSession> session,
                                                     QStringList arguments,
                                                     std::stop_token stop) const {
    return accountOn(m_config, m_http, m_clock, action, std::move(session), std::move(arguments),
                     std::move(stop), m_work);
}

}  // namespace zavora
