// The update check's transport: one HTTP GET without following redirects, over Qt's network
// access. The body of a 200 answer goes to `sink` piece by piece as it arrives; the sink returns
// false to stop the transfer (the answer then ends with `stopped`). Other answers' bodies are
// dropped, at most 64 KiB of them read. A stop request ends the transfer at once (`cancelled`).
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <stop_token>

class QNetworkAccessManager;

namespace zavora {

class UpdateTransport {
public:
    struct Response {
        int status = 0;        // 0: no answer (the error says why)
        QByteArray location;   // of a 3xx answer: the header as sent, perhaps relative
        QString error;
        bool stopped = false;    // the sink refused more
        bool cancelled = false;  // the stop was requested
        // A 200 answer that ended before its announced length or with a failed connection.
        bool cut = false;
    };
    using Sink = std::function<bool(const QByteArray& piece)>;
    virtual ~UpdateTransport() = default;
    virtual QCoro::Task<Response> get(QUrl url, Sink sink, std::stop_token stop) = 0;
    static std::unique_ptr<UpdateTransport> live(QNetworkAccessManager* http = nullptr);
};

}  // namespace zavora
