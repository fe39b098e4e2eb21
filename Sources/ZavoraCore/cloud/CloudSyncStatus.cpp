// What the sync indicator and the notice lines read: the badge and its tooltip, whether the
// application must be updated before it may sync again, and the general notice the backend's
// administrators set. Computed on every read from the driver's fields, except the count of files
// waiting to go up, which is read from the record database, off the GUI thread, when it may have
// changed.
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "cloud/CloudSync.h"
#include "database/LocalDatabase.h"
#include "library/SessionStorage.h"

namespace zavora {

namespace {

// Spaces and tabs only: a notice of line breaks alone is still shown.
QString trimHorizontal(const QString& text) {
    qsizetype a = 0, b = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (a < b && blank(text[a])) ++a;
    while (b > a && blank(text[b - 1])) --b;
    return text.mid(a, b - a);
}

std::optional<QString> remote(const std::optional<CloudProfile>& profile, const char* key) {
    if (!profile || !profile->config) return std::nullopt;
    const auto it = profile->config->constFind(QLatin1String(key));
    if (it == profile->config->constEnd()) return std::nullopt;
    return *it;
}

// Recorded sessions whose file is not on the backend yet (see waitingFiles), read from the record
// database; any thread. Throws what the database throws.
qint64 waitingIn(LocalDatabase& bank, const QString& root) {
    // File rows not sent yet: the cycle uploads each file before the batch holding its row.
    QSet<QString> unsent;
    const qint64 queued = bank.summary().pending;
    if (queued > 0) {
        const QString files = LocalDatabase::rawValue(LocalDatabase::Collection::files);
        const auto max = quint32(std::min<qint64>(queued, std::numeric_limits<quint32>::max()));
        for (const LocalDatabase::Change& c : bank.pending(max))
            if (c.collection == files && !c.deleted) unsent.insert(c.id);
    }
    const SessionStorage storage(root);
    qint64 waiting = 0;
    for (const auto& [id, json] : bank.list(LocalDatabase::Collection::sessions)) {
        const QJsonObject row = QJsonDocument::fromJson(json).object();
        const QString sha = row.value(QLatin1String("sha256")).toString();
        if (!sha.isEmpty()) {
            if (unsent.contains(sha)) ++waiting;
            continue;
        }
        // No digest, so no file row to send it by: waiting while its file is here.
        const auto path = storage.resolve(row.value(QLatin1String("file")).toString());
        if (path && QFileInfo(*path).isFile()) ++waiting;
    }
    return waiting;
}

}  // namespace

CloudSync::Badge CloudSync::badge() const {
    switch (m_state.kind) {
        case State::Kind::offline:
            return Badge::offline;
        case State::Kind::failed:
            return Badge::error;
        case State::Kind::off:
        case State::Kind::signedOut:
            return Badge::hidden;
        case State::Kind::syncing:
            return Badge::syncing;
        case State::Kind::idle:
            if (!m_online) return Badge::offline;
            return m_pending > 0 || m_waitingFiles > 0 ? Badge::pending : Badge::upToDate;
    }
    return Badge::hidden;
}

QString CloudSync::badgeTooltip() const {
    const Badge b = badge();
    QString text;
    switch (b) {
        case Badge::hidden:
            return {};
        case Badge::syncing:
            text = QStringLiteral("Sincronizando");
            break;
        case Badge::pending: {
            QStringList waiting;
            if (m_pending > 0)
                waiting << (m_pending == 1 ? QStringLiteral("1 mudança esperando envio")
                                           : QString::number(m_pending) +
                                                 QStringLiteral(" mudanças esperando envio"));
            if (m_waitingFiles > 0)
                waiting << (m_waitingFiles == 1 ? QStringLiteral("1 arquivo esperando envio")
                                                : QString::number(m_waitingFiles) +
                                                      QStringLiteral(" arquivos esperando envio"));
            text = waiting.join(QStringLiteral(" · "));
            break;
        }
        case Badge::offline:
            text = QStringLiteral("Sem conexão");
            break;
        case Badge::error:
            text = QStringLiteral("Erro na sincronização");
            break;
        case Badge::upToDate:
            text = QStringLiteral("Em dia");
            break;
    }
    if (m_lastSync) text += QStringLiteral(" · ") + m_lastSync->toLocalTime().toString("HH:mm");
    return text;
}

void CloudSync::countWaitingFiles() {
    if (!m_bank) {
        setWaitingFiles(0);
        return;
    }
    // The count reads every session row and every change waiting to go up: it runs on the thread
    // pool and its figure comes back through the event loop, so a change costs the GUI thread
    // nothing that grows with the library. Only one count runs at a time.
    if (m_counting) {
        m_countAgain = true;
        return;
    }
    m_counting = true;
    m_countAgain = false;
    auto* counting = new QFutureWatcher<std::optional<qint64>>(this);
    connect(counting, &QFutureWatcherBase::finished, this, [this, counting] {
        // A database that does not read leaves the figure as it was.
        if (const std::optional<qint64> waiting = counting->result()) setWaitingFiles(*waiting);
        counting->deleteLater();
        m_counting = false;
        if (m_countAgain) countWaitingFiles();
    });
    counting->setFuture(QtConcurrent::run(
        [bank = m_bank, root = m_root]() -> std::optional<qint64> {
            try {
                return waitingIn(*bank, root);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }));
}

bool CloudSync::updateRequired() const {
    return AppConfig::olderThan(appVersion, remote(m_profile, "versao_minima"));
}

std::optional<GeneralNotice> CloudSync::generalNotice() const {
    const auto text = remote(m_profile, "aviso_texto");
    if (!text || trimHorizontal(*text).isEmpty()) return std::nullopt;
    return GeneralNotice{*text, remote(m_profile, "aviso_cor").value_or(QStringLiteral("laranja"))};
}

}  // namespace zavora
