// The byte stream a dash session runs over: the TCP connection to a dash (TcpByteStream) or the
// in-process line to the simulated dash (LoopbackByteStream).
//
// `receive` returns the next 1 to maxLength bytes (a maxLength below 1 counts as 1), waiting at
// most `timeout` seconds (0 or less: only what is already there). Failures are DashError values:
// `timeout` when nothing arrived in time, `connectionClosed` when the peer ended the stream,
// `connectionFailed` for a transport failure. A stop request ends a wait with Cancelled.
// `close` ends the stream at once and never fails; the owner closes it, not the channel.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <stop_token>

namespace zavora {

class ByteStream {
public:
    ByteStream() = default;
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;
    virtual ~ByteStream() = default;

    virtual QCoro::Task<void> send(QByteArray bytes, std::stop_token stop = {}) = 0;
    virtual QCoro::Task<QByteArray> receive(qint64 maxLength, double timeout,
                                            std::stop_token stop = {}) = 0;
    virtual void close() = 0;
};

}  // namespace zavora
