// The main road with the real AiM client: a simulated dash served on loopback sockets, listed and
// downloaded through the store, the sessions stored in their day folders with their inflated
// copies, recorded in the record database, and the rows shown as downloaded. Real time (loopback
// is quick); nothing leaves 127.0.0.1.
#include <QElapsedTimer>
#include <QFileInfo>

#include "Harness.h"
#include "dash/AiMDashClient.h"
#include "dash/MockDashData.h"
#include "dash/MockDashEngine.h"
#include "dash/MockDashServer.h"
#include "library/LibraryRows.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// Runs a task to its end on the real event loop, since sockets need real time that a test clock
// cannot provide. The result or exception is caught in locals and handed on after the loop. An
// optional cannot hold void, so a void task stores an empty placeholder type instead.
template <typename T>
T driveReal(QCoro::Task<T>& task, int seconds = 60) {
    using Kept = std::conditional_t<std::is_void_v<T>, velmora_test::detail::Nothing, T>;
    std::optional<Kept> value;
    std::exception_ptr failure;
    // The wrapper writes into value and failure, so both are declared before it and outlive it.
    QCoro::Task<> keeping = velmora_test::detail::keep<T, Kept>(task, value, failure);
    QElapsedTimer real;
    real.start();
    // The limit is in milliseconds, so the default of 60 seconds becomes 60,000.
    while (!keeping.isReady() && real.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(keeping.isReady()) << "did not end in real time";
    // A fatal gtest assertion cannot be used in a function that returns a value, so a timeout is
    // noted above and then leaves by exception.
    if (!keeping.isReady()) throw std::runtime_error("did not end");
    // This must come before value is read, because a failed task leaves it empty.
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}

// Accepts a temporary task by moving it into a local, which stays alive for the whole loop while
// the other overload works on it by reference.
template <typename T>
T driveReal(QCoro::Task<T>&& task, int seconds = 60) {
    QCoro::Task<T> t = std::move(task);
    return driveReal(t, seconds);
}

}  // namespace

TEST(MainRoad, TheRealClientOnLoopbackStoresEverySessionInItsDayFolder) {
    auto engine =
        std::make_shared<MockDashEngine>(MockDashData::sessions(), MockDashData::discoveryReply());
    MockDashServer server(engine);
    driveReal(server.start(5));
    auto client = std::make_shared<AiMDashClient>(server.clientConfig(10));

    QTemporaryDir dir;
    const QString root = dir.path() + "/Zavora";
    DownloadsStore::Options options;
    // The dash answers over real sockets, so the store's deadlines have to run on the system clock
    // too.
    options.clock = &Clock::system();
    options.desktopFiles = std::make_shared<RecordingDesktopFiles>();
    {
        DownloadsStore store(SessionStorage(root), {client}, options, nullptr);
        driveReal(store.refresh());
        // On failure the store's own error text is printed, since a missing card alone would not
        // say why.
        ASSERT_EQ(store.devices().size(), 1) << store.listingError().value_or("").toStdString();
        const DeviceInfo info = store.devices().first().info;
        ASSERT_EQ(store.sessions().size(), MockDashData::sessions().size());

        const DownloadRunSummary s = driveReal(store.downloadNew());
        EXPECT_EQ(s.downloaded.size(), MockDashData::sessions().size());
        EXPECT_TRUE(s.failed.isEmpty());
        for (const SessionRow& r : store.sessions()) EXPECT_EQ(r.status, SessionStatus::downloaded);

        const QString deviceDir = root + "/MyChron - " + info.displayName();
        for (const MockSessionSpec& spec : MockDashData::sessions()) {
            const QString day = deviceDir + u'/' + spec.session.dayFolder() + u'/';
            // The compressed file must match the served bytes exactly, inside the day folder under
            // the device's folder.
            EXPECT_EQ(readFile(day + spec.session.fileName), spec.xrz)
                << spec.session.fileName.toStdString();
            // completeBaseName drops only the last suffix, so a name such as a.b.xrz gives
            // a.b.xrk, next to the compressed file.
            const QString xrk = day + QFileInfo(spec.session.fileName).completeBaseName() + ".xrk";
            EXPECT_EQ(readFile(xrk), spec.xrk);
        }
        // The index is rebuilt from the database rows instead of being taken from the store's
        // memory, which proves that the downloads were really recorded.
        const DownloadIndex stored = LibraryRows::loadIndex(*store.bank(), store.storage());
        EXPECT_EQ(stored.devices.value(info.id()).sessions.size(), MockDashData::sessions().size());

        // Fetching one again writes no new file and no new row.
        const QStringList before = filesBelow(deviceDir);
        const QString id = store.sessions().first().id();
        const DownloadRunSummary again = driveReal(store.redownload({id}));
        // The repeat still counts as downloaded, although the set of files and the number of rows
        // stay the same.
        EXPECT_EQ(again.downloaded.size(), 1);
        EXPECT_EQ(filesBelow(deviceDir), before);
        EXPECT_EQ(store.sessions().size(), MockDashData::sessions().size());
    }
    // The inner block has already destroyed the store, and the temporary folder is removed only
    // after this, so the database is closed between its last use and the deletion of its file.
    LocalDatabase::close(root);
}
