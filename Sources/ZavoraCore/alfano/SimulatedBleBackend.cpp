// Every event goes out through a queued call guarded by a liveness token, so nothing reaches a
// destroyed backend or central, and nothing is delivered inside the call that caused it. Work of
// an older link (a late reply, a late serial read) carries the link's generation and is dropped
// once the link has gone.
#include "alfano/SimulatedBleBackend.h"

namespace zavora {

// Plays the adapter and the loggers behind it. A connect marks the link up, then queues the link,
// UART and serial events; a write hands its frame to the logger and plays the reaction back as
// notifications or a lost link. The controls hop to the queue through `later`, and a link ends in
// `takeDown`, whoever asked for it. State changes happen under `m_lock`, while events are queued
// after it is released.
SimulatedBleBackend::SimulatedBleBackend(BleQueue& queue, BlePower power)
    : QueuedBleBackend(queue), m_power(power) {}

SimulatedBleBackend::~SimulatedBleBackend() = default;

void SimulatedBleBackend::add(std::shared_ptr<SimulatedAlfanoLogger> logger) {
    std::lock_guard guard(m_lock);
    const QString id = logger->id();
    // A logger held by the system starts with its link up and no linkUp event:
    // `connectedPeripherals` lists it and `startScan` skips it until that link goes down.
    if (logger->config().connectedToSystem) {
        Link& link = m_links[id];
        link.up = true;
        ++link.generation;
        m_systemConnected.insert(id, true);
        logger->linked();
    }
    // Adding a second logger with the same id replaces the first but keeps its place in the order,
    // so no id is listed twice.
    if (!m_loggers.contains(id)) m_order.append(id);
    m_loggers.insert(id, std::move(logger));
}

void SimulatedBleBackend::addAdvertiser(const BlePeripheral& peripheral) {
    std::lock_guard guard(m_lock);
    m_advertisers.append(peripheral);
}

// ---- controls ----

void SimulatedBleBackend::setPower(BlePower state) {
    // The linked ids are collected under the lock and taken down after it, because `takeDown`
    // locks the same non-recursive mutex. Any state but poweredOn also ends the scan, and powering
    // on again does not resume it: `startScan` must be called anew.
    later({}, [this, state] {
        QList<QString> up;
        {
            std::lock_guard guard(m_lock);
            m_power = state;
            if (state != BlePower::poweredOn) {
                m_scanning = false;
                for (auto it = m_links.cbegin(); it != m_links.cend(); ++it)
                    if (it->up) up.append(it.key());
            }
        }
        emitLater([state](BleEvents& e) { e.powerChanged(state); });
        for (const QString& id : up) takeDown(id);
    });
}

void SimulatedBleBackend::powerOffLogger(const QString& id) {
    later({}, [this, id] {
        std::shared_ptr<SimulatedAlfanoLogger> logger;
        {
            std::lock_guard guard(m_lock);
            logger = m_loggers.value(id);
        }
        if (!logger) return;
        // The flag is set before the link goes down, so a central that reconnects on hearing
        // linkDown already finds the logger switched off.
        logger->change([](SimulatedAlfanoLogger::Behaviour& b) { b.poweredOff = true; });
        takeDown(id);
    });
}

void SimulatedBleBackend::powerOnLogger(const QString& id) {
    // Clears the flag and announces nothing; the logger is heard again at the next `startScan`.
    later({}, [this, id] {
        std::shared_ptr<SimulatedAlfanoLogger> logger;
        {
            std::lock_guard guard(m_lock);
            logger = m_loggers.value(id);
        }
        if (logger)
            logger->change([](SimulatedAlfanoLogger::Behaviour& b) { b.poweredOff = false; });
    });
}

void SimulatedBleBackend::dropLink(const QString& id) {
    later({}, [this, id] { takeDown(id); });
}

void SimulatedBleBackend::notifyFrom(const QString& id, const QByteArray& bytes,
                                     Clock::Duration delay) {
    later(delay, [this, id, bytes] {
        // Tested when the delay ends, and by link state alone: bytes arranged before a link came
        // up are still delivered if one is up by then.
        if (!isConnected(id)) return;
        emitLater([id, bytes](BleEvents& e) { e.notified(id, bytes); });
    });
}

void SimulatedBleBackend::advertise(const BlePeripheral& peripheral) {
    later({}, [this, peripheral] {
        {
            std::lock_guard guard(m_lock);
            // A listed advertiser keeps its new name for later scans, even when no scan is running
            // now. A device not in the list is not added, so it is announced this once.
            for (BlePeripheral& a : m_advertisers)
                if (a.id == peripheral.id) a.name = peripheral.name;
            if (!m_scanning || m_power != BlePower::poweredOn) return;
        }
        emitLater([peripheral](BleEvents& e) { e.discovered(peripheral); });
    });
}

int SimulatedBleBackend::scansStarted() const {
    std::lock_guard guard(m_lock);
    return m_scans;
}

int SimulatedBleBackend::connectsAsked(const QString& id) const {
    std::lock_guard guard(m_lock);
    return m_connects.value(id);
}

bool SimulatedBleBackend::scanning() const {
    std::lock_guard guard(m_lock);
    return m_scanning;
}

// ---- BleBackend ----

BlePower SimulatedBleBackend::power() const {
    std::lock_guard guard(m_lock);
    return m_power;
}

void SimulatedBleBackend::startScan() {
    QList<BlePeripheral> heard;
    {
        std::lock_guard guard(m_lock);
        // With the adapter not on, the call is neither counted in `m_scans` nor remembered for
        // later.
        if (m_power != BlePower::poweredOn) return;
        m_scanning = true;
        ++m_scans;
        for (const QString& id : m_order) {
            const auto& logger = m_loggers[id];
            // A logger that is switched off or holds a link does not advertise.
            if (logger->behaviour().poweredOff || m_links.value(id).up) continue;
            heard.append({id, logger->name()});
        }
        heard.append(m_advertisers);
    }
    for (const BlePeripheral& p : heard) emitLater([p](BleEvents& e) { e.discovered(p); });
}

void SimulatedBleBackend::stopScan() {
    std::lock_guard guard(m_lock);
    m_scanning = false;
}

QList<BlePeripheral> SimulatedBleBackend::connectedPeripherals() const {
    std::lock_guard guard(m_lock);
    QList<BlePeripheral> out;
    // Walks `m_order` because a QHash has no stable iteration order, and tests need the same list
    // each time.
    for (const QString& id : m_order)
        if (m_links.value(id).up) out.append({id, m_loggers[id]->name()});
    return out;
}

bool SimulatedBleBackend::knows(const QString& id) const {
    std::lock_guard guard(m_lock);
    if (m_loggers.contains(id)) return true;
    for (const BlePeripheral& a : m_advertisers)
        if (a.id == id) return true;
    return false;
}

void SimulatedBleBackend::connectPeripheral(const QString& id) {
    std::shared_ptr<SimulatedAlfanoLogger> logger;
    quint64 generation = 0;
    {
        std::lock_guard guard(m_lock);
        // Counted ahead of the refusals below, so `connectsAsked` includes attempts that come to
        // nothing.
        ++m_connects[id];
        logger = m_loggers.value(id);
        // Nothing answers: the central's own deadline ends the attempt.
        if (!logger || m_power != BlePower::poweredOn || logger->behaviour().poweredOff) return;
        Link& link = m_links[id];
        // Connecting over a link that is already up, such as one held by the system, keeps its
        // generation and does not call `linked` again, yet the events below still go out.
        if (!link.up) {
            link.up = true;
            ++link.generation;
            logger->linked();
        }
        generation = link.generation;
    }
    // Read once per connect: a change to `uartBroken` or `serialDelay` after this point takes
    // effect at the next connect.
    const SimulatedAlfanoLogger::Behaviour b = logger->behaviour();
    const std::optional<QByteArray> serial = logger->config().serial;
    emitLater([id](BleEvents& e) { e.linkUp(id); });
    // The link is tested again in a later turn, so one taken down before then reports neither a
    // ready nor a failed UART.
    later({}, [this, id, generation, broken = b.uartBroken] {
        if (!stillLinked(id, generation)) return;
        if (broken)
            emitLater([id](BleEvents& e) { e.uartFailed(id); });
        else
            emitLater([id](BleEvents& e) { e.uartReady(id); });
    });
    // Three outcomes: no serial in the config reports an empty read at once, a delay reports the
    // value when it has passed, and no delay value means no event ever comes.
    if (!serial) {
        emitLater([id](BleEvents& e) { e.serialRead(id, std::nullopt); });
    } else if (b.serialDelay) {
        later(*b.serialDelay, [this, id, generation, value = *serial] {
            if (!stillLinked(id, generation)) return;
            emitLater([id, value](BleEvents& e) { e.serialRead(id, value); });
        });
    }
}

// With no link up this does nothing, so no linkDown should be awaited for a connect that was never
// answered.
void SimulatedBleBackend::cancelConnection(const QString& id) { takeDown(id); }

bool SimulatedBleBackend::isConnected(const QString& id) const {
    std::lock_guard guard(m_lock);
    return m_links.value(id).up;
}

QString SimulatedBleBackend::name(const QString& id) const {
    std::lock_guard guard(m_lock);
    const auto logger = m_loggers.value(id);
    return logger ? logger->name() : QString();
}

void SimulatedBleBackend::write(const QString& id, const QByteArray& frame) {
    std::shared_ptr<SimulatedAlfanoLogger> logger;
    quint64 generation = 0;
    {
        std::lock_guard guard(m_lock);
        const Link link = m_links.value(id);
        logger = m_loggers.value(id);
        // Folds an unknown id and a link that is down into one null test; both end as a failed
        // write.
        if (!link.up || !logger) logger.reset();
        generation = link.generation;
    }
    if (!logger) {
        emitLater([id](BleEvents& e) { e.written(id, false); });
        return;
    }
    // Queued before the logger sees the frame, so the write's confirmation is on its way ahead of
    // any reply or linkDown it causes.
    emitLater([id](BleEvents& e) { e.written(id, true); });
    const SimulatedAlfanoLogger::Reaction reaction = logger->answer(frame);
    // A dropped link wins over a reply: notifications in the same reaction are discarded.
    if (reaction.dropLink) {
        takeDown(id);
        return;
    }
    if (reaction.notifications.isEmpty()) return;
    // One link test covers the whole run of pieces, each of which then goes out as its own event,
    // in order.
    later(reaction.delay, [this, id, generation, pieces = reaction.notifications] {
        if (!stillLinked(id, generation)) return;
        for (const QByteArray& piece : pieces)
            emitLater([id, piece](BleEvents& e) { e.notified(id, piece); });
    });
}

// ---- internals ----

void SimulatedBleBackend::later(Clock::Duration delay, std::function<void()> work) {
    if (delay <= Clock::Duration::zero()) {
        post(std::move(work));
        return;
    }
    // Armed from the queue (controls hop there first).
    post([this, delay, work = std::move(work)] {
        // `m_nextTimer` and `m_timers` need no lock because they are touched on the queue only,
        // which is why arming is posted first.
        const quint64 key = ++m_nextTimer;
        m_timers[key] = m_queue.arm(delay, [this, alive = alive(), key, work] {
            if (!alive.lock()) return;
            m_timers.erase(key);
            work();
        });
    });
}

void SimulatedBleBackend::takeDown(const QString& id) {
    {
        std::lock_guard guard(m_lock);
        auto it = m_links.find(id);
        // A link already down returns here, so each link reports linkDown once even if a cancel
        // and a power-off both reach it.
        if (it == m_links.end() || !it->up) return;
        it->up = false;
        // The number moves on going down as well as on coming up: a first link is 1, its end makes
        // 2, the next link is 3. A reply held back since link 1 then fails `stillLinked`, although
        // a link is up.
        ++it->generation;
        m_systemConnected.remove(id);
    }
    emitLater([id](BleEvents& e) { e.linkDown(id); });
}

bool SimulatedBleBackend::stillLinked(const QString& id, quint64 generation) const {
    std::lock_guard guard(m_lock);
    const Link link = m_links.value(id);
    return link.up && link.generation == generation;
}

}  // namespace zavora
