// The library's file checks by folder listing: the same answer as resolving each stored path and
// asking whether it is a file, over a library tree with every kind of entry a listing has to tell
// apart (files, folders, missing folders, symlinks in and out of the root, paths through a file),
// and far fewer file system calls than files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "library/StoredFileCheck.h"

using namespace zavora;

namespace {

void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

bool slowAnswer(const SessionStorage& s, const QString& stored) {
    const auto path = s.resolve(stored);
    return path && QFileInfo(*path).isFile();
}

}  // namespace

TEST(StoredFileCheck, AnswersAsResolvingEachPathWould) {
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/lib");
    touch(root + QStringLiteral("/Kart 7/2024-03-02/a_0041.xrz"));
    touch(root + QStringLiteral("/Kart 7/2024-03-02/a_0041.xrk"));
    touch(root + QStringLiteral("/Kart 12/2024-02-24/b_0107.xrz"));
    touch(root + QStringLiteral("/solto.xrz"));
    QDir().mkpath(root + QStringLiteral("/Kart 7/2024-03-02/pasta.xrz"));
    touch(dir.path() + QStringLiteral("/fora/segredo.xrz"));
    QFile::link(dir.path() + QStringLiteral("/fora"), root + QStringLiteral("/atalho"));
    QFile::link(dir.path() + QStringLiteral("/fora/segredo.xrz"),
                root + QStringLiteral("/Kart 7/para-fora.xrz"));
    QFile::link(root + QStringLiteral("/solto.xrz"), root + QStringLiteral("/Kart 7/dentro.xrz"));
    QFile::link(root + QStringLiteral("/Kart 12"), root + QStringLiteral("/Kart 12 atalho"));
    QFile::link(root + QStringLiteral("/nada.xrz"), root + QStringLiteral("/quebrado.xrz"));

    const SessionStorage storage(root);
    struct Case {
        QString stored;
        bool file;
    };
    const Case cases[] = {
        {QStringLiteral("Kart 7/2024-03-02/a_0041.xrz"), true},
        {root + QStringLiteral("/Kart 7/2024-03-02/a_0041.xrk"), true},
        {QStringLiteral("Kart 7/2024-03-02/../2024-03-02/a_0041.xrz"), true},
        {QStringLiteral("Kart 12/2024-02-24/b_0107.xrz"), true},
        {QStringLiteral("solto.xrz"), true},
        {QStringLiteral("Kart 7/2024-03-02/a_0042.xrz"), false},         // gone from its folder
        {QStringLiteral("Kart 7/2024-03-09/a_0050.xrz"), false},         // day folder missing
        {QStringLiteral("Kart 9/2024-03-09/c_0001.xrz"), false},         // device folder missing
        {QStringLiteral("Kart 7/2024-03-02/pasta.xrz"), false},          // a folder
        {QStringLiteral("Kart 7/2024-03-02"), false},                    // the day folder itself
        {QStringLiteral("solto.xrz/a.xrz"), false},                      // through a file
        {QStringLiteral("atalho/segredo.xrz"), false},                   // folder symlink out
        {QStringLiteral("Kart 7/para-fora.xrz"), false},                 // file symlink out
        {QStringLiteral("Kart 7/dentro.xrz"), true},                     // file symlink inside
        {QStringLiteral("Kart 12 atalho/2024-02-24/b_0107.xrz"), true},  // folder symlink inside
        {QStringLiteral("quebrado.xrz"), false},                         // dangling symlink
        {QStringLiteral("../fora/segredo.xrz"), false},
        {dir.path() + QStringLiteral("/fora/segredo.xrz"), false},
        {QStringLiteral("/etc/passwd"), false},
        {root, false},
        {QString(), false},
    };
    StoredFileCheck check(storage);
    for (const Case& c : cases) {
        EXPECT_EQ(slowAnswer(storage, c.stored), c.file) << c.stored.toStdString();
        EXPECT_EQ(check.isFile(c.stored), c.file) << c.stored.toStdString();
    }
}

TEST(StoredFileCheck, ListsEachFolderOnceInsteadOfAskingAboutEveryFile) {
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/lib");
    QStringList stored;
    for (int day = 1; day <= 4; ++day) {
        for (int i = 0; i < 25; ++i) {
            const QString path = QStringLiteral("Kart 7/2024-03-0%1/a_%2.xrz").arg(day).arg(i);
            touch(root + u'/' + path);
            stored.append(path);
        }
    }
    // Rows whose folders are gone cost nothing past their missing device folder.
    for (int i = 0; i < 100; ++i) stored.append(QStringLiteral("Kart 9/2023-01-%1/b.xrz").arg(i));

    StoredFileCheck check{SessionStorage(root)};
    int files = 0;
    for (const QString& s : stored) files += check.isFile(s);
    EXPECT_EQ(files, 100);
    // The root, the device folder and the four day folders.
    EXPECT_EQ(check.calls(), 6);
}

TEST(StoredFileCheck, AMissingRootHasNoFiles) {
    QTemporaryDir dir;
    StoredFileCheck check{SessionStorage(dir.path() + QStringLiteral("/nenhuma"))};
    EXPECT_FALSE(check.isFile(QStringLiteral("Kart 7/2024-03-02/a.xrz")));
    EXPECT_FALSE(check.isFile(QStringLiteral("a.xrz")));
    EXPECT_EQ(check.calls(), 1);
}
