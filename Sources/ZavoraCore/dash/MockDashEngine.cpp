// The simulated dash's protocol engine and the loopback stream to it.
#include "dash/MockDashEngine.h"

#include "dash/AiMDashClient.h"
#include "dash/SessionListParser.h"
#include "devices/DashError.h"

namespace zavora {

// Plays the dash's side of the protocol without a socket: client bytes go through the connection's
// decoder, respond answers each decoded frame, and the answers come back as separate segments. A
// transfer spans several calls: a read or list command stores its data in the Connection and
// answers with headers, then each four-byte offset from the client draws the chunk at that offset.
// The engine's records of commands, acks and connections share one lock, which handleSegments
// holds for its whole run. LoopbackByteStream queues the segments for receive, and
// DashTransport::loopback offers both as a transport.
MockDashEngine::MockDashEngine(QList<MockSessionSpec> sessions, DiscoveryReply reply, Quirks quirks)
    : m_specs(std::move(sessions)), m_reply(std::move(reply)), m_quirks(quirks) {}

QList<AiMProtocol::Command> MockDashEngine::receivedCommands() const {
    std::lock_guard guard(m_lock);
    return m_commands;
}

QList<std::uint32_t> MockDashEngine::receivedAcks() const {
    std::lock_guard guard(m_lock);
    return m_acks;
}

qint64 MockDashEngine::maxConcurrentConnections() const {
    std::lock_guard guard(m_lock);
    return m_maxActive;
}

qint64 MockDashEngine::activeConnections() const {
    std::lock_guard guard(m_lock);
    return m_active;
}

QList<DashSession> MockDashEngine::sessions() const {
    std::lock_guard guard(m_lock);
    QList<DashSession> out;
    for (const auto& s : m_specs) out << s.session;
    return out;
}

std::shared_ptr<MockDashEngine::Connection> MockDashEngine::openConnection() {
    std::lock_guard guard(m_lock);
    ++m_active;
    // A high-water mark: it stays when connections close, so it shows whether two were ever open
    // at once.
    m_maxActive = std::max(m_maxActive, m_active);
    return std::make_shared<Connection>();
}

// Only the count changes, whichever connection is passed, so a stream must call this once;
// LoopbackByteStream::close sees to that.
void MockDashEngine::closeConnection(const std::shared_ptr<Connection>&) {
    std::lock_guard guard(m_lock);
    m_active = std::max<qint64>(0, m_active - 1);
}

QByteArray MockDashEngine::discoveryReplyBytes() const { return m_reply.encoded(); }

QList<QByteArray> MockDashEngine::handleSegments(const QByteArray& bytes, Connection& c) {
    std::lock_guard guard(m_lock);
    // The decoder belongs to the connection, so bytes that do not yet make a frame are still there
    // at the next call.
    c.decoder.append(bytes);
    QList<QByteArray> out;
    while (c.decoder.bufferedCount() > 0) {
        std::optional<STCPFrame> frame;
        try {
            frame = c.decoder.next();
        } catch (const DashError&) {
            continue;  // the offending byte is gone; go on decoding
        }
        if (!frame) break;
        for (QByteArray& segment : respond(*frame, c)) {
            if (!segment.isEmpty()) out << std::move(segment);
        }
    }
    return out;
}

// Gives the same answers as handleSegments but loses the segment boundaries.
QByteArray MockDashEngine::handle(const QByteArray& bytes, Connection& c) {
    QByteArray joined;
    for (const QByteArray& s : handleSegments(bytes, c)) joined += s;
    return joined;
}

// The answer is the command's own payload with the total, chunk size and stage written over it, so
// the rest of the command comes back as an echo.
QByteArray MockDashEngine::header(const QByteArray& echo, qint64 total, bool second) const {
    QByteArray p = echo;
    if (m_quirks.headersWithoutEcho) LE::putU32LE(p, 0, 8);
    LE::putU32LE(p, static_cast<std::uint32_t>(total), AiMProtocol::transferTotalSizeOffset);
    LE::putU32LE(p, AiMProtocol::chunkSize, AiMProtocol::transferChunkSizeOffset);
    // The flag matters for empty data: its second header has a total of 0 as well and would
    // otherwise be marked as the first stage.
    const std::uint32_t stage =
        (total != 0 || second) ? AiMProtocol::transferStageSecond : AiMProtocol::transferStageFirst;
    LE::putU32LE(p, stage, AiMProtocol::transferStageOffset);
    return STCPFrame{STCPTag::stcp, p}.encoded();
}

QList<QByteArray> MockDashEngine::startTransfer(QByteArray data, const QByteArray& echo,
                                                Connection& c) {
    const qint64 length = data.size();
    c.transfer = std::move(data);
    // Both headers are joined into one segment, so a client may get them in a single receive and
    // must split them itself.
    return {header(echo, 0, false) + header(echo, length, true)};
}

// Runs with m_lock already held by handleSegments, so it must not call the public getters, which
// take the same lock. An empty list means the dash stays silent.
QList<QByteArray> MockDashEngine::respond(const STCPFrame& frame, Connection& c) {
    if (frame.tag == STCPTag::stnc) {
        const auto command = AiMProtocol::decodeCommand(frame.payload);
        if (!command) return {};
        // Recorded before any quirk applies, so a read that gets no answer still shows up in
        // receivedCommands.
        m_commands << command->first;
        const QByteArray& payload = frame.payload;
        if (command->first == AiMProtocol::readFile) {
            QString name = command->second;
            // The name matches with or without the path prefix, since session specs hold the bare
            // file name.
            if (name.startsWith(QLatin1String(AiMProtocol::filePathPrefix))) {
                name = name.mid(qsizetype(qstrlen(AiMProtocol::filePathPrefix)));
            }
            // Stays empty for an unknown name, which is then answered as a transfer of length 0
            // rather than as an error.
            QByteArray data;
            for (const MockSessionSpec& s : m_specs) {
                if (s.session.fileName == name) {
                    data = s.xrz;
                    break;
                }
            }
            const qint64 length = data.size();
            // The read quirks are tried in this order and the first one set decides; this one
            // returns before any transfer is stored.
            if (m_quirks.readSilent) return {};
            if (m_quirks.readSingleHeader) {
                c.transfer = std::move(data);
                return {header(payload, length, false)};
            }
            if (m_quirks.readSingleHeaderNoTotal) {
                c.transfer = std::move(data);
                return {header(payload, 0, false)};
            }
            if (m_quirks.readSecondHeaderAfterAck) {
                c.transfer = std::move(data);
                // Kept back until the first offset that draws a chunk, where it goes out as its
                // own segment ahead of the data.
                c.lateHeader = header(payload, length, false);
                return {header(payload, 0, false)};
            }
            if (m_quirks.readHeadersNoTotal) {
                c.transfer = std::move(data);
                const QByteArray h = header(payload, 0, false);
                return {h + h};
            }
            return startTransfer(std::move(data), payload, c);
        }
        if (command->first == AiMProtocol::listSessions) {
            QList<DashSession> listed;
            for (const auto& s : m_specs) listed << s.session;
            QByteArray data = SessionListParser::csv(listed).toUtf8();
            if (m_quirks.listRawCSV) {
                c.rawList = std::move(data);
                const QByteArray h = header(payload, 0, false);
                return {h + h};
            }
            return startTransfer(std::move(data), payload, c);
        }
        return {};
    }

    const QByteArray& p = frame.payload;
    if (p == AiMProtocol::helloPayload()) {
        QByteArray answer = p;
        answer[AiMProtocol::helloReplyVersionOffset] =
            static_cast<char>(AiMProtocol::supportedSTCPVersion);
        const QByteArray encoded = STCPFrame{STCPTag::stcp, answer}.encoded();
        QList<QByteArray> out;
        if (m_quirks.helloEchoFrame) out << STCPFrame{STCPTag::stcp, p}.encoded();
        // The frame's header and body go out as two segments, so a client has to join them before
        // it can decode the reply.
        out << encoded.left(STCPFrame::headerSize) << encoded.mid(STCPFrame::headerSize);
        return out;
    }
    // Must come before the transfer branch, which would also accept a four-byte zero. The whole
    // CSV goes out once in one frame, without a leading offset, and this request is not added to
    // the acks.
    if (p.size() == 4 && c.rawList && p == LE::u32(0)) {
        QList<QByteArray> out{STCPFrame{STCPTag::stcp, *c.rawList}.encoded()};
        c.rawList.reset();
        return out;
    }
    if (p.size() == 4 && c.transfer) {
        const std::uint32_t offset = *LE::u32LE(p, 0);
        m_acks << offset;
        const qint64 length = c.transfer->size();
        // An offset at or past the end is the client's final confirmation: it is recorded above
        // but draws no data.
        if (offset >= length) return {};
        const qint64 end = std::min<qint64>(offset + AiMProtocol::chunkSize, length);
        QList<QByteArray> out;
        if (c.lateHeader) {
            out << *c.lateHeader;
            c.lateHeader.reset();
        }
        // Each chunk frame starts with the four offset bytes just received, followed by at most
        // chunkSize bytes; the last chunk is shorter when the length is no multiple of it.
        QByteArray chunk = p;
        chunk.append(c.transfer->constData() + offset, end - offset);
        out << STCPFrame{STCPTag::stcp, std::move(chunk)}.encoded();
        return out;
    }
    return {};
}

// ---- loopback stream ----

LoopbackByteStream::LoopbackByteStream(std::shared_ptr<MockDashEngine> engine, qint64 maxChunk)
    : m_engine(std::move(engine)),
      m_connection(m_engine->openConnection()),
      m_maxChunk(std::max<qint64>(1, maxChunk)) {}

LoopbackByteStream::~LoopbackByteStream() = default;

QCoro::Task<void> LoopbackByteStream::send(QByteArray bytes, std::stop_token) {
    // The engine answers synchronously and before m_lock is taken, so the two locks are not nested
    // and the whole answer is queued when send returns.
    QList<QByteArray> segments = m_engine->handleSegments(bytes, *m_connection);
    std::lock_guard guard(m_lock);
    if (m_closed) throw DashError::connectionClosed();
    m_inbox << segments;
    co_return;
}

QCoro::Task<QByteArray> LoopbackByteStream::receive(qint64 maxLength, double, std::stop_token) {
    QByteArray out;
    {
        std::lock_guard guard(m_lock);
        if (m_closed) throw DashError::connectionClosed();
        // Answers are queued by send, so an empty inbox is reported as a timeout at once, without
        // waiting for the given time.
        if (m_inbox.isEmpty()) throw DashError::timeout();
        // A receive never joins two segments. With m_maxChunk 5, a 12-byte segment arrives as 5, 5
        // and 2 bytes; both limits are at least 1, so an empty result cannot stand for data.
        const qint64 n = std::min(m_maxChunk, std::max<qint64>(maxLength, 1));
        QByteArray& first = m_inbox.first();
        out = first.left(n);
        first.remove(0, out.size());
        if (first.isEmpty()) m_inbox.removeFirst();
    }
    co_return out;
}

void LoopbackByteStream::close() {
    bool first = false;
    {
        std::lock_guard guard(m_lock);
        first = !m_closed;
        m_closed = true;
    }
    // Only the call that changed the flag reports to the engine, after releasing the stream's
    // lock, so closing twice lowers the count once.
    if (first) m_engine->closeConnection(m_connection);
}

DashTransport DashTransport::loopback(std::shared_ptr<MockDashEngine> engine, qint64 maxChunk) {
    DashTransport t;
    t.connect = [engine, maxChunk](QString, quint16, double,
                                   std::stop_token) -> QCoro::Task<std::unique_ptr<ByteStream>> {
        // The inner coroutine takes its values as parameters, which are kept in the coroutine
        // frame; captures would live in the lambda object and could be gone before the task
        // resumes.
        return [](std::shared_ptr<MockDashEngine> e,
                  qint64 chunk) -> QCoro::Task<std::unique_ptr<ByteStream>> {
            co_return std::make_unique<LoopbackByteStream>(std::move(e), chunk);
        }(engine, maxChunk);
    };
    t.probeUDP = [engine](QString, quint16, double) -> QCoro::Task<std::optional<QByteArray>> {
        return [](std::shared_ptr<MockDashEngine> e) -> QCoro::Task<std::optional<QByteArray>> {
            co_return e->discoveryReplyBytes();
        }(engine);
    };
    return t;
}

}  // namespace zavora
