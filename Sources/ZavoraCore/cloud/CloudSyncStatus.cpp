// What the sync indicator and the notice lines read: the badge and its tooltip, whether the
// application must be updated before it may sync again, and the general notice the backend's
// administrators set. Computed on every read from the driver's fields, except the count of files
// waiting to go up, which is kept from the rows of the record database that changed, read off the
// GUI thread.
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "cloud/CloudSync.h"
#include "database/LocalDatabase.h"
#include "library/SessionStorage.h"

namespace zavora {

// What a count of waitingFiles read from the record database: the session rows (absent for one
// that is gone) and whether each file row is waiting to go up.
struct WaitingRead {
    struct Session {
        QString sha;        // the file's digest, empty when the row has none
        bool here = false;  // without a digest: its file is here
    };
    bool whole = false;
    QHash<QString, std::optional<Session>> sessions;
    QHash<QString, bool> unsent;
};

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

WaitingRead::Session sessionOf(const QByteArray& json, const SessionStorage& storage) {
    const QJsonObject row = QJsonDocument::fromJson(json).object();
    WaitingRead::Session s;
    s.sha = row.value(QLatin1String("sha256")).toString();
    if (s.sha.isEmpty()) {
        // No digest, so no file row to send it by: waiting while its file is here.
        const auto path = storage.resolve(row.value(QLatin1String("file")).toString());
        s.here = path && QFileInfo(*path).isFile();
    }
    return s;
}

// Every session row and every file row waiting to go up (`written` absent), or only the rows
// written since the last count; any thread. Throws what the database throws.
WaitingRead readWaiting(LocalDatabase& bank, const QString& root,
                        const std::optional<LocalDatabase::Written>& written) {
    using Collection = LocalDatabase::Collection;
    const SessionStorage storage(root);
    WaitingRead read;
    read.whole = !written;
    if (!written) {
        // File rows not sent yet: the cycle uploads each file before the batch holding its row.
        const qint64 queued = bank.summary().pending;
        if (queued > 0) {
            const QString files = LocalDatabase::rawValue(Collection::files);
            const auto max = quint32(std::min<qint64>(queued, std::numeric_limits<quint32>::max()));
            for (const LocalDatabase::Change& c : bank.pending(max))
                if (c.collection == files && !c.deleted) read.unsent.insert(c.id, true);
        }
        for (const auto& [id, json] : bank.list(Collection::sessions))
            read.sessions.insert(id, sessionOf(json, storage));
        return read;
    }
    for (const QString& id : written->ids.value(int(Collection::sessions))) {
        const std::optional<QByteArray> json = bank.get(Collection::sessions, id);
        read.sessions.insert(id, json ? std::optional(sessionOf(*json, storage)) : std::nullopt);
    }
    const QSet<QString> files = written->ids.value(int(Collection::files));
    for (const QString& id : files) read.unsent.insert(id, false);
    for (const LocalDatabase::Change& c :
         bank.pending(Collection::files, QStringList(files.begin(), files.end())))
        if (!c.deleted) read.unsent.insert(c.id, true);
    return read;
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

void CloudSync::countWaitingFiles(bool whole) {
    m_countWhole = m_countWhole || whole;
    if (!m_bank) {
        m_tally = {};
        m_countWhole = true;
        setWaitingFiles(0);
        return;
    }
    // A count reads the database on the thread pool and its figure comes back through the event
    // loop, so a change costs the GUI thread nothing that grows with the library. Only one count
    // runs at a time; a change made meanwhile is counted by the next one.
    if (m_counting) {
        m_countAgain = true;
        return;
    }
    m_counting = true;
    m_countAgain = false;
    // The rows written from here on are read by the next count.
    std::optional<LocalDatabase::Written> written = m_bank->takeWritten();
    const auto replaced = [&](LocalDatabase::Collection c) {
        return written->whole.contains(int(c));
    };
    if (m_countWhole || replaced(LocalDatabase::Collection::sessions) ||
        replaced(LocalDatabase::Collection::files)) {
        written.reset();
        ++m_wholeCounts;
    }
    m_countWhole = false;
    auto* counting = new QFutureWatcher<std::optional<WaitingRead>>(this);
    connect(counting, &QFutureWatcherBase::finished, this, [this, counting] {
        const std::optional<WaitingRead> read = counting->result();
        counting->deleteLater();
        m_counting = false;
        if (read) {
            applyWaiting(*read);
        } else {
            // A database that does not read leaves the figure as it was, and the rows it missed
            // are read by a whole count.
            m_countWhole = true;
        }
        if (m_countAgain) countWaitingFiles(false);
    });
    counting->setFuture(
        QtConcurrent::run([bank = m_bank, root = m_root,
                           written = std::move(written)]() -> std::optional<WaitingRead> {
            try {
                return readWaiting(*bank, root, written);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }));
}

void CloudSync::applyWaiting(const WaitingRead& read) {
    WaitingTally& t = m_tally;
    if (read.whole) t = {};
    qint64 waiting = read.whole ? 0 : m_waitingFiles;
    for (auto it = read.unsent.cbegin(); it != read.unsent.cend(); ++it) {
        if (it.value() == t.unsent.contains(it.key())) continue;
        const qint64 naming = t.named.value(it.key());
        if (it.value()) {
            t.unsent.insert(it.key());
            waiting += naming;
        } else {
            t.unsent.remove(it.key());
            waiting -= naming;
        }
    }
    for (auto it = read.sessions.cbegin(); it != read.sessions.cend(); ++it) {
        const QString& id = it.key();
        // What the row counted before, taken out.
        if (const auto old = t.digests.constFind(id); old != t.digests.cend()) {
            if (t.unsent.contains(*old)) --waiting;
            if (--t.named[*old] == 0) t.named.remove(*old);
            t.digests.erase(old);
        } else if (t.here.remove(id)) {
            --waiting;
        }
        if (!it.value()) continue;
        if (!it.value()->sha.isEmpty()) {
            t.digests.insert(id, it.value()->sha);
            ++t.named[it.value()->sha];
            if (t.unsent.contains(it.value()->sha)) ++waiting;
        } else if (it.value()->here) {
            t.here.insert(id);
            ++waiting;
        }
    }
    setWaitingFiles(waiting);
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
