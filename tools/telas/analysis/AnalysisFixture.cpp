// The pictures' analysis fixture (see AnalysisFixture.h).
#include "AnalysisFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QVBoxLayout>
#include <map>
#include <stdexcept>

#include "LibraryFixture.h"
#include "analysis/model/AnalysisState.h"
#include "database/LocalDatabase.h"
#include "downloads/DownloadsStore.h"
#include "fixture.h"
#include "support/Clock.h"

namespace zavora::telas {

namespace {

struct Spec {
    const char* file;
    const char* driver;
    const char* date;  // as the session file keeps it: month, day, year
    const char* time;
    double base;         // seconds of a timed lap, before the lap's own spread
    std::uint64_t seed;  // the laps' spread and the GPS noise
};

// Newest first once listed: two sessions of one morning and an older one, each with its own pace
// and its own lap-to-lap variation.
const Spec specs[] = {
    {"sessao_30min_b.xrz", "Ana Souza", "03/07/2024", "11:20:00", 59.4, 3},
    {"sessao_30min_a.xrz", "João Silva", "03/07/2024", "09:45:00", 60.0, 1},
    {"sessao_30min_c.xrz", "João Silva", "02/29/2024", "15:10:00", 60.6, 5},
};

// Thirty laps on the kart track (out lap from the pits, 28 timed laps, in lap), the channels
// following the drive: what a user's own session looks like in the analysis.
fixture::Scenario scenario(const Spec& spec) {
    fixture::Scenario s = fixture::track_scenario(30, spec.base, spec.seed);
    s.driver = spec.driver;
    s.track = "Granja Viana";
    s.date = spec.date;
    s.time = spec.time;
    return s;
}

void spin() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Analysed sessions by file name and origin: the same file reads the same in every picture.
std::map<QString, AnalysisData>& readCache() {
    static std::map<QString, AnalysisData> cache;
    return cache;
}

AnalysisData readOnce(const DatabaseEntry& entry, const std::optional<GPSSample>& origin,
                      const QString& key, const QList<MathChannel>& math) {
    auto& cache = readCache();
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    AnalysisRead read = AnalysisState::readNow(entry, origin, math);
    if (!read.data) throw std::runtime_error("fixture: " + read.error.toStdString());
    return cache.emplace(key, std::move(*read.data)).first->second;
}

class Host : public QWidget {
public:
    Host(std::unique_ptr<AnalysisFixture> fixture, QWidget* content)
        : m_fixture(std::move(fixture)), m_content(content) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        content->setParent(this);
        column->addWidget(content);
    }
    ~Host() override {
        delete m_content;
        m_fixture.reset();
    }

private:
    std::unique_ptr<AnalysisFixture> m_fixture;
    QWidget* m_content;
};

}  // namespace

AnalysisFixture::AnalysisFixture(Context& ctx) {
    m_root = ctx.home.filePath(QStringLiteral("Documents/Zavora"));
    const QString incoming = ctx.home.filePath(QStringLiteral("mkfixture"));
    QDir().mkpath(m_root);
    QDir().mkpath(incoming);
    QStringList paths;
    for (const Spec& spec : specs) {
        const fixture::Bytes xrz = fixture::make_xrz(fixture::make_xrk(scenario(spec)));
        const QString path = incoming + u'/' + QString::fromUtf8(spec.file);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(xrz.data()),
                                                     qint64(xrz.size())) != qint64(xrz.size()))
            throw std::runtime_error("fixture: cannot write " + path.toStdString());
        paths << path;
    }
    m_store = dbfixture::openStore(m_root);
    auto task = m_store->importFiles(paths);
    QElapsedTimer waited;
    waited.start();
    while (!task.isReady()) {
        spin();
        if (waited.elapsed() > 60000) throw std::runtime_error("fixture: the import did not end");
        QThread::msleep(1);
    }
    m_state = std::make_unique<AnalysisState>(ctx.settings, Clock::system());
    m_state->setDatabase(&m_store->database());
}

AnalysisFixture::~AnalysisFixture() {
    m_state.reset();
    m_store.reset();
    LocalDatabase::close(m_root);
}

QList<DatabaseEntry> AnalysisFixture::entries() const { return m_store->databaseEntries(); }

void AnalysisFixture::open(int count) {
    const QList<DatabaseEntry> list = entries();
    if (count <= 0 || list.isEmpty()) return;
    const QList<MathChannel> math = m_store->database().mathChannels();
    const DatabaseEntry& first = list.at(0);
    const AnalysisData primary = readOnce(first, std::nullopt, first.session.fileName, math);
    m_state->show(primary, first);
    if (count >= 2 && list.size() >= 2) {
        const DatabaseEntry& second = list.at(1);
        const AnalysisData other =
            readOnce(second, primary.origin,
                     second.session.fileName + QStringLiteral("@") + first.session.fileName, math);
        m_state->compare(other, second);
    }
    spin();
}

std::unique_ptr<QWidget> hostFixture(std::unique_ptr<AnalysisFixture> fixture, QWidget* content) {
    return std::make_unique<Host>(std::move(fixture), content);
}

}  // namespace zavora::telas
