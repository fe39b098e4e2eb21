// One HTTP exchange as the core describes it: the request the core built (read from its reply,
// never assembled here) and the answer handed back to it unchanged. The core interprets every
// status, header and body; this side only carries them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace zavora {

class WireReader;

struct CloudRequest {
    QString method;                          // as the core wrote it: "GET", "POST", …
    QString url;                             // base address + path and query
    QList<QPair<QString, QString>> headers;  // sent in list order
    QByteArray body;                         // may be empty
    double timeout = 0;                      // seconds; 0 means the default of 60 s

    bool operator==(const CloudRequest&) const = default;

    // Reads a request record: method, url, u32 header count and that many (name, value) texts,
    // body bytes, u32 timeout in seconds. Room for at most 65,536 headers is reserved up front.
    static CloudRequest read(WireReader& r);
};

struct CloudResponse {
    int status = 0;   // HTTP status; 0 when no HTTP answer came
    QByteArray body;  // empty when no answer came
    QString network;  // the transport failure in Portuguese; empty when an answer came

    bool operator==(const CloudResponse&) const = default;
};

}  // namespace zavora
