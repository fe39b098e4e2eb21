// Joining and leaving dash networks. To talk to a dash on its own access point the computer
// leaves the network it is on, joins the dash network and comes back afterwards; this file keeps
// the account of where it must come back to (`pendingRestore`), runs the hop over a list of dash
// networks (the visit itself is in HopCycle.cpp), stays on a dash network the user connected to,
// and brings the computer back when the user disconnects.
//
// Coming back never joins the previous network: the coordinator drops its own connection to the
// dash network (the Wi-Fi layer deactivates only the connection this program made) and lets the
// system re-associate with a network it knows. The return has settled when the computer is on any
// network that is not a dash network; otherwise the debt stays and the next hop, the store's
// network-change check or the next cycle tries again. A network the user joined outside this
// program may therefore not come back at once: that is logged and retried, not forced.
#include <QSet>

#include "dash/AiMSSID.h"
#include "downloads/AutoDownloader.h"
#include "downloads/DownloadsStore.h"
#include "platform/LocationAuthorizing.h"
#include "platform/WiFiScanner.h"
#include "support/WiFiPasswordStore.h"
#include "support/ZVLogger.h"

namespace zavora {

QString AutoDownloader::networkKey(const QString& ssid) {
    if (const auto serial = AiMSSID::numericSerial(ssid)) return QString::number(*serial);
    return ssid;
}

QCoro::Task<std::optional<DownloadRunSummary>> AutoDownloader::connect(QString ssid) {
    const Alive alive(*this);
    DownloadsStore* store = m_store;
    if (!store || !m_scanner) co_return std::nullopt;

    WiFiNetwork network(ssid, -60, std::nullopt);
    for (const WiFiNetwork& n : store->nearbyNetworks())
        if (n.ssid == ssid) {
            network = n;
            break;
        }
    Log::net().info(QStringLiteral("modoA: conectar escolhido ") + ssid + u' ' +
                    securityMark(network));

    if (m_location && m_location->status() != LocationAuthorization::authorized) {
        Log::net().error(QStringLiteral("modoA: conectar ") + ssid +
                         QStringLiteral(" sem Localização (não dá para guardar a rede atual)"));
        if (store->autoActivity() != AutoDownloadActivity::needsLocationPermission)
            store->setAutoActivity(AutoDownloadActivity::needsLocationPermission);
        co_return std::nullopt;
    }

    const QString account = AiMSSID::passwordAccount(ssid);
    if (network.secured == true) {
        std::shared_ptr<WiFiPasswordStore> passwords = m_passwords;
        QCoro::Task<std::optional<QString>> reading = passwords->getAsync(account);
        const std::optional<QString> saved = co_await reading;
        if (!alive) co_return std::nullopt;
        if (!saved) {
            Log::net().info(QStringLiteral("modoA: ") + ssid +
                            QStringLiteral(" tem senha e nenhuma está salva: pede ao usuário"));
            store->setPasswordRejected(false);
            store->setPasswordRequest(AvailableDash::fromNetwork(network));
            co_return std::nullopt;
        }
    }

    if (m_attached && m_attached->ssid != ssid) {
        const AvailableDash dash = AvailableDash::fromNetwork(*m_attached);
        QString id = dash.id;
        for (const DeviceEntry& card : store->devices())
            if (DownloadsStore::matches(dash, card.info)) {
                id = card.id();
                break;
            }
        QCoro::Task<> disconnecting = store->disconnect(id);
        co_await disconnecting;
        if (!alive) co_return std::nullopt;
    }

    m_rejected.reset();
    const Body body = [this, network] { return hop(QList<WiFiNetwork>{network}, true); };
    QCoro::Task<std::optional<Summaries>> admitted = exclusive(body, {});
    const std::optional<Summaries> summaries = co_await admitted;
    if (!alive) co_return std::nullopt;
    std::optional<DownloadRunSummary> result;
    if (summaries && !summaries->isEmpty()) result = summaries->first();

    if (m_rejected == ssid) {
        Log::net().error(QStringLiteral("modoA: ") + ssid +
                         QStringLiteral(" recusou a senha salva: apagada, pede de novo"));
        std::shared_ptr<WiFiPasswordStore> passwords = m_passwords;
        QCoro::Task<bool> removing = passwords->removeAsync(account);
        const bool removed = co_await removing;
        Q_UNUSED(removed);
        if (!alive) co_return result;
        store->setPasswordRejected(true);
        store->setPasswordRequest(AvailableDash::fromNetwork(network));
    }
    m_rejected.reset();
    co_return result;
}

QCoro::Task<QList<DownloadRunSummary>> AutoDownloader::hop(QList<WiFiNetwork> networks, bool stay) {
    const Alive alive(*this);
    std::shared_ptr<WiFiScanner> scanner = m_scanner;
    if (!scanner) co_return Summaries{};

    const bool waitingForPassword = stay && networks.size() == 1 && m_awaitingPassword &&
                                    m_awaitingPassword->ssid == networks.first().ssid &&
                                    m_pendingRestore.has_value();
    m_awaitingPassword.reset();

    QString previous;
    if (waitingForPassword) {
        // After a refused join the computer may be on no network at all: the kept one holds.
        m_abortHop = false;
        previous = *m_pendingRestore;
    } else {
        if (m_pendingRestore) {
            m_attached.reset();
            const QString owed = *m_pendingRestore;
            QCoro::Task<bool> returning = restore(owed, true);
            const bool back = co_await returning;
            if (!alive) co_return Summaries{};
            if (!back) co_return Summaries{};
        }
        m_abortHop = false;
        QCoro::Task<std::optional<QString>> reading = scanner->currentSSID();
        const std::optional<QString> current = co_await reading;
        if (!alive) co_return Summaries{};
        previous = current.value_or(QString());
    }
    Log::net().info(QStringLiteral("modoA: rede atual guardada ") + shown(previous));
    m_pendingRestore = previous;

    QSet<QString> tried;
    Summaries summaries;
    for (const WiFiNetwork& network : networks) {
        if (cancelled()) break;
        const QString key = networkKey(network.ssid);
        if (tried.contains(key)) continue;
        QCoro::Task<DownloadRunSummary> visiting = visit(network, !stay);
        const DownloadRunSummary summary = co_await visiting;
        if (!alive) co_return summaries;
        if (summary.unreachable.isEmpty()) tried.insert(key);
        summaries.append(summary);

        if (stay && m_rejected == network.ssid) {
            m_awaitingPassword = network;
            Log::net().info(QStringLiteral("modoA: senha recusada; aguarda outra senha sem voltar "
                                           "para ") +
                            shown(previous));
            m_abortHop = false;
            co_return summaries;
        }

        QCoro::Task<std::optional<QString>> reading = scanner->currentSSID();
        const std::optional<QString> current = co_await reading;
        if (!alive) co_return summaries;
        const bool stays = (stay && summary.unreachable.isEmpty() && !cancelled()) || m_abortHop;
        if (current == network.ssid && stays) {
            m_attached = network;
            Log::net().info(QStringLiteral("modoA: conectado a ") + network.ssid +
                            QStringLiteral("; volta para ") + shown(previous) +
                            QStringLiteral(" no Desconectar"));
            m_abortHop = false;
            co_return summaries;
        }
    }

    // The return runs to its end even when the cycle was cancelled meanwhile.
    QCoro::Task<bool> returning = restore(previous, false);
    const bool back = co_await returning;
    Q_UNUSED(back);
    if (!alive) co_return summaries;
    m_abortHop = false;
    co_return summaries;
}

QCoro::Task<bool> AutoDownloader::settled(QString previous) {
    const Alive alive(*this);
    std::shared_ptr<WiFiScanner> scanner = m_scanner;
    if (!scanner) co_return false;
    QCoro::Task<std::optional<QString>> reading = scanner->currentSSID();
    const std::optional<QString> current = co_await reading;
    if (!alive || !current || AiMSSID::matches(*current)) co_return false;
    if (*current == previous)
        Log::net().info(QStringLiteral("modoA: retorno ok ") + previous);
    else
        Log::net().info(QStringLiteral("modoA: retorno ok em ") + *current +
                        QStringLiteral(" (o sistema escolheu; original ") + previous + u')');
    m_pendingRestore.reset();
    co_return true;
}

QCoro::Task<bool> AutoDownloader::restore(QString previous, bool interruptible) {
    const Alive alive(*this);
    std::shared_ptr<WiFiScanner> scanner = m_scanner;
    if (!scanner) co_return false;
    if (previous.isEmpty()) {
        Log::net().info(QStringLiteral("modoA: voltando para (nenhuma rede): disassociate"));
        QCoro::Task<> leaving = scanner->disconnect();
        co_await leaving;
        if (!alive) co_return false;
        m_pendingRestore.reset();
        co_return true;
    }
    QCoro::Task<bool> checking = settled(previous);
    const bool already = co_await checking;
    if (!alive) co_return false;
    if (already) co_return true;

    Log::net().info(QStringLiteral("modoA: retorno: disassociate (o sistema reassocia sozinho a ") +
                    previous + u')');
    QCoro::Task<> leaving = scanner->disconnect();
    co_await leaving;
    if (!alive) co_return false;
    QCoro::Task<> waiting = pause(m_timing.reassociateWait, interruptible);
    co_await waiting;
    if (!alive) co_return false;

    QCoro::Task<bool> again = settled(previous);
    const bool back = co_await again;
    if (!alive) co_return false;
    if (back) co_return true;
    QCoro::Task<std::optional<QString>> reading = scanner->currentSSID();
    const std::optional<QString> current = co_await reading;
    if (!alive) co_return false;
    Log::net().error(QStringLiteral("modoA: retorno erro: SSID atual ") +
                     current.value_or(QStringLiteral("nenhum")) + QStringLiteral(" ≠ ") + previous +
                     QStringLiteral("; tenta de novo no próximo ciclo"));
    m_pendingRestore = previous;
    co_return false;
}

QCoro::Task<bool> AutoDownloader::leave(QString deviceID) {
    const Alive alive(*this);
    std::shared_ptr<WiFiScanner> scanner = m_scanner;
    if (m_mode != AutoDownloadMode::accessPointHopping || !scanner || !m_pendingRestore)
        co_return false;
    QCoro::Task<std::optional<QString>> reading = scanner->currentSSID();
    const std::optional<QString> current = co_await reading;
    if (!alive || !m_pendingRestore) co_return false;
    if (!current || !AiMSSID::matches(*current) ||
        !refers(deviceID, WiFiNetwork(*current, -60, std::nullopt)))
        co_return false;
    const QString previous = *m_pendingRestore;
    Log::net().info(QStringLiteral("modoA: desconectar ") + *current +
                    QStringLiteral(" (volta para ") + shown(previous) + u')');
    m_attached.reset();
    // A return that does not settle stays owed (restore keeps it).
    QCoro::Task<bool> returning = restore(previous, false);
    const bool back = co_await returning;
    Q_UNUSED(back);
    co_return true;
}

void AutoDownloader::abortVisit(const QString& deviceID) {
    if (m_mode != AutoDownloadMode::accessPointHopping || !m_visiting) return;
    if (!refers(deviceID, *m_visiting)) return;
    Log::net().info(QStringLiteral("modoA: desconectar ") + deviceID +
                    QStringLiteral(" (interrompe o ciclo)"));
    m_abortHop = true;
}

bool AutoDownloader::refers(const QString& id, const WiFiNetwork& network) const {
    const AvailableDash dash = AvailableDash::fromNetwork(network);
    if (dash.id == id) return true;
    const DownloadsStore* store = m_store;
    if (!store) return false;
    for (const DeviceEntry& card : store->devices())
        if (card.id() == id) return DownloadsStore::matches(dash, card.info);
    return false;
}

}  // namespace zavora
