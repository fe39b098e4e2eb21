// The live transport of the update check: Qt's network access, one request at a time, bodies
// handed on as they arrive.
#include "UpdateTransport.h"

#include <QCoroNetwork>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace zavora {

namespace {

// What is read of an answer that is not the body asked for (a redirect's, an error's).
constexpr qint64 maxDroppedBytes = 64 * 1024;

class NetworkTransport final : public UpdateTransport {
public:
    explicit NetworkTransport(QNetworkAccessManager* http)
        : m_own(http ? nullptr : std::make_unique<QNetworkAccessManager>()),
          m_http(http ? http : m_own.get()) {}

    QCoro::Task<Response> get(QUrl url, Sink sink, std::stop_token stop) override {
        Response out;
        if (stop.stop_requested()) {
            out.cancelled = true;
            co_return out;
        }
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        request.setTransferTimeout(60000);
        QNetworkReply* reply = m_http->get(request);
        // Qt buffers no more than this while the body is handed on piece by piece.
        reply->setReadBufferSize(256 * 1024);
        // Not from inside the reply's own signals, nor from the caller of the stop: aborting
        // finishes the reply, which would resume this coroutine under their feet.
        const auto abortSoon = [target = QPointer<QNetworkReply>(reply)] {
            if (target)
                QMetaObject::invokeMethod(target.data(), &QNetworkReply::abort,
                                          Qt::QueuedConnection);
        };
        std::stop_callback onStop(stop, abortSoon);
        qint64 taken = 0;    // of a 200 answer
        qint64 dropped = 0;  // of any other
        const auto drain = [&] {
            if (out.stopped) return;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            while (reply->bytesAvailable() > 0) {
                const QByteArray piece = reply->read(64 * 1024);
                bool more;
                if (status == 200) {
                    taken += piece.size();
                    more = sink(piece);
                } else {
                    more = (dropped += piece.size()) <= maxDroppedBytes;
                }
                if (!more) {
                    out.stopped = true;
                    abortSoon();
                    return;
                }
            }
        };
        const QMetaObject::Connection reading =
            QObject::connect(reply, &QIODevice::readyRead, reply, drain);
        if (!reply->isFinished()) co_await reply;
        drain();
        QObject::disconnect(reading);
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.location = reply->rawHeader("Location");
        out.cancelled = stop.stop_requested();
        const bool failed = reply->error() != QNetworkReply::NoError;
        if (failed && !out.stopped && !out.cancelled) out.error = reply->errorString();
        if (out.status == 200 && !out.stopped && !out.cancelled) {
            bool known = false;
            const qint64 announced =
                reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            out.cut = failed || (known && taken < announced);
        }
        reply->deleteLater();
        co_return out;
    }

private:
    std::unique_ptr<QNetworkAccessManager> m_own;
    QNetworkAccessManager* m_http;
};

}  // namespace

std::unique_ptr<UpdateTransport> UpdateTransport::live(QNetworkAccessManager* http) {
    return std::make_unique<NetworkTransport>(http);
}

}  // namespace zavora
