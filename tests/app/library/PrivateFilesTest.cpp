// The session library on disk: private to its owner whatever the process's mask (folders 0700,
// files 0600), stored files replaced by a rename over the old one (never removed first), and an
// inflated copy that never takes the name of a session file. To see that nothing is removed
// before it is replaced, this program puts its own unlink in front of the C library's (the
// program's definition wins) and notes every path removed.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <mutex>

#include "Fixtures.h"
#include "library/DownloadIndex.h"
#include "library/SessionStorage.h"

namespace {

std::mutex& removedLock() {
    static std::mutex m;
    return m;
}
QStringList& removed() {
    static QStringList r;
    return r;
}

}  // namespace

extern "C" int unlink(const char* path) noexcept {
    {
        std::lock_guard<std::mutex> g(removedLock());
        removed() << QDir::cleanPath(QFileInfo(QString::fromLocal8Bit(path)).absoluteFilePath());
    }
    static auto real = reinterpret_cast<int (*)(const char*)>(::dlsym(RTLD_NEXT, "unlink"));
    return real(path);
}

using namespace zavora;
using namespace zavora::test;

namespace {

unsigned modeOf(const QString& p) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0) << p.toStdString();
    return st.st_mode & 07777;
}

// Restores the mask and the inflater a test changed.
struct Scope {
    mode_t mask = ::umask(022);
    ~Scope() {
        ::umask(mask);
        SessionStorage::setInflater({});
    }
};

void zInflater() {
    SessionStorage::setInflater([](const QByteArray& b) -> std::optional<QByteArray> {
        if (!b.startsWith("z")) return std::nullopt;
        return b.mid(1);
    });
}

}  // namespace

TEST(PrivateLibrary, FoldersAreTheOwnersOnlyAndFilesTooWhateverTheMask) {
    Scope scope;
    zInflater();
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/Zavora");
    SessionStorage s(root);
    const StoredSession out = s.store(temp(dir, "zdados"), device(1),
                                      session(QStringLiteral("a.xrz"), "05/03/2024"), false, {});
    ASSERT_TRUE(out.xrk.has_value());
    const QString day = QFileInfo(out.xrz).absolutePath();
    for (const QString& folder : {root, QFileInfo(day).absolutePath(), day}) {
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    }
    EXPECT_EQ(modeOf(out.xrz), 0600u);
    EXPECT_EQ(modeOf(*out.xrk), 0600u);

    DownloadIndex idx;
    idx.touch(device(1), at(2024, 3, 5));
    const QString other = dir.path() + QStringLiteral("/Outra");
    idx.save(other + QStringLiteral("/index.json"));
    EXPECT_EQ(modeOf(other), 0700u);
    EXPECT_EQ(modeOf(other + QStringLiteral("/index.json")), 0600u);
}

TEST(PrivateLibrary, AStoredFileIsReplacedByARenameOverItNeverRemovedFirst) {
    QTemporaryDir dir;
    SessionStorage s(dir.path());
    const DashSession ses = session(QStringLiteral("a.xrz"), "01/01/2024");
    const StoredSession first = s.store(temp(dir, "velho"), device(1), ses, false, {});
    {
        std::lock_guard<std::mutex> g(removedLock());
        removed().clear();
    }
    const StoredSession again = s.store(temp(dir, "novo"), device(1), ses, false, {});
    EXPECT_EQ(again.xrz, first.xrz);
    EXPECT_EQ(read(again.xrz), QByteArray("novo"));
    std::lock_guard<std::mutex> g(removedLock());
    EXPECT_FALSE(removed().contains(QDir::cleanPath(first.xrz)))
        << removed().join(u' ').toStdString();
}

TEST(PrivateLibrary, TheInflatedCopyNeverTakesTheNameOfASessionFile) {
    Scope scope;
    zInflater();
    QTemporaryDir dir;
    SessionStorage s(dir.path());
    // A device file named "*.xrk" that inflates: its copy may not overwrite it.
    const StoredSession own = s.store(temp(dir, "zconteudo"), device(1),
                                      session(QStringLiteral("s.xrk"), "01/01/2024"), false, {});
    EXPECT_EQ(read(own.xrz), QByteArray("zconteudo"));
    ASSERT_TRUE(own.xrk.has_value());
    EXPECT_NE(*own.xrk, own.xrz);
    EXPECT_EQ(read(*own.xrk), QByteArray("conteudo"));

    // Another session's file (listed by the index) keeps its name against a later copy, and the
    // copy of a first session keeps its own against a later session file of that name.
    DownloadIndex idx;
    const DashSession b = session(QStringLiteral("b.xrk"), "02/01/2024", "10:00:00", 1);
    const StoredSession sb = s.store(temp(dir, "zde b"), device(1), b, false, {}, &idx);
    idx.markDownloaded(b, device(1), sb, {}, false, {}, at(2024, 1, 2));
    const DashSession c = session(QStringLiteral("b.xrz"), "02/01/2024", "11:00:00", 2);
    const StoredSession sc = s.store(temp(dir, "zde c"), device(1), c, false, {}, &idx);
    idx.markDownloaded(c, device(1), sc, {}, false, {}, at(2024, 1, 2));
    EXPECT_EQ(read(sb.xrz), QByteArray("zde b"));
    ASSERT_TRUE(sc.xrk.has_value());
    EXPECT_NE(*sc.xrk, sb.xrz);
    EXPECT_EQ(read(*sc.xrk), QByteArray("de c"));

    const DashSession d = session(QStringLiteral("d.xrz"), "03/01/2024", "10:00:00", 3);
    const StoredSession sd = s.store(temp(dir, "zde d"), device(1), d, false, {}, &idx);
    idx.markDownloaded(d, device(1), sd, {}, false, {}, at(2024, 1, 3));
    const DashSession e = session(QStringLiteral("d.xrk"), "03/01/2024", "11:00:00", 4);
    const StoredSession se = s.store(temp(dir, "e cru"), device(1), e, false, {}, &idx);
    ASSERT_TRUE(sd.xrk.has_value());
    EXPECT_NE(se.xrz, *sd.xrk);
    EXPECT_EQ(read(*sd.xrk), QByteArray("de d"));
    EXPECT_EQ(read(se.xrz), QByteArray("e cru"));
}
