// The desktop's file services: the freedesktop trash under a temporary data folder (a refusal
// leaves the file where it was, never deletes it), and showing files through a file manager on a
// private bus, or opening their folder when none answers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include "PrivateBus.h"
#include "ScopedEnv.h"
#include "TestSupport.h"
#include "platform/RecordingDesktopFiles.h"
#include "platform/SystemDesktopFiles.h"

using namespace platform_test;
using zavora::RecordingDesktopFiles;
using zavora::SystemDesktopFiles;
using zavora::TrashOutcome;

namespace {

// The name serves both as the service the mock has to own and as the service asked for its
// recorded calls.
const QString fileManager = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

// The parent folders are made first because QFile::open does not create them. The helper returns
// void since a fatal assertion needs that; a failed open ends this helper but not the test that
// called it. The bytes reach the disk when the QFile is destroyed at the end.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing or unreadable file gives the same empty result as an empty one. The tests therefore
// write non-empty contents, so that a lost file fails the comparison.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A home and data folder of the test's own, so the trash is a temporary one.
class TemporaryHome {
public:
    // The folders and both variables have to be in place before a test trashes anything.
    // XDG_DATA_HOME is set as well as HOME because a value inherited from the developer's session
    // takes precedence over the default under HOME and would lead to the real trash.
    TemporaryHome() {
        QDir().mkpath(m_dir.filePath(QStringLiteral("home/.local/share")));
        m_env.set("HOME", m_dir.filePath(QStringLiteral("home")).toStdString());
        m_env.set("XDG_DATA_HOME",
                  m_dir.filePath(QStringLiteral("home/.local/share")).toStdString());
    }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

private:
    // Declared before m_env, so the folder exists before the variables point into it and is
    // removed after m_env is gone.
    QTemporaryDir m_dir;
    velmora_test::ScopedEnv m_env;
};

// Runs the asynchronous request to its end and returns its answer. A timeout is recorded as a
// failure and then reads as false, as does an error. The outcome is declared before the task that
// writes to it, so it outlives the task.
bool show(zavora::DesktopFiles& files, const QStringList& paths) {
    Outcome<bool> out;
    auto task = capture(files.showInFileManager(paths), &out);
    EXPECT_TRUE(eventually([&] { return out.done; }, 10000));
    return out.value.value_or(false);
}

}  // namespace

TEST(SystemDesktopFiles, AFileMovedToTheTrashCanBeTakenBackOut) {
    TemporaryHome home;
    const QString session = home.path(QStringLiteral("home/Velmora/MyChron - 1/2026-01-05/a.xrz"));
    write(session, "sessao");
    // No connection was registered under this name, so Qt hands back one that is not connected.
    // Moving to the trash has to work without a bus.
    SystemDesktopFiles files(QDBusConnection(QStringLiteral("none")));
    const TrashOutcome out = files.moveToTrash(session);
    ASSERT_TRUE(out.moved) << qPrintable(out.error);
    EXPECT_FALSE(QFileInfo::exists(session));
    EXPECT_TRUE(
        out.pathInTrash.startsWith(home.path(QStringLiteral("home/.local/share/Trash/files"))))
        << qPrintable(out.pathInTrash);
    EXPECT_EQ(read(out.pathInTrash), QByteArray("sessao"));
    // The freedesktop trash keeps two parts for a file: the contents under files and a record of
    // the same name plus ".trashinfo" under info.
    EXPECT_TRUE(QFileInfo::exists(
        home.path(QStringLiteral("home/.local/share/Trash/info/a.xrz.trashinfo"))));
}

// The trash's record keeps the original place escaped as in an address, so a file manager (and a
// restore) puts the file back where it was: accents, spaces and "%" included.
TEST(SystemDesktopFiles, TheTrashRecordKeepsTheOriginalPlaceEscaped) {
    // The escaping works on UTF-8 bytes: "Á" is the two bytes C3 81 and becomes %C3%81. Slashes
    // stay as separators, and a literal "%" has to become %25, or "100% seco" could not be decoded
    // back to the same name.
    TemporaryHome home;
    const struct {
        QString relative;
        QByteArray escaped;  // the record's Path= past the home folder
    } cases[] = {
        {QStringLiteral("Área de Trabalho/joão/a_0001.xrz"),
         "%C3%81rea%20de%20Trabalho/jo%C3%A3o/a_0001.xrz"},
        {QStringLiteral("Documentos/maria çã/100% seco.xrz"),
         "Documentos/maria%20%C3%A7%C3%A3/100%25%20seco.xrz"},
        {QStringLiteral("Velmora/MyChron - 1/2026-01-05/b#1+c.xrz"),
         "Velmora/MyChron%20-%201/2026-01-05/b%231%2Bc.xrz"},
        {QStringLiteral("Velmora/plain-name_1.xrz"), "Velmora/plain-name_1.xrz"},
    };
    SystemDesktopFiles files(QDBusConnection(QStringLiteral("none")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative.toStdString());
        const QString session = home.path(QStringLiteral("home/") + c.relative);
        write(session, "sessao");
        const TrashOutcome out = files.moveToTrash(session);
        ASSERT_TRUE(out.moved) << qPrintable(out.error);
        const QFileInfo trashed(out.pathInTrash);
        // The record is looked up by the name the file has in the trash, not by its original name,
        // since the two can differ when a name is already taken there.
        const QByteArray info = read(trashed.dir().filePath(
            QStringLiteral("../info/") + trashed.fileName() + QStringLiteral(".trashinfo")));
        ASSERT_TRUE(info.startsWith("[Trash Info]\n")) << info.toStdString();
        QByteArray path;
        // "Path=" is five characters long, so mid(5) leaves just the escaped place.
        for (const QByteArray& line : info.split('\n'))
            if (line.startsWith("Path=")) path = line.mid(5);
        // The temporary home differs from run to run, so its part is escaped here, with "/" left
        // alone, and the fixed expectation from the table is joined to it.
        const QByteArray homeEscaped =
            QUrl::toPercentEncoding(QFileInfo(home.path(QStringLiteral("home"))).absoluteFilePath(),
                                    QByteArrayLiteral("/"));
        EXPECT_EQ(path.toStdString(), (homeEscaped + '/' + c.escaped).toStdString());
        // Decoding the record must give the original path exactly, which is what a restore relies
        // on.
        EXPECT_EQ(QUrl::fromPercentEncoding(path), session);
        EXPECT_TRUE(info.contains("\nDeletionDate=")) << info.toStdString();
        EXPECT_EQ(read(out.pathInTrash), QByteArray("sessao"));
    }
}

TEST(SystemDesktopFiles, ARefusalIsReportedAndTheFileStaysWhereItWas) {
    TemporaryHome home;
    // The trash folder cannot be made: a plain file sits where it would go.
    write(home.path(QStringLiteral("home/.local/share/Trash")), "not a folder");
    const QString session = home.path(QStringLiteral("home/Velmora/b.xrz"));
    write(session, "sessao");
    SystemDesktopFiles files(QDBusConnection(QStringLiteral("none")));
    const TrashOutcome out = files.moveToTrash(session);
    EXPECT_FALSE(out.moved);
    EXPECT_TRUE(out.error.contains(QStringLiteral("b.xrz"))) << qPrintable(out.error);
    EXPECT_EQ(read(session), QByteArray("sessao")) << "a refused trash deleted the file";
    // A relative trash path would resolve against the working directory, and the file would seem
    // to vanish from its folder without reaching a trash.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("files/b.xrz"))))
        << "the file went into the working directory";

    // The trash is still blocked at this point, yet a file that does not exist gets its own
    // message rather than the one about the trash.
    const TrashOutcome missing = files.moveToTrash(home.path(QStringLiteral("home/nada.xrz")));
    EXPECT_FALSE(missing.moved);
    EXPECT_TRUE(missing.error.startsWith(QStringLiteral("Arquivo não encontrado")));
}

// The mock has to own its name on the bus before the request is made; otherwise the request would
// take the folder-opening route of the next test. The opener passed in only records, so an empty
// list at the end proves that route was not used.
TEST(SystemDesktopFiles, FilesAreShownByTheFileManagerWhenOneAnswers) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isUp()) << qPrintable(bus.error());
    ASSERT_TRUE(bus.startMock({QStringLiteral("--session"), QStringLiteral("-t"),
                               templatePath(QStringLiteral("fake_filemanager.py"))},
                              fileManager))
        << qPrintable(bus.error());
    QStringList opened;
    SystemDesktopFiles files(bus.connection(), [&](const QUrl& url) {
        opened << url.toString();
        return true;
    });
    // Nothing is created at these paths. The "#" matters because, left unescaped in an address, it
    // would start a fragment and cut the file name short.
    const QStringList paths{QStringLiteral("/srv/Velmora/MyChron - 1/a.xrz"),
                            QStringLiteral("/srv/Velmora/b#1.xrz")};
    EXPECT_TRUE(show(files, paths));
    const QJsonArray calls =
        bus.calls(fileManager, fileManagerPath, fileManagerPath, QStringLiteral("ShowItems"));
    // Both files travel in one ShowItems call, as the list in its first argument.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].toArray()[0].toArray(),
              (QJsonArray{QStringLiteral("file:///srv/Velmora/MyChron%20-%201/a.xrz"),
                          QStringLiteral("file:///srv/Velmora/b%231.xrz")}));
    EXPECT_TRUE(opened.isEmpty());
}

// The bus is up but nobody owns the file manager's name. The opener then receives the folder "dia"
// and not a.xrz, because opening the file itself would start whatever program handles it.
TEST(SystemDesktopFiles, WithoutAFileManagerTheFolderIsOpenedButNeverAFile) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isUp()) << qPrintable(bus.error());
    QTemporaryDir dir;
    const QString session = dir.filePath(QStringLiteral("dia/a.xrz"));
    write(session, "x");
    QList<QUrl> opened;
    SystemDesktopFiles files(bus.connection(), [&](const QUrl& url) {
        opened << url;
        return true;
    });
    EXPECT_TRUE(show(files, {session}));
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(dir.filePath(QStringLiteral("dia")))});

    // The list is emptied so that the two refusals below can be seen to open nothing: a folder
    // that does not exist, and an empty selection, which has no folder at all.
    opened.clear();
    EXPECT_FALSE(show(files, {dir.filePath(QStringLiteral("sumiu/a.xrz"))}));
    EXPECT_FALSE(show(files, {}));
    EXPECT_TRUE(opened.isEmpty());
}

// The recorder really moves files on disk, so code under test sees the same effects as with a real
// trash. A scripted refusal is tied to one path and leaves that file untouched.
TEST(RecordingDesktopFiles, RecordsMovesIntoItsTrashAndRefusesAsScripted) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("lib/a.xrz"));
    const QString b = dir.filePath(QStringLiteral("lib/b.xrz"));
    write(a, "a");
    write(b, "b");
    RecordingDesktopFiles files(dir.filePath(QStringLiteral("lixeira")));
    files.refuseTrash(b, QStringLiteral("recusado"));

    const TrashOutcome moved = files.moveToTrash(a);
    EXPECT_TRUE(moved.moved);
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(read(moved.pathInTrash), QByteArray("a"));
    const TrashOutcome refused = files.moveToTrash(b);
    EXPECT_FALSE(refused.moved);
    EXPECT_EQ(refused.error, QStringLiteral("recusado"));
    EXPECT_EQ(read(b), QByteArray("b"));
    // Refused requests are logged too, in the order they were made.
    EXPECT_EQ(files.trashRequests(), (QStringList{a, b}));

    // The file has already been moved away, and the recorder still notes the request and answers
    // true. Each call adds one list of its own.
    EXPECT_TRUE(show(files, {a}));
    EXPECT_EQ(files.shown(), QList<QStringList>{QStringList{a}});
}
