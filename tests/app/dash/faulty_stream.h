// A byte stream wrapper that injects one fault into what a dash sends: it cuts the inner
// stream's bytes into frames, changes the chosen frame, and hands the result on. Used between
// the AiM client and the simulated dash engine on the loopback transport.
#pragma once

#include <memory>

#include "dash/AiMDashClient.h"
#include "dash/AiMProtocol.h"
#include "dash/MockDashEngine.h"
#include "dash/STCPFrame.h"
#include "dash_support.h"

namespace dash_test {

enum class Fault {
    none,
    flippedByte,         // a payload byte of the second data chunk changes (bad checksum)
    repeatedOffset,      // the first data chunk comes twice
    oversizeChunk,       // the first data chunk carries one byte more than a chunk may
    dataPastTotal,       // the last data chunk carries extra bytes
    garbageBefore,       // bytes that are no frame before every frame
    closeAfterBytes,     // the stream ends after `limit` bytes
    silenceAfterChunks,  // nothing more after `limit` data chunks, until the reader gives up
    yieldEachRead,       // every read waits one turn of the event loop (no fault)
};

class FaultyStream final : public ByteStream {
public:
    FaultyStream(std::unique_ptr<ByteStream> inner, Clock& clock, Fault fault, qint64 limit)
        : m_inner(std::move(inner)), m_clock(clock), m_fault(fault), m_limit(limit) {}

    QCoro::Task<void> send(QByteArray bytes, std::stop_token stop) override {
        STCPFrameDecoder d(1 << 20);
        d.append(bytes);
        if (auto f = d.next(); f && f->tag == STCPTag::stnc) {
            const auto c = AiMProtocol::decodeCommand(f->payload);
            if (c && c->first == AiMProtocol::readFile) m_reading = true;
        }
        co_await m_inner->send(bytes, stop);
    }

    QCoro::Task<QByteArray> receive(qint64 maxLength, double timeout,
                                    std::stop_token stop) override {
        if (m_fault == Fault::yieldEachRead) {
            const bool slept = co_await m_clock.sleep(Clock::Duration::zero(), stop);
            if (!slept) throw Cancelled();
        }
        if (m_fault == Fault::closeAfterBytes && m_delivered >= m_limit) {
            throw DashError::connectionClosed();
        }
        while (m_out.isEmpty()) {
            if (m_fault == Fault::silenceAfterChunks && m_chunks >= m_limit) {
                const bool slept = co_await m_clock.sleep(Clock::fromSeconds(timeout), stop);
                if (!slept) throw Cancelled();
                throw DashError::timeout();
            }
            QByteArray raw = co_await m_inner->receive(1 << 20, timeout, stop);
            m_decoder.append(raw);
            while (auto f = m_decoder.next()) transform(*f);
        }
        qint64 n = std::min<qint64>(std::max<qint64>(maxLength, 1), m_out.size());
        if (m_fault == Fault::closeAfterBytes) n = std::min(n, m_limit - m_delivered);
        const QByteArray out = m_out.left(n);
        m_out.remove(0, n);
        m_delivered += n;
        co_return out;
    }

    void close() override { m_inner->close(); }

private:
    void transform(STCPFrame f) {
        const bool data = m_reading && f.tag == STCPTag::stcp && f.payload.size() > 64;
        if (data) ++m_chunks;
        QByteArray bytes = f.encoded();
        switch (m_fault) {
            case Fault::flippedByte:
                if (data && m_chunks == 2) bytes[STCPFrame::headerSize + 10] ^= 0x5A;
                break;
            case Fault::repeatedOffset:
                if (data && m_chunks == 1) bytes += bytes;
                break;
            case Fault::oversizeChunk:
                if (data && m_chunks == 1) {
                    f.payload += 'X';
                    bytes = f.encoded();
                }
                break;
            case Fault::dataPastTotal:
                if (data && f.payload.size() - 4 < AiMProtocol::chunkSize) {
                    f.payload += "extra";
                    bytes = f.encoded();
                }
                break;
            case Fault::garbageBefore:
                bytes.prepend(QByteArray("\x00\x01<h<hSTXP", 11));
                break;
            default:
                break;
        }
        if (m_fault == Fault::silenceAfterChunks && data && m_chunks > m_limit) return;
        m_out += bytes;
    }

    std::unique_ptr<ByteStream> m_inner;
    Clock& m_clock;
    Fault m_fault;
    qint64 m_limit;
    STCPFrameDecoder m_decoder{1 << 20};
    QByteArray m_out;
    qint64 m_delivered = 0;
    qint64 m_chunks = 0;
    bool m_reading = false;
};

// The loopback transport with a fault on the first `faultyAttempts` connections (all when
// negative); counts connections and UDP probes.
struct FaultyTransport {
    std::shared_ptr<MockDashEngine> engine;
    Clock& clock;
    Fault fault = Fault::none;
    qint64 limit = 0;
    int faultyAttempts = -1;
    qint64 maxChunk = 65536;
    std::shared_ptr<int> connects = std::make_shared<int>(0);
    std::shared_ptr<int> probes = std::make_shared<int>(0);

    DashTransport make() const {
        DashTransport t;
        const FaultyTransport self = *this;
        t.connect = [self](QString, quint16, double,
                           std::stop_token) -> QCoro::Task<std::unique_ptr<ByteStream>> {
            const int attempt = ++*self.connects;
            const bool faulty = self.faultyAttempts < 0 || attempt <= self.faultyAttempts;
            auto inner = std::make_unique<LoopbackByteStream>(self.engine, self.maxChunk);
            return ready(std::make_unique<FaultyStream>(
                std::move(inner), self.clock, faulty ? self.fault : Fault::none, self.limit));
        };
        t.probeUDP = [self](QString, quint16, double) -> QCoro::Task<std::optional<QByteArray>> {
            ++*self.probes;
            return readyReply(self.engine->discoveryReplyBytes());
        };
        return t;
    }

    static QCoro::Task<std::unique_ptr<ByteStream>> ready(std::unique_ptr<FaultyStream> s) {
        co_return std::unique_ptr<ByteStream>(std::move(s));
    }
    static QCoro::Task<std::optional<QByteArray>> readyReply(QByteArray b) { co_return b; }
};

inline AiMClientConfig testConfig(QList<double> retryDelays = {2, 4}) {
    return AiMClientConfig(QStringLiteral("10.0.0.1"), 2000, 36002, 3, 10, 30, 300,
                           std::move(retryDelays), std::nullopt, {});
}

inline std::shared_ptr<MockDashEngine> demoEngine(MockDashQuirks quirks = {}) {
    return std::make_shared<MockDashEngine>(MockDashData::sessions(),
                                            MockDashData::discoveryReply(), quirks);
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace dash_test
