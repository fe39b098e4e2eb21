// What the downloads store tests share: a scripted logger client, a scripted coordinator and
// session files from the synthetic writers; the library folder of its own per test and the
// drivers of the event loop and the fake clock are the shared harness's (StoreHarness.h).
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QUuid>
#include <memory>

#include "../qt_print.h"
#include "StoreHarness.h"
#include "devices/DashClient.h"
#include "devices/DeviceGoneError.h"
#include "devices/LapTimeSource.h"
#include "downloads/AutoDownloadCoordinator.h"
#include "downloads/DownloadsStore.h"
#include "downloads/ErrorText.h"
#include "downloads/Latch.h"
#include "fixture.h"
#include "library/LibraryBank.h"
#include "platform/RecordingDesktopFiles.h"
#include "support/Clock.h"
#include "support/MemoryPasswordStore.h"

namespace zavora::test {

using velmora_test::drive;
using velmora_test::filesBelow;
using velmora_test::Library;
using velmora_test::runUntil;
using velmora_test::spin;

// Waits until `stop` is requested, then fails as a cancellation.
inline QCoro::Task<> untilStopped(std::stop_token stop) {
    // Shared, because the queued call below may still hold the latch after this coroutine has
    // gone.
    auto latch = std::make_shared<Latch>();
    // The callback runs on whichever thread requests the stop, or right here if the stop was
    // requested already.
    std::stop_callback cb(stop, [latch] {
        // Posts the set to the application's thread instead of waking the coroutine from inside
        // the stop request. The wait therefore ends only while the event loop is being run.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [latch] { latch->set(); }, Qt::QueuedConnection);
    });
    Latch::Awaiter stopped = latch->wait();
    co_await stopped;
    // Reached only once the latch is set, so an awaiting caller gets the exception and does not go
    // on past the wait.
    throw Cancelled();
}

// A failure that says the logger went away.
struct GoneError : std::exception, DeviceGoneError {
    const char* what() const noexcept override { return "logger fora de alcance"; }
    bool deviceIsGone() const override { return true; }
};

inline QByteArray sessionXRK(const QString& date = QStringLiteral("03/07/2024"),
                             const QString& time = QStringLiteral("14:05:09"), int laps = 4,
                             double lapSeconds = 30) {
    fixture::Scenario s = fixture::basic_scenario(laps, lapSeconds);
    s.date = date.toStdString();
    s.time = time.toStdString();
    const fixture::Bytes b = fixture::make_xrk(s);
    // Copies the bytes, since the vector they come from ends with this function.
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

inline QByteArray sessionXRZ(const QByteArray& xrk) {
    const fixture::Bytes b = fixture::make_xrz(fixture::Bytes(xrk.cbegin(), xrk.cend()));
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// The host and firmware are the same for each device, so the serial and the name tell two of them
// apart. The Wi-Fi name is built from the serial: 5 gives AiM-MYC6-5, which fits the model set
// above it.
inline DeviceInfo dashInfo(quint32 serial, QString name = QStringLiteral("Kart 7")) {
    DeviceInfo d;
    d.name = std::move(name);
    d.serial = serial;
    d.firmware = QStringLiteral("1.0");
    d.model = DeviceModel::myChron6;
    d.host = QStringLiteral("10.0.0.1");
    d.wifiConfigName = QStringLiteral("AiM-MYC6-") + QString::number(serial);
    return d;
}

inline DashSession dashSession(QString file, QString date, QString time, qint64 size,
                               std::optional<qint64> best = 61000) {
    DashSession s;
    s.fileName = std::move(file);
    s.size = size;
    s.date = std::move(date);
    s.time = std::move(time);
    s.laps = 4;
    // Lap number and time are set together; passing nullopt leaves both absent.
    if (best) {
        s.bestLapNumber = 2;
        s.bestLapMs = best;
    }
    return s;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed assertion returns from this helper alone. The calling test is marked as failed but
    // runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened and an empty one both give an empty array, so a test that must
    // tell them apart has to check for existence.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// A scripted logger: its identity, its sessions with the bytes each download delivers, and
// scripted failures, holds and stalls. Downloads write a temporary file the store takes over.
class FakeClient : public DashClient {
public:
    DeviceInfo info;
    QList<DashSession> sessions;
    QHash<QString, QByteArray> files;  // file name -> bytes delivered
    bool recording = false;
    // Comes before recording: while set, the question throws and the value of recording is not
    // looked at.
    bool recordingFails = false;
    // Unlike failNext, this is not used up. It fails each call until the test resets it, and so
    // does listError.
    std::optional<DashError> infoError;
    std::optional<DashError> listError;
    bool listHangs = false;
    int failNext = 0;                             // next downloads fail with connectionClosed
    QSet<QString> stall;                          // report half, then no data until stopped
    QSet<QString> gone;                           // fail with a device-gone error
    QHash<QString, std::shared_ptr<Latch>> hold;  // wait for the latch before finishing
    int infoCalls = 0;
    int listCalls = 0;
    // One entry per attempt, failed ones included, so a retried file appears more than once.
    QStringList downloads;

    // Each listed session gets the same valid default file. Its length has no tie to the size in
    // the listing, and a test may replace the entry in files.
    FakeClient(DeviceInfo i, QList<DashSession> s) : info(std::move(i)), sessions(std::move(s)) {
        for (const DashSession& d : sessions) files.insert(d.fileName, sessionXRZ(sessionXRK()));
    }

    QCoro::Task<DeviceInfo> deviceInfo(std::stop_token) override {
        ++infoCalls;
        if (infoError) throw *infoError;
        co_return DeviceInfo(info);  // a plain member would be moved out
    }
    QCoro::Task<QList<DashSession>> listSessions(std::stop_token stop) override {
        ++listCalls;
        // The wait ends by throwing Cancelled, so a listError set at the same time is not reached.
        if (listHangs) co_await untilStopped(stop);
        if (listError) throw *listError;
        co_return QList<DashSession>(sessions);
    }
    QCoro::Task<bool> isRecording(std::stop_token) override {
        if (recordingFails) throw DashError::recordingStateUnknown();
        co_return recording;
    }
    // The scripts apply in a fixed order: the attempt is recorded, then failNext, gone, stall and
    // hold are checked. A file that is both in gone and in stall fails at once.
    QCoro::Task<QString> download(DashSession session, Progress progress,
                                  std::stop_token stop) override {
        downloads << session.fileName;
        if (failNext > 0) {
            // Counts down before throwing: with 2, two downloads fail and the third goes on to the
            // other scripts.
            --failNext;
            throw DashError::connectionClosed();
        }
        if (gone.contains(session.fileName)) throw GoneError();
        // A name without an entry gives empty bytes, so the download succeeds with an empty file.
        const QByteArray bytes = files.value(session.fileName);
        // Integer half: 1001 bytes report 500 of 1001. A stalled or held download stays at this
        // point.
        progress(bytes.size() / 2, bytes.size());
        if (stall.contains(session.fileName)) co_await untilStopped(stop);
        if (const auto latch = hold.value(session.fileName)) {
            Latch::Awaiter released = latch->wait();
            co_await released;
            // The latch does not react to a stop, so a held download that was stopped ends only
            // when the test releases it. It then fails as cancelled and writes no file.
            if (stop.stop_requested()) throw Cancelled();
        }
        progress(bytes.size(), bytes.size());
        // The random part keeps downloads of the same file name from sharing one temporary file.
        const QString path = QDir::tempPath() + QStringLiteral("/zavora-test-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces) + u'-' +
                             session.fileName + QStringLiteral(".part");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) throw DashError::connectionFailed(QStringLiteral("tmp"));
        f.write(bytes);
        // The file object is destroyed when the body ends, before the awaiting caller resumes, so
        // the bytes are flushed and the file is closed by the time the path is used.
        co_return path;
    }
};

// A coordinator that records what the store asks of it.
class FakeCoordinator : public AutoDownloadCoordinator {
public:
    AutoDownloadMode m_mode = AutoDownloadMode::accessPointHopping;
    bool running = false;
    int starts = 0, stops = 0, runChecks = 0, scanChecks = 0, retries = 0;
    QStringList connects, leaves, aborts;
    std::optional<DownloadRunSummary> connectResult;
    bool leaveResult = false;
    std::optional<QString> owed;
    QStringList settledChecks;
    // Filled from the start because passwords() returns a reference through it; a test that swaps
    // it must not leave it null.
    std::shared_ptr<MemoryPasswordStore> secrets = std::make_shared<MemoryPasswordStore>();
    // Null unless a test sets it, in which case location() returns null.
    std::shared_ptr<LocationAuthorizing> locationAuth;
    // Not owned: the test must keep its scanner alive as long as the store may ask for it.
    WiFiScanner* wifi = nullptr;

    AutoDownloadMode mode() const override { return m_mode; }
    double interval() const override { return 60; }
    bool isRunning() const override { return running; }
    void start() override {
        ++starts;
        // Keeps isRunning in step with start and stop, so a store that asks before acting sees
        // what it did earlier.
        running = true;
    }
    void stop() override {
        ++stops;
        running = false;
    }
    // Leaves no trace and returns no summaries, unlike the calls around it.
    QCoro::Task<QList<DownloadRunSummary>> runOnce() override { co_return {}; }
    // Ignores the time it is given and counts each call; whether a run is really due is not
    // decided here.
    QCoro::Task<> runIfDue(Clock::TimePoint) override {
        ++runChecks;
        co_return;
    }
    QCoro::Task<> scanIfDue(Clock::TimePoint) override {
        ++scanChecks;
        co_return;
    }
    QCoro::Task<std::optional<DownloadRunSummary>> connect(QString ssid) override {
        connects << ssid;
        // Returns a copy, so the scripted result is still there for the next connect.
        co_return std::optional<DownloadRunSummary>(connectResult);
    }
    QCoro::Task<> cancelPasswordRetry() override {
        ++retries;
        co_return;
    }
    QCoro::Task<bool> leave(QString id) override {
        leaves << id;
        co_return leaveResult;
    }
    void abortVisit(const QString& id) override { aborts << id; }
    std::optional<QString> pendingRestore() const override { return owed; }
    QCoro::Task<bool> settled(QString previous) override {
        settledChecks << previous;
        // Reports success at once; the test sees the question in settledChecks.
        co_return true;
    }
    WiFiScanner* scanner() const override { return wifi; }
    LocationAuthorizing* location() const override { return locationAuth.get(); }
    WiFiPasswordStore& passwords() const override { return *secrets; }
    void requestLocationPermission() override {}
};

// A library under "Documentos/Área de Trabalho" with a fake clock and a trash beside it that
// really moves files (to ".lixeira").
struct AccentedLibrary {
    // Has to stay the first member: root and trashFolder are initialised from it, and being
    // destroyed last it removes the folder after the other members are gone.
    QTemporaryDir dir;
    QString root = dir.path() + QStringLiteral("/Documentos/Área de Trabalho/Zavora");
    QString trashFolder = dir.path() + QStringLiteral("/.lixeira");
    FakeClock clock;
    std::shared_ptr<RecordingDesktopFiles> trash =
        std::make_shared<RecordingDesktopFiles>(trashFolder);

    // Creates the library folder but not the trash folder.
    AccentedLibrary() { QDir().mkpath(root); }
    // Runs before the members are destroyed, so the database is closed while its folder still
    // exists.
    ~AccentedLibrary() { LocalDatabase::close(root); }

    // The outer optional keeps two cases apart: no bank given at all, and a bank given that may
    // itself be null. Calling open again on the same root gives a second store over the same
    // files, clock and trash.
    std::unique_ptr<DownloadsStore> open(DownloadsStore::Clients clients = {},
                                         std::optional<std::shared_ptr<LibraryBank>> bank = {}) {
        DownloadsStore::Options o;
        // The store gets a plain pointer to this struct's clock, so it must not outlive the
        // library.
        o.clock = &clock;
        o.bank = bank;
        o.desktopFiles = trash;
        return std::make_unique<DownloadsStore>(SessionStorage(root), std::move(clients), o,
                                                nullptr);
    }
};

// The digest a session row of the record database carries for the session of that file name
// ("" when the row has none), and whether a file row of that digest exists; nothing without a row.
struct StoredDigest {
    QString sha;
    bool fileRow = false;
};
inline std::optional<StoredDigest> storedDigest(LibraryBank& bank, const QString& fileName) {
    for (const auto& [id, json] : bank.list(Collection::sessions)) {
        const QJsonObject row = QJsonDocument::fromJson(json).object();
        // Missing keys read as empty text, so a row without a session or file name is passed over.
        if (row.value("session").toObject().value("fileName").toString() != fileName) continue;
        StoredDigest out{row.value("sha256").toString(), false};
        // An empty digest is barred from matching, so a row without one does not count as having a
        // file. One hit is enough, and later rows do not undo it.
        for (const auto& [file, _] : bank.list(Collection::files))
            out.fileRow = out.fileRow || (!out.sha.isEmpty() && file == out.sha);
        // The first row with the name decides; further sessions of the same file name are not
        // looked at.
        return out;
    }
    return std::nullopt;
}

// The expected side of a comparison with storedDigest. With fileRow true it asks for the right
// digest and also for the file row that belongs to it.
inline StoredDigest digestOf(const QByteArray& bytes) {
    return StoredDigest{LocalDatabase::sha256(bytes), true};
}

inline bool operator==(const StoredDigest& a, const StoredDigest& b) {
    return a.sha == b.sha && a.fileRow == b.fileRow;
}
// Lets a failed comparison print both values in readable form.
inline std::ostream& operator<<(std::ostream& os, const StoredDigest& d) {
    return os << "{sha=\"" << d.sha.toStdString() << "\", fileRow=" << d.fileRow << "}";
}

// The record of the session of that file name, whichever device it is under.
inline std::optional<DownloadRecord> recordOf(const DownloadIndex& index, const QString& fileName) {
    // Takes the first match in device order and returns a copy, which stays valid if the index
    // changes later. When two devices hold the same file name, the later one is not seen.
    for (const DeviceRecord& d : index.devices)
        for (const DownloadRecord& r : d.sessions)
            if (r.session.fileName == fileName) return r;
    return std::nullopt;
}

// Gives one text per row, the file name and the status joined by an equals sign, in the store's
// own order. One list comparison thus checks the rows, their order and their status together.
inline QStringList rowStatuses(const DownloadsStore& store) {
    QStringList out;
    for (const SessionRow& r : store.sessions())
        out << r.session.fileName + u'=' + r.status.rawValue();
    return out;
}

}  // namespace zavora::test
