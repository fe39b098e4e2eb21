// The live Wi-Fi over NetworkManager. Each operation finds the Wi-Fi device anew, so an adapter
// that comes or goes is seen at the next call. Waits for signals are armed before the call that
// causes them, so an answer that arrives before the reply is not missed.
#include "platform/NetworkManagerScanner.h"

#include <pwd.h>
#include <unistd.h>

#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <algorithm>

#include "platform/NetworkManagerBus.h"
#include "platform/NetworkManagerMapping.h"
#include "platform/WiFiError.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace map = NetworkManagerMapping;

namespace {

// Carries out Wi-Fi scans, joins and disconnects as coroutines that talk to NetworkManager. `scan`
// refreshes the list and then reads it, while `activate` reads the list first and scans only when
// the wanted name is missing. `activate` then adds a volatile connection, lets signal handlers
// note progress, and decides the outcome in one loop: success is recorded in `m_ours`, while
// failure removes the connection and throws a WiFiError. `disconnect` works from `m_ours` alone,
// so it leaves only a network joined through this object.
[[noreturn]] void throwCallError(const QDBusMessage& reply, const QString& ssid,
                                 const QString& password = {}) {
    throw map::fromDBusError(reply.errorName(), reply.errorMessage(), ssid, password);
}

QString currentUser() {
    // The entry points to storage that the C library may reuse, so the name is copied into a
    // QString at once. A user without an entry gives an empty name, and `activate` then sets no
    // permissions.
    const passwd* entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// The cast cuts towards zero, so 1500 ms is shown as 1 s.
qint64 wholeSeconds(Clock::Duration d) {
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

}  // namespace

// The clock is kept by reference and has to outlive the scanner.
NetworkManagerScanner::NetworkManagerScanner(Clock& clock, QDBusConnection bus,
                                             NetworkManagerTiming timing)
    : m_clock(clock), m_bus(std::move(bus)), m_timing(timing) {
    nm::registerTypes();
}

NetworkManagerScanner::~NetworkManagerScanner() = default;

// Takes the first Wi-Fi device that is ready and falls back to the first one that is not: with
// states 20 and 100 the second is returned, with 20 alone the first. In a coroutine a thrown error
// reaches the caller when it awaits the task.
QCoro::Task<QString> NetworkManagerScanner::wifiDevice() {
    if (!m_bus.isConnected()) throw WiFiError::noInterface();
    const QDBusMessage devices =
        co_await nm::call(m_bus, nm::managerPath, nm::managerInterface, nm::name::getDevices, {},
                          m_timing.callTimeoutMs);
    if (nm::failed(devices)) throwCallError(devices, {});
    QString fallback;
    for (const QDBusObjectPath& path : nm::toPaths(devices.arguments().value(0))) {
        const QDBusMessage type = co_await nm::getProperty(
            m_bus, path.path(), nm::deviceInterface, nm::name::deviceType, m_timing.callTimeoutMs);
        // A failed type read counts as 0 and skips the device. A failed state read is also 0,
        // which leaves the device as a possible fallback.
        if (nm::firstValue(type).toUInt() != nm::deviceTypeWifi) continue;
        const QDBusMessage state = co_await nm::getProperty(
            m_bus, path.path(), nm::deviceInterface, nm::name::state, m_timing.callTimeoutMs);
        // 30 and above: disconnected or better, so the device can join; below: unavailable.
        if (nm::firstValue(state).toUInt() >= 30) co_return path.path();
        // Only the first unavailable device is remembered, so the choice follows the order of
        // NetworkManager's list.
        if (fallback.isEmpty()) fallback = path.path();
    }
    if (fallback.isEmpty()) throw WiFiError::noInterface();
    co_return fallback;
}

QCoro::Task<QList<NetworkManagerScanner::AccessPoint>> NetworkManagerScanner::accessPoints(
    QString device) {
    const QDBusMessage list =
        co_await nm::call(m_bus, device, nm::wirelessInterface, nm::name::getAllAccessPoints, {},
                          m_timing.callTimeoutMs);
    if (nm::failed(list)) throwCallError(list, {});

    // Ask for every access point at once, then collect the answers in order.
    QList<QString> paths;
    // `paths` and `pending` grow together, and the index ties each answer to its access point;
    // nothing may be added to one without the other.
    QList<QDBusPendingCall> pending;
    for (const QDBusObjectPath& path : nm::toPaths(list.arguments().value(0))) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            nm::service, path.path(), nm::propertiesInterface, QStringLiteral("GetAll"));
        message << nm::accessPointInterface;
        paths.append(path.path());
        // The calls leave without waiting for one another, so twenty access points take about one
        // round trip and not twenty.
        pending.append(m_bus.asyncCall(message, m_timing.callTimeoutMs));
    }
    QList<AccessPoint> result;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const QDBusPendingCall call = pending[i];
        const QDBusMessage reply = co_await call;
        if (nm::failed(reply)) continue;  // gone between the list and the read
        const QVariantMap p = nm::toMap(reply.arguments().value(0));
        AccessPoint ap;
        ap.path = paths[i];
        // The name stays as raw bytes, because an SSID need not be valid text and `activate` has
        // to send back exactly what was received.
        ap.ssid = p.value(nm::name::ssid).toByteArray();
        ap.strength = p.value(QStringLiteral("Strength")).toInt();
        ap.flags = p.value(QStringLiteral("Flags")).toUInt();
        ap.wpaFlags = p.value(QStringLiteral("WpaFlags")).toUInt();
        ap.rsnFlags = p.value(QStringLiteral("RsnFlags")).toUInt();
        result.append(ap);
    }
    co_return result;
}

// A refused or late scan is not an error here: the method returns normally and the caller reads
// whatever list NetworkManager holds.
QCoro::Task<> NetworkManagerScanner::requestScanAndWait(QString device, QVariantMap options,
                                                        Clock::Duration limit) {
    // The handlers write these flags by reference. The flags live in the coroutine frame and are
    // declared before the proxy, so the proxy is destroyed first and cannot call into flags that
    // are gone.
    bool fresh = false;
    bool expired = false;
    nm::Wakeup wakeup;
    nm::PropertiesSignals properties(device, m_bus);
    QObject::connect(
        &properties, &nm::PropertiesSignals::PropertiesChanged, &wakeup,
        [&](const QString& interface, const QVariantMap& changed, const QStringList&) {
            // Other wireless properties change during a scan too; only a new LastScan shows that
            // it has finished.
            if (interface != nm::wirelessInterface || !changed.contains(nm::name::lastScan)) return;
            fresh = true;
            wakeup.fire();
        });

    // NetworkManager before 1.12 has no LastScan: then there is nothing to wait for.
    const QDBusMessage lastScan = co_await nm::getProperty(
        m_bus, device, nm::wirelessInterface, nm::name::lastScan, m_timing.callTimeoutMs);
    // RequestScan takes one map as its argument, so the map is wrapped in a list and sent even
    // when it is empty.
    const QVariantList requestArgs{options};
    const QDBusMessage request =
        co_await nm::call(m_bus, device, nm::wirelessInterface, nm::name::requestScan, requestArgs,
                          m_timing.callTimeoutMs);
    if (nm::failed(request)) {
        Log::net().debug(QStringLiteral("wifi: varredura não pedida (") + request.errorName() +
                         QStringLiteral("); usa a lista atual"));
        co_return;
    }
    // This is tested only after the request, so a NetworkManager without the property is still
    // asked to scan.
    if (nm::failed(lastScan)) co_return;

    // The limit runs from here and does not include the two calls above. If the scan has already
    // finished, `fresh` is set and the loop below does not wait at all.
    const auto timer = m_clock.schedule(limit, [&] {
        expired = true;
        wakeup.fire();
    });
    while (!fresh && !expired) co_await wakeup.wait();
    // Running out of time only leaves a log entry, since the existing list may still be useful.
    if (!fresh) {
        Log::net().info(QStringLiteral("wifi: varredura sem resultado novo em ") +
                        QString::number(wholeSeconds(limit)) + QStringLiteral(" s"));
    }
}

QCoro::Task<std::optional<QString>> NetworkManagerScanner::currentSSID() {
    // The device is declared outside the `try` so that it is still there after it; a missing
    // adapter simply means that there is no current network.
    QString device;
    try {
        device = co_await wifiDevice();
    } catch (const WiFiError&) {
        co_return std::nullopt;
    }
    const QDBusMessage active = co_await nm::getProperty(
        m_bus, device, nm::wirelessInterface, nm::name::activeAccessPoint, m_timing.callTimeoutMs);
    // A failed reply and a device without a network both end as "/" here, and the next line
    // answers both with no name.
    const QString ap = nm::toPath(nm::firstValue(active));
    if (nm::failed(active) || ap == QLatin1String("/")) co_return std::nullopt;
    const QDBusMessage ssid = co_await nm::getProperty(m_bus, ap, nm::accessPointInterface,
                                                       nm::name::ssid, m_timing.callTimeoutMs);
    const QByteArray bytes = nm::firstValue(ssid).toByteArray();
    if (nm::failed(ssid) || bytes.isEmpty()) co_return std::nullopt;
    // Decoding in the same way as the scan results lets the two names be compared as text.
    co_return map::decodeSsid(bytes);
}

// Each visible access point gives one entry, so a network with three of them appears three times,
// in NetworkManager's order.
QCoro::Task<QList<WiFiNetwork>> NetworkManagerScanner::scan() {
    const QString device = co_await wifiDevice();
    co_await requestScanAndWait(device, {}, m_timing.scanWait);
    const QList<AccessPoint> aps = co_await accessPoints(device);
    QList<WiFiNetwork> networks;
    for (const AccessPoint& ap : aps) {
        if (auto n = map::networkFromAccessPoint(ap.ssid, ap.strength, ap.flags, ap.wpaFlags,
                                                 ap.rsnFlags))
            networks.append(*n);
    }
    co_return networks;
}

QCoro::Task<> NetworkManagerScanner::join(WiFiNetwork network, std::optional<QString> password) {
    const QString ssid = network.ssid;
    // The log says whether a password was given but not what it is.
    Log::net().info(QStringLiteral("wifi: entrando em ") + ssid +
                    (password ? QStringLiteral(" (com senha)") : QStringLiteral(" (sem senha)")));
    try {
        co_await activate(ssid, password);
    } catch (const WiFiError& error) {
        Log::net().error(QStringLiteral("wifi: ") + ssid + QStringLiteral(" falhou: ") +
                         error.errorDescription());
        // A bare `throw` passes on the same error object, so the caller sees the code that was
        // logged.
        throw;
    }
    Log::net().info(QStringLiteral("wifi: conectado a ") + ssid);
}

QCoro::Task<> NetworkManagerScanner::activate(QString ssid, std::optional<QString> password) {
    // The scanner may be deleted during the awaits; this pointer is tested at the end, before
    // `m_ours` is changed.
    const QPointer<NetworkManagerScanner> self(this);
    const QString secret = password.value_or(QString());
    // One deadline covers device lookup, scan and activation. With 30 s allowed and 8 s spent
    // before the timer is set, the activation gets the remaining 22 s.
    const Clock::TimePoint deadline = m_clock.now() + m_timing.joinDeadline;
    const qint64 deadlineSeconds = wholeSeconds(m_timing.joinDeadline);

    const QString device = co_await wifiDevice();

    // The strongest access point of that name; a directed scan when none is in the list yet.
    auto strongest = [&](const QList<AccessPoint>& aps) -> std::optional<AccessPoint> {
        std::optional<AccessPoint> best;
        for (const AccessPoint& ap : aps) {
            // The wanted name was decoded from bytes, so the candidates are decoded in the same
            // way before the comparison.
            if (map::decodeSsid(ap.ssid) != ssid) continue;
            // The strict comparison keeps the first of equals: strengths 60, 80 and 80 select the
            // second access point.
            if (!best || ap.strength > best->strength) best = ap;
        }
        return best;
    };
    const QList<AccessPoint> listed = co_await accessPoints(device);
    std::optional<AccessPoint> ap = strongest(listed);
    if (!ap) {
        // Naming the SSID makes the adapter probe for that network, which can also bring out one
        // that does not broadcast its name.
        const QVariantMap directed{
            {QStringLiteral("ssids"), QVariant::fromValue(QList<QByteArray>{ssid.toUtf8()})}};
        // A deadline already passed gives zero and not a negative time, and the scan gets the
        // shorter of the two limits: with 4 s left and a scan wait of 10 s it waits 4 s.
        const Clock::Duration left = std::max(Clock::Duration::zero(), deadline - m_clock.now());
        co_await requestScanAndWait(device, directed, std::min(left, m_timing.scanWait));
        const QList<AccessPoint> rescanned = co_await accessPoints(device);
        ap = strongest(rescanned);
    }
    if (!ap) throw WiFiError::networkNotFound(ssid);

    nm::ConnectionSettings settings;
    // With autoconnect off, NetworkManager does not bring this connection up again by itself, so
    // joining remains the program's decision.
    settings[QStringLiteral("connection")] = {
        {QStringLiteral("type"), QStringLiteral("802-11-wireless")},
        {QStringLiteral("id"), ssid},
        {QStringLiteral("autoconnect"), false},
    };
    // Visible to this user only: other users never see it, and adding it needs only the
    // "settings.modify.own" permission, which NetworkManager's policy grants the active user.
    if (const QString user = currentUser(); !user.isEmpty()) {
        settings[QStringLiteral("connection")][QStringLiteral("permissions")] =
            QStringList{QStringLiteral("user:") + user};
    }
    // The bytes come from the access point and not from the decoded text, in which invalid
    // sequences have been replaced and would name a different network.
    settings[QStringLiteral("802-11-wireless")] = {
        {QStringLiteral("ssid"), ap->ssid},
        {QStringLiteral("mode"), QStringLiteral("infrastructure")},
    };
    // An open network takes no password: one saved for it (or given by mistake) is left out.
    const bool secured =
        (ap->flags & map::apFlagPrivacy) != 0 || ap->wpaFlags != 0 || ap->rsnFlags != 0;
    // The password goes under "psk" for both key types; only "key-mgmt" tells WPA3 from the older
    // kind.
    if (password && secured) {
        settings[QStringLiteral("802-11-wireless-security")] = {
            {QStringLiteral("key-mgmt"), map::keyManagement(ap->wpaFlags, ap->rsnFlags)},
            {QStringLiteral("psk"), *password},
        };
    }
    // A volatile profile is held in memory only, and NetworkManager drops it once it is no longer
    // active.
    const QVariantMap options{{QStringLiteral("persist"), QStringLiteral("volatile")}};

    // What the device and our active connection report, gathered by the signals below.
    struct Progress {
        // The optional keeps "no failure seen" apart from a failure with reason 0.
        std::optional<quint32> deviceFailure;
        std::optional<quint32> activeReason;
        bool activated = false;
        bool deactivated = false;
        bool expired = false;
    } progress;
    nm::Wakeup wakeup;
    nm::DeviceSignals deviceSignals(device, m_bus);
    QObject::connect(&deviceSignals, &nm::DeviceSignals::StateChanged, &wakeup,
                     [&](uint state, uint, uint reason) {
                         // The device passes through many states while it joins, and only the
                         // failed state decides anything here.
                         if (state != map::deviceStateFailed) return;
                         progress.deviceFailure = reason;
                         wakeup.fire();
                     });
    const auto timer = m_clock.schedule(deadline - m_clock.now(), [&] {
        progress.expired = true;
        wakeup.fire();
    });

    QDBusMessage call =
        QDBusMessage::createMethodCall(nm::service, nm::managerPath, nm::managerInterface,
                                       QStringLiteral("AddAndActivateConnection2"));
    // The custom types need `QVariant::fromValue` to keep their registered D-Bus types. The order
    // is fixed by the method: settings, device, access point, options.
    call << QVariant::fromValue(settings) << QVariant::fromValue(QDBusObjectPath(device))
         << QVariant::fromValue(QDBusObjectPath(ap->path)) << options;
    const QDBusPendingCall pending = m_bus.asyncCall(call, m_timing.callTimeoutMs);
    const QDBusMessage reply = co_await pending;
    // A refusal leaves no paths to clean up, so the error is thrown directly. The secret goes
    // along because the message may quote the settings.
    if (nm::failed(reply)) throwCallError(reply, ssid, secret);
    const QString settingsPath = reply.arguments().value(0).value<QDBusObjectPath>().path();
    const QString activePath = reply.arguments().value(1).value<QDBusObjectPath>().path();

    // This proxy cannot be armed before the call, since the path is known only from the reply. The
    // state read below covers the gap in between.
    nm::ActiveConnectionSignals activeSignals(activePath, m_bus);
    QObject::connect(&activeSignals, &nm::ActiveConnectionSignals::StateChanged, &wakeup,
                     [&](uint state, uint reason) {
                         if (state == map::activeStateActivated) progress.activated = true;
                         if (state == map::activeStateDeactivated) {
                             progress.deactivated = true;
                             progress.activeReason = reason;
                         }
                         // Every state change wakes the loop, even one that decides nothing; the
                         // loop then checks its conditions and waits again.
                         wakeup.fire();
                     });
    // The state reached before the signals above were connected; a connection already gone
    // (NetworkManager drops failed volatile connections) counts as deactivated.
    const QDBusMessage state = co_await nm::getProperty(m_bus, activePath, nm::activeInterface,
                                                        nm::name::state, m_timing.callTimeoutMs);
    if (nm::failed(state)) {
        progress.deactivated = true;
    } else {
        const quint32 s = nm::firstValue(state).toUInt();
        if (s == map::activeStateActivated) progress.activated = true;
        // A state found by reading comes without a reason, so `activeReason` stays empty unless
        // the signal brings one.
        if (s == map::activeStateDeactivated) progress.deactivated = true;
    }

    // The checks run in a fixed order: failure, then success, then timeout. A connection that
    // becomes active just as the timer ends therefore still counts as joined. The facts are tested
    // before each wait, so a `fire()` that came while another call was awaited is not lost.
    for (;;) {
        if (progress.deactivated && !progress.deviceFailure) {
            // The connection's own signal can come first, or its state be read before the
            // device's signal arrives: the device's reason says more (no secrets, timeout, not
            // found), so ask the device for it.
            const QDBusMessage reason = co_await nm::getProperty(
                m_bus, device, nm::deviceInterface, nm::name::stateReason, m_timing.callTimeoutMs);
            if (!nm::failed(reason)) {
                const QVariant value = nm::firstValue(reason);
                // StateReason is a structure of two numbers, which QtDBus leaves undecoded; state
                // and reason must be read in that order between the begin and end calls.
                if (value.canConvert<QDBusArgument>()) {
                    const QDBusArgument arg = value.value<QDBusArgument>();
                    quint32 deviceState = 0;
                    quint32 deviceReason = 0;
                    arg.beginStructure();
                    arg >> deviceState >> deviceReason;
                    arg.endStructure();
                    // The reason counts only while the device is still in the failed state. (120,
                    // 7) becomes a wrong password, while (30, 0) is ignored and the connection's
                    // own reason is used.
                    if (deviceState == map::deviceStateFailed) progress.deviceFailure = deviceReason;
                }
            }
        }
        if (progress.deviceFailure || progress.deactivated) {
            // The cleanup is awaited before the throw, so a failed connection is already taken
            // down when the caller hears of it and may try again.
            co_await dropConnection(activePath, settingsPath);
            if (progress.deviceFailure) throw map::fromDeviceReason(*progress.deviceFailure, ssid);
            // Without a reason the 0 maps to the unknown device reason, so the error carries code
            // 1.
            throw map::fromActiveReason(progress.activeReason.value_or(0), ssid);
        }
        if (progress.activated) break;
        if (progress.expired) {
            Log::net().error(QStringLiteral("wifi: ") + ssid +
                             QStringLiteral(" não ativou no prazo; desfaz a conexão"));
            // The attempt may still be running inside NetworkManager, so it is taken down;
            // otherwise it could succeed after the caller was told that it failed.
            co_await dropConnection(activePath, settingsPath);
            throw map::timedOut(ssid, deadlineSeconds);
        }
        co_await wakeup.wait();
    }

    // Without the scanner there is no `m_ours` left to update, so the coroutine ends here although
    // the connection is up.
    if (!self) co_return;
    // A connection of an earlier join was replaced on the device; make sure it is gone too.
    if (m_ours && m_ours->settings != settingsPath) {
        // The record is copied and cleared before the await, so a `disconnect()` in the meantime
        // does not remove the same connection again.
        const Ours earlier = *m_ours;
        m_ours.reset();
        // The empty first argument skips the deactivation, because the new join has already taken
        // over the device; only the old profile is deleted.
        co_await dropConnection(QString(), earlier.settings);
        if (!self) co_return;
    }
    // Recorded only after every check has passed, so `m_ours` names a connection that reached the
    // activated state.
    m_ours = Ours{activePath, settingsPath, ssid};
}

// Deactivates first and then deletes the profile. D-Bus errors are only logged, so `activate` can
// still throw the real cause of the failure. The delete may well fail, since a volatile profile
// can vanish with its deactivation.
QCoro::Task<> NetworkManagerScanner::dropConnection(QString active, QString settings) {
    // An empty path and "/" both mean that there is no such object, and that half of the work is
    // skipped.
    if (!active.isEmpty() && active != QLatin1String("/")) {
        const QVariantList args{QVariant::fromValue(QDBusObjectPath(active))};
        const QDBusMessage reply =
            co_await nm::call(m_bus, nm::managerPath, nm::managerInterface,
                              nm::name::deactivateConnection, args, m_timing.callTimeoutMs);
        if (nm::failed(reply)) {
            Log::net().debug(QStringLiteral("wifi: desativar: ") + reply.errorName());
        }
    }
    if (!settings.isEmpty() && settings != QLatin1String("/")) {
        const QDBusMessage reply =
            co_await nm::call(m_bus, settings, nm::connectionInterface, nm::name::deleteConnection,
                              {}, m_timing.callTimeoutMs);
        if (nm::failed(reply)) {
            Log::net().debug(QStringLiteral("wifi: apagar conexão: ") + reply.errorName());
        }
    }
}

QCoro::Task<> NetworkManagerScanner::disconnect() {
    if (!m_ours) {
        Log::net().info(QStringLiteral("wifi: desconectar: nenhuma rede entrada por nós"));
        co_return;
    }
    const Ours ours = *m_ours;
    // Clearing the record before the await makes a second call find nothing to leave, and it keeps
    // a join that finishes meanwhile from having its new record wiped.
    m_ours.reset();
    Log::net().info(QStringLiteral("wifi: saindo de ") + ours.ssid);
    co_await dropConnection(ours.active, ours.settings);
}

}  // namespace zavora
