// The math-channel page's sample sessions (see SampleSessions.h).
#include "ZavoraUI/database/channels/SampleSessions.h"

#include <QFileInfo>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

#include "downloads/DownloadsStore.h"
#include "session/XRKReader.h"

namespace zavora {

SampleSessions::SampleSessions(DownloadsStore& store, QObject* parent)
    : QObject(parent), m_store(store), m_reader([](const QString& p) { return XRKReader::read(p); }),
      m_watcher(new QFutureWatcher<Outcome>(this)),
      m_readCount(std::make_shared<std::atomic<int>>(0)) {
    connect(m_watcher, &QFutureWatcher<Outcome>::finished, this, &SampleSessions::finished);
}

SampleSessions::~SampleSessions() {
    // A read still running finishes on its own; its result has nobody to go to.
    m_watcher->disconnect(this);
    m_watcher->waitForFinished();
}

void SampleSessions::setReader(Reader reader) { m_reader = std::move(reader); }

QList<DatabaseEntry> SampleSessions::samples(const QList<DatabaseEntry>& entries) {
    QList<DatabaseEntry> out;
    QSet<QString> devices;
    for (const DatabaseEntry& e : entries) {
        if (!e.fileExists || devices.contains(e.deviceID)) continue;
        devices.insert(e.deviceID);
        out.append(e);
    }
    return out;
}

void SampleSessions::follow() {
    if (m_running) return;  // the running read looks at the revision when it ends
    if (m_applied && *m_applied == m_store.indexRevision()) return;
    start();
}

void SampleSessions::start() {
    m_running = true;
    m_startedAt = m_store.indexRevision();
    m_jobs.clear();
    for (const DatabaseEntry& e : samples(m_store.databaseEntries())) {
        const QString path = e.fileURL();
        if (path.isEmpty()) continue;
        const QFileInfo info(path);
        Job job;
        job.path = path;
        job.key = path + u'|' + QString::number(info.size()) + u'|' +
                  QString::number(info.lastModified().toMSecsSinceEpoch());
        job.cached = m_cache.value(job.key);
        m_jobs.append(job);
    }
    QList<std::pair<QString, QString>> toRead;
    for (const Job& j : std::as_const(m_jobs))
        if (!j.cached && !m_cache.contains(j.key)) toRead.append({j.key, j.path});
    Reader reader = m_reader;
    auto counter = m_readCount;
    m_watcher->setFuture(QtConcurrent::run([reader, toRead, counter] {
        Outcome out;
        for (const auto& [key, path] : toRead) {
            Shared s;
            try {
                s = std::make_shared<const XRKSession>(reader(path));
            } catch (...) {
                // A file that does not read is left out.
            }
            counter->fetch_add(1);
            out.read.insert(key, s);
        }
        return out;
    }));
}

void SampleSessions::finished() {
    const Outcome out = m_watcher->result();
    m_reads = m_readCount->load();
    m_running = false;
    const qint64 now = m_store.indexRevision();
    // What was read stays usable whatever happens to this generation.
    for (auto it = out.read.cbegin(); it != out.read.cend(); ++it) m_cache.insert(it.key(), *it);
    if (now != m_startedAt) {
        // Overtaken: the newer entries are read again (mostly from the cache) and only that
        // generation is applied.
        start();
        return;
    }
    std::vector<Shared> sessions;
    QSet<QString> used;
    for (const Job& j : std::as_const(m_jobs)) {
        used.insert(j.key);
        if (Shared s = m_cache.value(j.key)) sessions.push_back(s);
    }
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (!used.contains(it.key()))
            it = m_cache.erase(it);
        else
            ++it;
    }
    m_applied = m_startedAt;
    m_sessions = std::move(sessions);
    emit sessionsChanged();
}

}  // namespace zavora
