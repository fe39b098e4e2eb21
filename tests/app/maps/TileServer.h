// A small HTTP tile server on 127.0.0.1 for the fetcher's tests. The first path segment picks
// the behaviour: "ok" answers a 256 × 256 PNG (max-age one hour, an ETag), "junk" a 200 HTML page,
// "missing" a 404, "big" a 200 that announces 2 MiB, "hold" keeps the request open until
// `release()` (then answers as "ok"), "stale" answers a PNG with max-age 0 and an ETag and 304 to
// a request that sends that ETag back. It counts requests, the requests open at once, and keeps
// the headers of the last request.
#pragma once

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace velmora_test {

class TileServer : public QObject {
public:
    TileServer() {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
                connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    if (held.removeAll(s) > 0) --open;
                    s->deleteLater();
                });
            }
        });
    }

    // The sockets die with the listening server below and say "disconnected" as they go, after
    // `held` and `buffers` are gone: they must not reach this object any more.
    ~TileServer() override {
        for (QTcpSocket* s : server.findChildren<QTcpSocket*>()) s->disconnect(this);
    }

    QString base(const QString& kind) const {
        return QStringLiteral("http://127.0.0.1:%1/%2/").arg(server.serverPort()).arg(kind);
    }

    static QByteArray png(QColor colour = QColor(200, 220, 180)) {
        QImage image(256, 256, QImage::Format_ARGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    void release() {
        const auto list = held;
        held.clear();
        for (QTcpSocket* s : list) {
            --open;
            if (s) answer(s, "200 OK", png(), "Cache-Control: max-age=3600\r\n");
        }
    }

    int requests = 0;
    int open = 0;
    int maxOpen = 0;
    QHash<QByteArray, QByteArray> lastHeaders;
    QList<QByteArray> paths;

private:
    void read(QTcpSocket* s) {
        QByteArray& buffer = buffers[s];
        buffer += s->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.remove(0, end + 4);
        const QByteArray path = lines.value(0).split(' ').value(1);
        lastHeaders.clear();
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                lastHeaders.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
        }
        ++requests;
        paths << path;
        const QByteArray kind = path.split('/').value(1);
        if (kind == "ok") {
            answer(s, "200 OK", png(), "Cache-Control: max-age=3600\r\nETag: \"a\"\r\n");
        } else if (kind == "junk") {
            answer(s, "200 OK", "<html><body>Portal de acesso</body></html>",
                   "Content-Type: text/html\r\n");
        } else if (kind == "missing") {
            answer(s, "404 Not Found", "nada", "");
        } else if (kind == "big") {
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 2097152\r\n\r\n");
            s->write(QByteArray(4096, 'x'));
        } else if (kind == "stale") {
            if (lastHeaders.value("if-none-match") == "\"v1\"")
                answer(s, "304 Not Modified", {}, "Cache-Control: max-age=3600\r\nETag: \"v1\"\r\n");
            else
                answer(s, "200 OK", png(), "Cache-Control: max-age=0\r\nETag: \"v1\"\r\n");
        } else {  // hold
            held << s;
            maxOpen = std::max(maxOpen, ++open);
        }
    }

    static void answer(QTcpSocket* s, const QByteArray& status, const QByteArray& body,
                       const QByteArray& headers) {
        s->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                 "\r\n" + headers + "\r\n" + body);
        s->flush();
    }

    QTcpServer server;
    QHash<QTcpSocket*, QByteArray> buffers;
    QList<QPointer<QTcpSocket>> held;
};

}  // namespace velmora_test
