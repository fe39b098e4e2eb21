// The dash side of the AiM protocol, simulated: the bytes a client sends on one connection go in,
// the bytes a MyChron would answer come out, as reply segments (a segment is one or more whole
// frames, or a piece of one; the loopback stream never joins two, the TCP server sends each with
// its own write). It answers the hello, the session list, the read-file command and the data
// acknowledgements, serves MockSessionSpec records, records the commands and acknowledgements it
// received and how many connections were open at once, and can act out eight firmware quirks.
//
// Malformed client frames are skipped silently; the engine never answers with an error and never
// closes a connection itself, and never sends data unasked. One lock serialises the engine and
// all its connections.
#pragma once

#include <QByteArray>
#include <QList>
#include <memory>
#include <mutex>
#include <optional>

#include "dash/AiMProtocol.h"
#include "dash/ByteStream.h"
#include "dash/DiscoveryReply.h"
#include "dash/MockDashData.h"
#include "dash/STCPFrame.h"

namespace zavora {

// The engine's behaviour switches (firmware deviations), all off by default. Where several read
// switches are on, the first of readSilent, readSingleHeader / readSingleHeaderNoTotal,
// readSecondHeaderAfterAck, readHeadersNoTotal decides; headersWithoutEcho combines with all.
struct MockDashQuirks {
    bool helloEchoFrame = false;            // the hello is echoed before the answer
    bool listRawCSV = false;                // list headers of total 0, then one bare CSV frame
    bool readSilent = false;                // no answer to a read command
    bool readSingleHeader = false;          // one header, carrying the size
    bool readSingleHeaderNoTotal = false;   // one header, total 0
    bool readSecondHeaderAfterAck = false;  // the sized header comes before the first chunk
    bool readHeadersNoTotal = false;        // two headers, both total 0
    bool headersWithoutEcho = false;        // header bytes 8-11 zero
};

class MockDashEngine {
public:
    using Quirks = MockDashQuirks;

    class Connection {
    public:
        Connection() = default;

    private:
        friend class MockDashEngine;
        STCPFrameDecoder decoder{4096};
        std::optional<QByteArray> transfer;
        std::optional<QByteArray> rawList;
        std::optional<QByteArray> lateHeader;
    };

    MockDashEngine(QList<MockSessionSpec> sessions, DiscoveryReply reply, Quirks quirks = {});

    QList<AiMProtocol::Command> receivedCommands() const;
    QList<std::uint32_t> receivedAcks() const;
    qint64 maxConcurrentConnections() const;
    qint64 activeConnections() const;
    QList<DashSession> sessions() const;
    const DiscoveryReply& reply() const { return m_reply; }
    const Quirks& quirks() const { return m_quirks; }

    std::shared_ptr<Connection> openConnection();
    void closeConnection(const std::shared_ptr<Connection>& connection);
    QByteArray discoveryReplyBytes() const;

    QList<QByteArray> handleSegments(const QByteArray& bytes, Connection& connection);
    QByteArray handle(const QByteArray& bytes, Connection& connection);

private:
    QList<QByteArray> respond(const STCPFrame& frame, Connection& c);
    QByteArray header(const QByteArray& echo, qint64 total, bool second) const;
    QList<QByteArray> startTransfer(QByteArray data, const QByteArray& echo, Connection& c);

    mutable std::mutex m_lock;
    QList<MockSessionSpec> m_specs;
    QList<AiMProtocol::Command> m_commands;
    QList<std::uint32_t> m_acks;
    qint64 m_active = 0;
    qint64 m_maxActive = 0;
    const DiscoveryReply m_reply;
    const Quirks m_quirks;
};

// An in-process ByteStream to an engine: sending runs the engine at once and queues its reply
// segments; receiving never waits (nothing queued is an immediate timeout, the failure a network
// stream gives when its deadline passes) and returns at most `maxChunk` bytes of one segment.
class LoopbackByteStream final : public ByteStream {
public:
    LoopbackByteStream(std::shared_ptr<MockDashEngine> engine, qint64 maxChunk);
    ~LoopbackByteStream() override;

    QCoro::Task<void> send(QByteArray bytes, std::stop_token stop = {}) override;
    QCoro::Task<QByteArray> receive(qint64 maxLength, double timeout,
                                    std::stop_token stop = {}) override;
    void close() override;

private:
    std::shared_ptr<MockDashEngine> m_engine;
    std::shared_ptr<MockDashEngine::Connection> m_connection;
    const qint64 m_maxChunk;
    std::mutex m_lock;
    QList<QByteArray> m_inbox;
    bool m_closed = false;
};

}  // namespace zavora
