// One STCP session with an AiM dash over a ByteStream: frames out, frames in with deadlines, and
// the three exchanges the AiM client needs. The hello gives the dash's STCP version; the list
// transfer gives the session table (CSV); the file transfer hands each chunk to a sink and
// acknowledges it with the running byte count (the acknowledgement 0 asks for the first chunk;
// the chunk that completes the file is not acknowledged).
//
// Dash firmware differs in small ways, all accepted: an echoed hello, a list without offsets or
// without a size, frames before the first transfer header, one header instead of two, headers
// without a size, a header that comes after the acknowledgement 0.
//
// Deadlines are steady-clock instants on the injected clock: each read waits at most until the
// earlier of its own deadline and `totalDeadline`, which the owner sets per phase. A step of the
// wall clock changes nothing.
//
// Everything from the dash is untrusted: the decoder refuses payloads above 69,568 bytes; a list
// may announce at most 16 MiB and is never collected past that, with or without an announced
// size; a list ended by silence loses a torn last line (bytes after its last line end), so a
// half-received row can never become a session.
//
// The channel is used by one task at a time and never closes its stream.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <stop_token>

#include "dash/STCPFrame.h"
#include "support/Clock.h"
#include "support/WireLog.h"

namespace zavora {

class ByteStream;

enum class FrameDirection { sent, received };
QString frameDirectionText(FrameDirection d);  // "sent", "received"

class STCPChannel {
public:
    using Trace = std::function<void(FrameDirection, const QByteArray&)>;
    using Progress = std::function<void(qint64 received, qint64 total)>;
    // Takes each chunk's data bytes; throws to end the transfer.
    using Sink = std::function<void(const QByteArray&)>;

    static constexpr qint64 maxPayload = 69568;
    // The largest session table accepted.
    static constexpr qint64 maxListBytes = 16 * 1024 * 1024;
    static constexpr qint64 readSize = 131072;

    STCPChannel(ByteStream& stream, Clock& clock, double timeout, Trace onFrame = {},
                std::stop_token stop = {});

    // No read waits past this instant; none at creation.
    Clock::TimePoint totalDeadline = Clock::TimePoint::max();

    QCoro::Task<void> send(STCPFrame frame);
    QCoro::Task<STCPFrame> readFrame(Clock::TimePoint until);
    QCoro::Task<qint64> hello();
    QCoro::Task<QByteArray> listTransfer(STCPFrame request);
    QCoro::Task<qint64> readTransfer(STCPFrame request, qint64 expectedSize, Progress progress,
                                     Sink sink);

    const WireLog& wire() const { return m_wire; }
    const QString& id() const { return m_wire.id(); }
    qsizetype bufferedCount() const { return m_decoder.bufferedCount(); }

private:
    Clock::TimePoint in(double seconds) const;
    QCoro::Task<void> sendAck(std::uint32_t count);

    ByteStream& m_stream;
    Clock& m_clock;
    double m_timeout;
    Trace m_onFrame;
    std::stop_token m_stop;
    STCPFrameDecoder m_decoder{maxPayload};
    WireLog m_wire;
};

}  // namespace zavora
