// The central's operations and the backend's events. Each operation in flight is one record
// (ConnectOp, ReplyOp) with its own sequence number and its own deadline timer; a timer or an
// event acts only on the record it belongs to, so a late timer or another logger's event never
// settles a newer operation. Settling clears the record first and then resolves the caller once.
#include "alfano/AlfanoBluetooth.h"

#include <QCoreApplication>
#include <algorithm>
#include <stdexcept>

#include "alfano/QtBleBackend.h"
#include "support/Cancelled.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {

using Kind = AlfanoError::Kind;

bool isAlfanoName(const QString& name) {
    return name.toUpper().startsWith(AlfanoProtocol::namePrefix);
}

// The Serial Number String: the bytes before the first zero byte, as UTF-8 (invalid sequences
// become U+FFFD), untrimmed.
QString serialText(const QByteArray& value) {
    const qsizetype zero = value.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? value : value.left(zero));
}

// Why the adapter cannot be used, for a state other than powered on.
Kind unavailable(BlePower state) {
    switch (state) {
        case BlePower::unsupported:
            return Kind::noAdapter;
        case BlePower::serviceMissing:
            return Kind::bluetoothServiceMissing;
        case BlePower::unauthorized:
            return Kind::bluetoothDenied;
        default:
            return Kind::bluetoothOff;
    }
}

AlfanoBluetooth* g_shared = nullptr;

void shutDownShared() {
    delete g_shared;
    g_shared = nullptr;
}

}  // namespace

AlfanoBluetooth::AlfanoBluetooth(const MakeBackend& make, Clock& clock, BleQueue::Mode mode)
    : m_clock(clock), m_queue(clock, mode) {
    m_queue.runBlocking([this, &make] {
        m_backend = make(m_queue);
        m_backend->setEvents(this);
    });
}

AlfanoBluetooth::~AlfanoBluetooth() {
    // Everything the queue owns goes on the queue; callers still waiting stay suspended.
    m_queue.runBlocking([this] {
        m_powerTimers.clear();
        m_connect.reset();
        m_reply.reset();
        m_backend.reset();
    });
}

AlfanoBluetooth& AlfanoBluetooth::shared() {
    if (!g_shared) {
        g_shared = new AlfanoBluetooth(
            [](BleQueue& queue) { return std::make_unique<QtBleBackend>(queue); }, Clock::system(),
            BleQueue::Mode::ownThread);
        qAddPostRoutine(shutDownShared);
    }
    return *g_shared;
}

// ---- callers' side ----

QCoro::Task<void> AlfanoBluetooth::ready(std::stop_token stop) {
    // Awaiters that carry a lambda are named locals: GCC 12 destroys a lambda temporary of a
    // co_await expression twice.
    auto onQueue = m_queue.run<Done>([this](Handoff<Done> caller) { readyOnQueue(caller); });
    co_await onQueue;
}

QCoro::Task<QList<AlfanoBluetooth::Found>> AlfanoBluetooth::scan(double seconds,
                                                                 std::stop_token stop) {
    co_await ready(stop);
    m_queue.post([this] {
        m_seen.clear();
        m_backend->startScan();
    });
    const bool elapsed = co_await m_clock.sleep(Clock::fromSeconds(seconds), stop);
    auto onQueue = m_queue.run<QList<Found>>(
        [this](Handoff<QList<Found>> caller) { caller.resolve(finishScan()); });
    QList<Found> found = co_await onQueue;
    if (!elapsed) throw Cancelled();
    co_return found;
}

bool AlfanoBluetooth::isConnected(const QString& id) const {
    std::lock_guard guard(m_mirrorLock);
    return m_ready.contains(id);
}

std::optional<QString> AlfanoBluetooth::serial(const QString& id) const {
    std::lock_guard guard(m_mirrorLock);
    const auto it = m_serials.constFind(id);
    if (it == m_serials.constEnd()) return std::nullopt;
    return *it;
}

quint64 AlfanoBluetooth::linkGeneration(const QString& id) const {
    std::lock_guard guard(m_mirrorLock);
    return m_generations.value(id);
}

QCoro::Task<void> AlfanoBluetooth::connect(QString id, std::stop_token stop) {
    co_await ready(stop);
    if (isConnected(id)) co_return;
    GateHold hold = co_await m_gate.enter(stop);
    if (!hold) throw Cancelled();
    // Another caller may have made the link while this one waited.
    if (isConnected(id)) co_return;
    auto onQueue = m_queue.run<Done>(
        [this, id](Handoff<Done> caller) { connectOnQueue(id, std::move(caller)); });
    co_await onQueue;
}

void AlfanoBluetooth::disconnect(const QString& id) {
    m_queue.post([this, id] { m_backend->cancelConnection(id); });
}

QCoro::Task<QByteArray> AlfanoBluetooth::request(QString id, AlfanoProtocol::Command command,
                                                 double timeoutSeconds, std::stop_token stop) {
    // Only the read-only commands ever leave the program; anything else is a programming error,
    // refused before the gate is even taken.
    if (!AlfanoProtocol::readOnlyCodes().contains(command.code()))
        throw std::logic_error("alfano: comando fora do conjunto de leitura");
    const QByteArray frame = AlfanoProtocol::frame(command);
    const qint64 expected = command.responseLength();
    const Clock::Duration timeout = Clock::fromSeconds(timeoutSeconds);

    GateHold hold = co_await m_gate.enter(stop);
    if (!hold) throw Cancelled();
    std::exception_ptr failure;
    QByteArray reply;
    auto onQueue =
        m_queue.run<QByteArray>([this, id, frame, expected, timeout](Handoff<QByteArray> caller) {
            sendOnQueue(id, frame, expected, timeout, std::move(caller));
        });
    try {
        QByteArray got = co_await onQueue;
        reply = std::move(got);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return reply;
    // A failed exchange keeps the gate a little longer: the logger gets time to settle before
    // the next frame. A cancelled caller ends the pause early.
    const bool paused = co_await m_clock.sleep(failurePause, stop);
    Q_UNUSED(paused);
    hold.release();
    std::rethrow_exception(failure);
}

// ---- on the queue ----

void AlfanoBluetooth::readyOnQueue(Handoff<Done> caller) {
    switch (m_backend->power()) {
        case BlePower::poweredOn:
            caller.resolve(Done{});
            return;
        case BlePower::unsupported:
        case BlePower::serviceMissing:
        case BlePower::unauthorized:
        case BlePower::poweredOff:
            caller.fail(AlfanoError(unavailable(m_backend->power())));
            return;
        case BlePower::unknown:
        case BlePower::resetting:
            break;
    }
    m_powered.push_back(std::move(caller));
    // Each waiting caller adds one timer; a timer fails the oldest caller still waiting.
    m_powerTimers.push_back(m_queue.arm(powerWait, [this] {
        if (m_powered.empty()) return;
        Handoff<Done> oldest = std::move(m_powered.front());
        m_powered.pop_front();
        oldest.fail(AlfanoError(Kind::bluetoothOff));
    }));
}

QList<AlfanoBluetooth::Found> AlfanoBluetooth::finishScan() {
    m_backend->stopScan();
    // A connected logger does not advertise: list it from the system's connections.
    for (const BlePeripheral& p : m_backend->connectedPeripherals()) {
        // The system's connections include every other device: only loggers count.
        if (!m_known.contains(p.id) && !isAlfanoName(p.name)) continue;
        QString name = p.name;
        if (name.isEmpty()) name = m_seen.value(p.id);
        if (name.isEmpty()) name = unnamed;
        m_seen.insert(p.id, name);
        m_known.insert(p.id);
    }
    QList<Found> found;
    found.reserve(m_seen.size());
    for (auto it = m_seen.cbegin(); it != m_seen.cend(); ++it) found.append({it.key(), *it});
    // By name; equal names by identifier, so the order never depends on the hash.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.name != b.name ? a.name < b.name : a.id < b.id;
    });
    return found;
}

void AlfanoBluetooth::connectOnQueue(const QString& id, Handoff<Done> caller) {
    if (m_connect || !m_backend->knows(id)) {
        caller.fail(AlfanoError(Kind::notConnected));
        return;
    }
    m_known.insert(id);
    m_connect.emplace();
    ConnectOp& op = *m_connect;
    op.seq = ++m_seq;
    op.id = id;
    op.caller = std::move(caller);
    op.timer = m_queue.arm(connectTimeout, [this, seq = op.seq] {
        if (!m_connect || m_connect->seq != seq) return;
        const QString late = m_connect->id;
        failConnect(late, AlfanoError(Kind::timeout));
        m_backend->cancelConnection(late);
    });
    m_backend->connectPeripheral(id);
}

void AlfanoBluetooth::sendOnQueue(const QString& id, const QByteArray& frame, qint64 expected,
                                  Clock::Duration timeout, Handoff<QByteArray> caller) {
    bool ready = false;
    {
        std::lock_guard guard(m_mirrorLock);
        ready = m_ready.contains(id);
    }
    if (m_reply || !ready || !m_backend->isConnected(id)) {
        caller.fail(AlfanoError(Kind::notConnected));
        return;
    }
    m_reply.emplace();
    ReplyOp& op = *m_reply;
    op.seq = ++m_seq;
    op.id = id;
    op.expected = expected;
    op.caller = std::move(caller);
    op.timer = m_queue.arm(timeout, [this, seq = op.seq] {
        // The link stays up; what was gathered is dropped with the record.
        if (m_reply && m_reply->seq == seq) failReply(m_reply->id, AlfanoError(Kind::timeout));
    });
    m_backend->write(id, frame);
}

void AlfanoBluetooth::failConnect(const QString& id, const AlfanoError& error) {
    if (!m_connect || m_connect->id != id) return;
    Handoff<Done> caller = std::move(m_connect->caller);
    m_connect.reset();
    caller.fail(error);
}

void AlfanoBluetooth::finishConnect() {
    if (!m_connect) return;
    const QString id = m_connect->id;
    Handoff<Done> caller = std::move(m_connect->caller);
    m_connect.reset();
    {
        std::lock_guard guard(m_mirrorLock);
        m_ready.insert(id);
        ++m_generations[id];
    }
    Log::download().info(QStringLiteral("alfano: conectado ") + logName(id));
    caller.resolve(Done{});
}

void AlfanoBluetooth::failReply(const QString& id, const AlfanoError& error) {
    if (!m_reply || m_reply->id != id) return;
    Handoff<QByteArray> caller = std::move(m_reply->caller);
    m_reply.reset();
    caller.fail(error);
}

QString AlfanoBluetooth::logName(const QString& id) const {
    QString name = m_backend->name(id);
    if (name.isEmpty()) name = m_names.value(id);
    return name.isEmpty() ? QStringLiteral("?") : name;
}

// ---- events ----

void AlfanoBluetooth::powerChanged(BlePower state) {
    std::deque<Handoff<Done>> waiting;
    waiting.swap(m_powered);
    m_powerTimers.clear();
    for (Handoff<Done>& caller : waiting) {
        if (state == BlePower::poweredOn)
            caller.resolve(Done{});
        else
            caller.fail(AlfanoError(unavailable(state)));
    }
    // A pending connect is left to its own timer or a link event.
    if (state != BlePower::poweredOn && m_reply)
        failReply(m_reply->id, AlfanoError(Kind::notConnected));
}

void AlfanoBluetooth::discovered(const BlePeripheral& peripheral) {
    if (!isAlfanoName(peripheral.name)) return;
    m_seen.insert(peripheral.id, peripheral.name);
    m_known.insert(peripheral.id);
    m_names.insert(peripheral.id, peripheral.name);
}

void AlfanoBluetooth::linkUp(const QString& id) {
    Log::download().debug(QStringLiteral("alfano: enlace ativo com ") + logName(id));
}

void AlfanoBluetooth::linkFailed(const QString& id) {
    failConnect(id, AlfanoError(Kind::notConnected));
}

void AlfanoBluetooth::linkDown(const QString& id) {
    {
        std::lock_guard guard(m_mirrorLock);
        m_ready.remove(id);
    }
    Log::download().info(QStringLiteral("alfano: desconectado ") + logName(id));
    failConnect(id, AlfanoError(Kind::notConnected));
    failReply(id, AlfanoError(Kind::notConnected));
}

void AlfanoBluetooth::uartReady(const QString& id) {
    if (!m_connect || m_connect->id != id || m_connect->uartReady) return;
    bool serialKnown = false;
    {
        std::lock_guard guard(m_mirrorLock);
        serialKnown = m_serials.contains(id);
    }
    ConnectOp& op = *m_connect;
    op.uartReady = true;
    if (op.serialDone || serialKnown) {
        finishConnect();
        return;
    }
    // The serial number is read beside the UART set-up; wait a little for it, so that the
    // logger is identified by it from the first connection on.
    op.timer = m_queue.arm(serialWait, [this, seq = op.seq] {
        if (!m_connect || m_connect->seq != seq) return;
        Log::download().info(QStringLiteral("alfano: número de série não lido em ") +
                             logName(m_connect->id));
        finishConnect();
    });
}

void AlfanoBluetooth::uartFailed(const QString& id) {
    failConnect(id, AlfanoError(Kind::notConnected));
}

void AlfanoBluetooth::serialRead(const QString& id, const std::optional<QByteArray>& value) {
    if (value) {
        std::lock_guard guard(m_mirrorLock);
        m_serials.insert(id, serialText(*value));
    }
    if (!m_connect || m_connect->id != id) return;
    m_connect->serialDone = true;
    if (m_connect->uartReady) finishConnect();
}

void AlfanoBluetooth::written(const QString& id, bool ok) {
    if (!ok) failReply(id, AlfanoError(Kind::notConnected));
}

void AlfanoBluetooth::notified(const QString& id, const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    if (!m_reply || m_reply->id != id) {
        Log::download().debug(QStringLiteral("alfano: %1 bytes descartados de %2")
                                  .arg(bytes.size())
                                  .arg(logName(id)));
        return;
    }
    ReplyOp& op = *m_reply;
    op.bytes.append(bytes);
    if (op.bytes.size() < op.expected) return;
    Handoff<QByteArray> caller = std::move(op.caller);
    QByteArray reply = op.bytes.left(op.expected);
    m_reply.reset();
    caller.resolve(std::move(reply));
}

}  // namespace zavora
