// The sample sessions of the math-channel page: one stored session per logger, read off the GUI
// thread so the page learns which channels the user's loggers record. A read follows the download
// index's revision: it starts when the page asks (shown, or the revision moved) and only when the
// revision differs from the one last read, so an unchanged revision costs no read at all.
//
// Reads do not pile up: one runs at a time; when the revision moves while one runs, its result is
// dropped (a newer generation is due) and one more read runs afterwards with the newest entries.
// Sessions already read are kept by path, size and modification time, so a new read parses only
// files it has not seen in that state; sessions of files that left the list are let go. A file
// that cannot be read is left out, silently. The reader is injectable (tests count and block
// reads); the default is `XRKReader::read`.
#pragma once

#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "library/DatabaseEntry.h"
#include "session/XRKSession.h"

namespace zavora {

class DownloadsStore;

class SampleSessions : public QObject {
    Q_OBJECT
public:
    using Reader = std::function<XRKSession(const QString& path)>;
    using Shared = std::shared_ptr<const XRKSession>;

    explicit SampleSessions(DownloadsStore& store, QObject* parent = nullptr);
    ~SampleSessions() override;

    void setReader(Reader reader);
    // One existing entry per logger, in the entries' order: the files a read takes.
    static QList<DatabaseEntry> samples(const QList<DatabaseEntry>& entries);

    // Reads when the store's revision differs from the one last applied.
    void follow();
    const std::vector<Shared>& sessions() const { return m_sessions; }
    bool running() const { return m_running; }
    // Files parsed so far (not counting those served from the cache).
    int reads() const { return m_reads; }
    std::optional<qint64> appliedRevision() const { return m_applied; }

signals:
    void sessionsChanged();

private:
    struct Job {
        QString path;
        QString key;  // path, size and modification time
        Shared cached;
    };
    struct Outcome {
        QHash<QString, Shared> read;  // by key; null for a file that did not read
    };
    void start();
    void finished();

    DownloadsStore& m_store;
    Reader m_reader;
    std::vector<Shared> m_sessions;
    QHash<QString, Shared> m_cache;
    QList<Job> m_jobs;
    QFutureWatcher<Outcome>* m_watcher;
    bool m_running = false;
    qint64 m_startedAt = 0;
    std::optional<qint64> m_applied;
    int m_reads = 0;
    std::shared_ptr<std::atomic<int>> m_readCount;
};

}  // namespace zavora
