// The STCP exchanges. Each read goes through readFrame, which first drains frames already in the
// decoder and only then waits on the stream, so bytes that follow a frame are never lost between
// reads or exchanges.
#include "dash/STCPChannel.h"

#include <optional>

#include "dash/AiMProtocol.h"
#include "dash/ByteStream.h"
#include "devices/DashError.h"
#include "support/ZVLogger.h"

namespace zavora {

// Runs the client's side of three exchanges over a byte stream: the handshake, the session list
// and the reading of a file. Requests and acknowledgements leave through send, and replies come
// back through readFrame. Both report to the same trace and wire record and obey the same stop
// token. The two transfers follow one pattern: request, announced size, acknowledgement of 0 to
// open the data, then data acknowledged by the running byte count. Replies are told apart by their
// order and shape, so one exchange has to finish before the next begins on the same channel.
QString frameDirectionText(FrameDirection d) {
    return d == FrameDirection::sent ? QStringLiteral("sent") : QStringLiteral("received");
}

namespace {

bool isTimeout(const DashError& e) { return e.kind() == DashError::Kind::timeout; }

// A transfer header: a 64-byte STCP payload whose first 8 bytes are zero.
bool isTransferHeader(const STCPFrame& f) {
    // The length is tested before the loop, so the eight reads stay inside the payload.
    if (f.tag != STCPTag::stcp || f.payload.size() != AiMProtocol::transferHeaderPayloadLength) {
        return false;
    }
    for (int k = 0; k < 8; ++k) {
        if (f.payload[k] != 0) return false;
    }
    return true;
}

// An unreadable field gives 0, which callers treat as no size announced.
qint64 headerTotal(const STCPFrame& f) {
    return LE::u32LE(f.payload, AiMProtocol::transferTotalSizeOffset).value_or(0);
}

// The table up to and including its last line break (LF, VT, FF, CR, U+0085, U+2028, U+2029);
// what follows is a row cut short.
QByteArray withoutTornLine(const QByteArray& csv) {
    // Searches from the end, so i is the last byte of the final break and the cut keeps that break
    // whole: "a,b\nc,d" becomes "a,b\n". A table without a break gives an empty result.
    for (qsizetype i = csv.size() - 1; i >= 0; --i) {
        const auto c = std::uint8_t(csv[i]);
        if (c >= 0x0A && c <= 0x0D) return csv.left(i + 1);
        // 0x85, 0xA8 and 0xA9 also end other UTF-8 characters, so the bytes before them must match
        // as well.
        if (c == 0x85 && i >= 1 && std::uint8_t(csv[i - 1]) == 0xC2) return csv.left(i + 1);
        if ((c == 0xA8 || c == 0xA9) && i >= 2 && std::uint8_t(csv[i - 1]) == 0x80 &&
            std::uint8_t(csv[i - 2]) == 0xE2) {
            return csv.left(i + 1);
        }
    }
    return {};
}

}  // namespace

STCPChannel::STCPChannel(ByteStream& stream, Clock& clock, double timeout, Trace onFrame,
                         std::stop_token stop)
    : m_stream(stream),
      m_clock(clock),
      m_timeout(timeout),
      m_onFrame(std::move(onFrame)),
      m_stop(std::move(stop)) {}

// Turns a duration into a fixed point on the channel's clock, which lets several reads share one
// deadline.
Clock::TimePoint STCPChannel::in(double seconds) const {
    return m_clock.now() + Clock::fromSeconds(seconds);
}

// The frame is taken by value so that it outlives any suspension of the coroutine. It is traced
// before the write, so a send that fails still shows in the trace.
QCoro::Task<void> STCPChannel::send(STCPFrame frame) {
    const QByteArray bytes = frame.encoded();
    if (m_onFrame) m_onFrame(FrameDirection::sent, bytes);
    m_wire.sent(frame.tag, frame.payload, bytes);
    co_await m_stream.send(bytes, m_stop);
}

QCoro::Task<void> STCPChannel::sendAck(std::uint32_t count) {
    co_await send(AiMProtocol::ack(count));
}

QCoro::Task<STCPFrame> STCPChannel::readFrame(Clock::TimePoint until) {
    for (;;) {
        // Asked before the clock is looked at: a frame already complete in the decoder is returned
        // even if the deadline has passed.
        if (std::optional<STCPFrame> frame = m_decoder.next()) {
            m_wire.decoded(frame->tag, frame->payload);
            co_return std::move(*frame);
        }
        const Clock::TimePoint now = m_clock.now();
        // The earlier of the whole channel's deadline and this frame's. It is worked out again on
        // every pass, so a partial frame does not restart the wait: with 5 s allowed and some
        // bytes after 3 s, 2 s remain.
        const Clock::TimePoint end = std::min(totalDeadline, until);
        if (end <= now) {
            const QString reason =
                totalDeadline <= now ? QStringLiteral("total") : QStringLiteral("do quadro");
            Log::proto().error(QStringLiteral("[%1] prazo esgotado (%2)").arg(id(), reason));
            throw DashError::timeout();
        }
        const double remaining = Clock::toSeconds(end - now);
        QByteArray bytes;
        try {
            bytes = co_await m_stream.receive(readSize, remaining, m_stop);
        } catch (const std::exception& e) {
            Log::proto().error(
                QStringLiteral("[%1] leitura falhou: %2").arg(id(), QString::fromUtf8(e.what())));
            // Passed on unchanged, because callers tell a timeout from other failures by its kind.
            throw;
        }
        if (m_onFrame) m_onFrame(FrameDirection::received, bytes);
        m_wire.received(bytes);
        m_decoder.append(bytes);
    }
}

QCoro::Task<qint64> STCPChannel::hello() {
    co_await send(AiMProtocol::hello());
    std::optional<STCPFrame> reply;
    try {
        reply = co_await readFrame(in(m_timeout));
        // At most one echo is skipped, and the frame after it gets a full timeout of its own.
        if (AiMProtocol::isHelloEcho(*reply)) reply = co_await readFrame(in(m_timeout));
    } catch (const DashError& e) {
        // Silence here means the handshake failed; other stream errors keep their own kind.
        if (isTimeout(e)) throw DashError::handshakeFailed();
        throw;
    }
    const std::optional<qint64> version = AiMProtocol::helloVersion(*reply);
    if (!version) throw DashError::handshakeFailed();
    co_return *version;
}

// Returns the session table as CSV bytes. With an announced size it reads exactly that many; with
// size 0 the table ends when the dash falls silent.
QCoro::Task<QByteArray> STCPChannel::listTransfer(STCPFrame request) {
    co_await send(std::move(request));

    qint64 statusBytes = 0;
    qint64 size = 0;
    while (statusBytes < AiMProtocol::listStatusAckBytes) {
        const STCPFrame frame = co_await readFrame(in(m_timeout));
        // Counts whole frames, header and trailer included, because the status phase is measured
        // in bytes on the wire and not in frames.
        statusBytes += frame.payload.size() + STCPFrame::headerSize + STCPFrame::trailerSize;
        // If several payloads have 64 bytes, the size in the last one counts.
        if (frame.payload.size() == 64) {
            size = LE::u32LE(frame.payload, AiMProtocol::transferTotalSizeOffset).value_or(0);
        }
    }
    // Frames that overshoot the expected count mean the two sides disagree on where the status
    // ends, so nothing is acknowledged.
    if (statusBytes != AiMProtocol::listStatusAckBytes) {
        throw DashError::protocolError(QStringLiteral("status da lista com %1 B (esperado %2)")
                                           .arg(statusBytes)
                                           .arg(AiMProtocol::listStatusAckBytes));
    }
    // Checked before the acknowledgement that opens the data, so an oversized list is refused
    // before any of it is read.
    if (size > maxListBytes) {
        throw DashError::protocolError(
            QStringLiteral("lista anunciada com %1 B (limite %2 B)").arg(size).arg(maxListBytes));
    }
    co_await sendAck(AiMProtocol::firstAckOffset);

    QByteArray csv;
    for (;;) {
        if (size >= 1 && csv.size() >= size) co_return csv;
        // The first data gets the full timeout; later gaps get the idle limit, which is also what
        // ends a list of unknown size.
        const double wait = csv.isEmpty() ? m_timeout : AiMProtocol::listIdleTimeout;
        std::optional<STCPFrame> frame;
        bool silent = false;
        try {
            frame = co_await readFrame(in(wait));
        } catch (const DashError& e) {
            // Silence counts as the end only if no size was announced, some data came and the
            // total deadline still stands. Otherwise the list is incomplete and the timeout goes
            // to the caller.
            if (!isTimeout(e) || size != 0 || csv.isEmpty() || totalDeadline <= m_clock.now()) {
                throw;
            }
            silent = true;
        }
        if (silent) co_return withoutTornLine(csv);

        const QByteArray& payload = frame->payload;
        if (payload.isEmpty()) {
            throw DashError::protocolError(QStringLiteral("quadro vazio na lista"));
        }
        qsizetype skip = 0;
        // The first four bytes are taken as an offset only if they equal the bytes collected so
        // far: 0 for the first chunk, E8 03 00 00 after 1,000 bytes. Anything else is kept as
        // table text.
        if (size != 0 && payload.size() > 4 && LE::u32LE(payload, 0) == quint32(csv.size())) {
            skip = 4;  // the chunk carries its offset
        }
        csv.append(payload.constData() + skip, payload.size() - skip);
        if (size != 0 && csv.size() > size) {
            throw DashError::protocolError(QStringLiteral("CSV além do tamanho anunciado"));
        }
        // Needed for a list of unknown size, which has no announced total to stop it.
        if (csv.size() > maxListBytes) {
            throw DashError::protocolError(
                QStringLiteral("lista acima do limite de %1 B").arg(maxListBytes));
        }
        // Only chunks that carry an offset are acknowledged, and the one that completes the list
        // is not.
        if (skip != 0 && csv.size() < size) co_await sendAck(quint32(csv.size()));
    }
}

// Reads one file and hands its bytes to `sink` in order, without their offsets; returns the file's
// size. An announced size of zero returns 0 and never calls `sink`. If it throws midway, `sink`
// has already been given the earlier chunks, so the caller must deal with a partial file.
QCoro::Task<qint64> STCPChannel::readTransfer(STCPFrame request, qint64 expectedSize,
                                              Progress progress, Sink sink) {
    // A negative size from the list counts as unknown, the same as 0.
    expectedSize = std::max<qint64>(expectedSize, 0);
    co_await send(std::move(request));

    // First header, with at most four other frames before it, all within the same 5 s.
    const Clock::TimePoint headerDeadline = in(AiMProtocol::transferFirstHeaderTimeout);
    qint64 t1 = 0;
    for (int passed = 0;; ++passed) {
        const STCPFrame frame = co_await readFrame(headerDeadline);
        if (isTransferHeader(frame)) {
            t1 = headerTotal(frame);
            break;
        }
        // With four frames allowed, the fifth that is not a header has passed = 4 and fails.
        if (passed + 1 > AiMProtocol::maxPreambleFrames) {
            throw DashError::protocolError(
                QStringLiteral("cabeçalho de transferência não recebido"));
        }
    }

    // Second header, or a single-header dash after a second of silence.
    qint64 t2 = 0;
    qint64 total = 0;
    bool secondSeen = false;
    {
        std::optional<STCPFrame> frame;
        try {
            frame = co_await readFrame(in(AiMProtocol::transferSecondHeaderTimeout));
        } catch (const DashError& e) {
            // A timeout is an accepted outcome here: it leaves `frame` empty and selects the
            // single-header branch.
            if (!isTimeout(e)) throw;
        }
        if (frame) {
            if (!isTransferHeader(*frame)) {
                throw DashError::protocolError(
                    QStringLiteral("quadro inesperado no lugar do 2º cabeçalho (%1 B)")
                        .arg(frame->payload.size()));
            }
            t2 = headerTotal(*frame);
            secondSeen = true;
            // The second header wins over the first, and the first over the list: totals 0 and
            // 5,000 with 4,800 from the list give 5,000. If both headers came and no source has a
            // size, the file is taken as empty and no acknowledgement is sent.
            total = t2 != 0 ? t2 : t1 != 0 ? t1 : expectedSize;
            if (total == 0) co_return 0;
        } else {
            // May stay 0 here, because a second header can still arrive after the acknowledgement.
            total = t1 != 0 ? t1 : expectedSize;
        }
    }
    // Offsets and acknowledgements are 32-bit. Header totals always fit, so only the size from the
    // list can exceed this.
    if (total > 0xFFFFFFFFLL) {
        throw DashError::protocolError(
            QStringLiteral("tamanho de %1 B acima do limite").arg(total));
    }

    Log::download().info(
        QStringLiteral("[%1] READ total=%2 B (cabeçalhos=%3/%4, lista=%5), 2º cabeçalho=%6")
            .arg(id())
            .arg(total)
            .arg(t1)
            .arg(t2)
            .arg(expectedSize)
            .arg(secondSeen ? QStringLiteral("true") : QStringLiteral("false")));
    Log::download().debug(QStringLiteral("[%1] ACK offset=0").arg(id()));
    // Opens the data phase; a dash that holds back its second header may send it after this.
    co_await sendAck(AiMProtocol::firstAckOffset);

    if (total == 0) {
        // No size anywhere yet: only a late header can still give one.
        std::optional<STCPFrame> frame;
        try {
            frame = co_await readFrame(in(AiMProtocol::transferChunkTimeout));
        } catch (const DashError& e) {
            if (!isTimeout(e)) throw;
        }
        if (!frame) {
            throw DashError::fileNotFound(
                QStringLiteral("tamanho desconhecido: sem total nos cabeçalhos nem na lista"));
        }
        if (!isTransferHeader(*frame)) {
            throw DashError::protocolError(
                QStringLiteral("tamanho do arquivo desconhecido (quadro inesperado após o ACK 0)"));
        }
        total = headerTotal(*frame);
        if (total == 0) co_return 0;
        // The late header has been used, so the loop below treats whatever comes next as data.
        secondSeen = true;
    }

    if (progress) progress(0, total);
    qint64 received = 0;
    for (;;) {
        const STCPFrame frame = co_await readFrame(in(AiMProtocol::transferChunkTimeout));
        // A second header is accepted once, and only before the first data byte. Its size replaces
        // the assumed one unless it is 0, and progress is reported again because the total may
        // have changed.
        if (received == 0 && !secondSeen && isTransferHeader(frame)) {
            if (const qint64 late = headerTotal(frame); late != 0) total = late;
            if (progress) progress(0, total);
            secondSeen = true;
            continue;
        }
        // A chunk is a four-byte offset followed by at least one byte of data, so five is the
        // minimum. This also guarantees that the offset read below has a value.
        if (frame.tag == STCPTag::stnc || frame.payload.size() < 5) {
            throw DashError::protocolError(QStringLiteral("chunk vazio, curto ou com tag errada"));
        }
        const qint64 offset = *LE::u32LE(frame.payload, 0);
        // Chunks must follow on without gap or repeat: after 3,000 bytes only offset 3000 is
        // accepted.
        if (offset != received) {
            throw DashError::protocolError(
                QStringLiteral("offset %1 inesperado (esperado %2)").arg(offset).arg(received));
        }
        const qint64 n = frame.payload.size() - 4;
        if (n > AiMProtocol::chunkSize) {
            throw DashError::protocolError(QStringLiteral("chunk de %1 B acima do limite").arg(n));
        }
        // Checked before the data is handed over, so `sink` never gets a byte beyond the total.
        if (received + n > total) {
            throw DashError::protocolError(QStringLiteral("dados além do tamanho anunciado"));
        }
        // Comes before the acknowledgement: if `sink` throws, the dash is not told that the chunk
        // arrived.
        sink(frame.payload.sliced(4));
        Log::download().debug(QStringLiteral("[%1] chunk offset=%2 +%3 B → %4/%5")
                                  .arg(id())
                                  .arg(offset)
                                  .arg(n)
                                  .arg(received + n)
                                  .arg(total));
        // The acknowledgement carries the count received so far. For 2,500 bytes in chunks of
        // 1,000 it sends 1000 and 2000; the last 500 bytes end the transfer without one.
        if (received + n < total) {
            Log::download().debug(QStringLiteral("[%1] ACK offset=%2").arg(id()).arg(received + n));
            co_await sendAck(quint32(received + n));
            if (progress) progress(received + n, total);
            received += n;
            continue;
        }
        if (progress) progress(total, total);
        co_return total;
    }
}

}  // namespace zavora
