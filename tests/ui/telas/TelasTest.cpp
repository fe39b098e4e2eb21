// velmora-telas writes one picture per registered state and appearance, each 1200 × 760 (or the
// size asked, or a dialog's own size) and not a single colour, lists exactly the files it writes,
// answers --ajuda and --help with its usage, and never takes an option for its output folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>

#include "TestPart.h"

namespace {
// Runs the picture program as a separate process and judges it by its exit status, its printed
// lines and the files it leaves. Most checks go through this helper, which returns standard output
// as non-empty lines and puts the exit code in status, or -1 after a crash. The tests first
// compare what is listed with what is drawn, then cover filters, parts, usage errors and picture
// size. Callers check status as well as the lines, because a failed run can also return an empty
// list.
QStringList run(const QStringList& args, int* status) {
    QProcess p;
    p.setProgram(QStringLiteral(VELMORA_TELAS_PROGRAM));
    p.setArguments(args);
    // Keeping the channels apart stops error text from being counted as file names.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start();
    // The limit is 25 minutes in milliseconds; without an argument QProcess would wait only 30
    // seconds.
    p.waitForFinished(1500000);  // every state, on a slow machine
    *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // What the program said when it failed, so a failure in CI names its cause.
    if (*status != 0) std::fprintf(stderr, "%s", p.readAllStandardError().constData());
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}
}  // namespace

// The test command draws the pictures in several parts side by side (see TestPart.h: one CTest
// test per part); alone, this test draws them all.
TEST(Telas, EveryStateIsWrittenInBothAppearancesAndIsNotBlank) {
    const velmora_test::TestPart part = velmora_test::TestPart::fromEnvironment();
    QStringList partArgs, filters;
    if (part.videoOnly) {
        // The video part is picked by a filter alone and gets no --parte, so it draws the video
        // stages whole.
        filters.append(velmora_test::videoStages);
    } else {
        if (part.parts > 1)
            partArgs << QStringLiteral("--parte")
                     << QStringLiteral("%1/%2").arg(part.part).arg(part.parts);
        // The remaining parts leave the video stages out, or they would be drawn twice.
        if (part.videoApart) partArgs << QStringLiteral("--sem") << velmora_test::videoStages;
    }
    int status = 0;
    const QStringList names =
        run(QStringList({QStringLiteral("--list")}) + partArgs + filters, &status);
    ASSERT_EQ(status, 0);
    // An empty list would let the loops below pass without checking a single picture.
    ASSERT_FALSE(names.isEmpty());
    // These two names are sure to be listed only when everything is drawn; a part may not hold
    // them.
    if (partArgs.isEmpty() && filters.isEmpty()) {
        EXPECT_TRUE(names.contains(QStringLiteral("kit.controles.claro.png")));
        EXPECT_TRUE(names.contains(QStringLiteral("kit.controles.escuro.png")));
    }
    for (const QString& name : names) {
        if (part.videoOnly)
            EXPECT_TRUE(name.startsWith(velmora_test::videoStages)) << name.toStdString();
        if (part.videoApart && !part.videoOnly)
            EXPECT_FALSE(name.startsWith(velmora_test::videoStages)) << name.toStdString();
    }

    QTemporaryDir out;
    // The same part arguments and filters as in the listing are used, so both runs cover the same
    // states. The folder goes before the filters.
    const QStringList written = run(partArgs + QStringList({out.path()}) + filters, &status);
    EXPECT_EQ(status, 0);
    // The count is compared as well, because the sets below would hide a name printed twice.
    EXPECT_EQ(written.size(), names.size());
    const QStringList files = QDir(out.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    EXPECT_EQ(QSet<QString>(files.begin(), files.end()), QSet<QString>(names.begin(), names.end()));
    // The stages pictured at their own size, from the index beside the pictures.
    QFile readme(QDir(out.path()).filePath(QStringLiteral("LEIA-ME.txt")));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    QSet<QString> ownSize;
    for (const QString& line : QString::fromUtf8(readme.readAll()).split(u'\n'))
        if (line.contains(QStringLiteral("[tamanho próprio]")))
            ownSize.insert(line.section(u' ', 0, 0));
    for (const QString& name : names) {
        const QImage image(QDir(out.path()).filePath(name));
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        // Sections 0 to 1 drop the appearance and the extension: "kit.controles.claro.png" becomes
        // "kit.controles", the form the index is searched for.
        if (ownSize.contains(name.section(u'.', 0, 1))) {
            // A picture at its own size has only its width checked, which must stay under the
            // usual 1200.
            EXPECT_LT(image.width(), 1200) << name.toStdString();
        } else {
            EXPECT_EQ(image.size(), QSize(1200, 760)) << name.toStdString();
        }
        const QRgb first = image.pixel(0, 0);
        bool varied = false;
        // Every third pixel each way is compared with the corner, at most 400 × 254 samples at
        // 1200 × 760, and the scan stops at the first difference.
        for (int y = 0; y < image.height() && !varied; y += 3) {
            for (int x = 0; x < image.width() && !varied; x += 3)
                varied = image.pixel(x, y) != first;
        }
        EXPECT_TRUE(varied) << name.toStdString() << " is a single colour";
    }
}

TEST(Telas, AFilterKeepsOnlyMatchingStatesAndAMissingFolderArgumentIsAnError) {
    int status = 0;
    const QStringList names = run({QStringLiteral("--list"), QStringLiteral("kit.marca")}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(names, QStringList({QStringLiteral("kit.marca.claro.png"),
                                  QStringLiteral("kit.marca.escuro.png")}));
    // With no arguments there is no output folder, which is a usage error with exit code 2.
    run({}, &status);
    EXPECT_EQ(status, 2);
}

TEST(Telas, PartsShareEveryStateBetweenThemWithoutOverlap) {
    int status = 0;
    const QStringList all = run({QStringLiteral("--list")}, &status);
    ASSERT_EQ(status, 0);
    for (const int parts : {1, 3, 4}) {
        QStringList together;
        for (int i = 1; i <= parts; ++i) {
            const QStringList some = run({QStringLiteral("--list"), QStringLiteral("--parte"),
                                          QStringLiteral("%1/%2").arg(i).arg(parts)},
                                         &status);
            ASSERT_EQ(status, 0);
            // Each part must hold something, even when the states are split four ways.
            EXPECT_FALSE(some.isEmpty()) << i << "/" << parts;
            together += some;
        }
        together.sort();
        QStringList expected = all;
        expected.sort();
        // Sorted lists are compared, not sets, so a state given to two parts fails just as a lost
        // one does.
        EXPECT_EQ(together, expected) << parts << " parts";
    }
    // In turn: a part below 1, a part above the total, a total of zero, text in place of numbers,
    // and no total at all.
    for (const char* bad : {"0/4", "5/4", "1/0", "a/b", "1"}) {
        run({QStringLiteral("--list"), QStringLiteral("--parte"), QString::fromLatin1(bad)},
            &status);
        EXPECT_EQ(status, 2) << bad;
    }
}

TEST(Telas, HelpPrintsTheUsageAndAnOptionIsNeverTakenForTheOutputFolder) {
    QTemporaryDir work;
    for (const char* help : {"--ajuda", "--help"}) {
        QProcess p;
        // The program starts inside the empty temporary folder, so a relative folder made by
        // mistake would show up in the last check.
        p.setWorkingDirectory(work.path());
        p.start(QStringLiteral(VELMORA_TELAS_PROGRAM), {QString::fromLatin1(help)});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << help;
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(QStringLiteral("uso: velmora-telas"))) << help;
        EXPECT_TRUE(out.contains(QStringLiteral("--tamanho"))) << help;
    }
    int status = 0;
    // "--tamanho" is a real option, but here it lacks its value and must fail like the unknown
    // ones.
    for (const char* option : {"--saida", "-x", "--tamanho"}) {
        QProcess p;
        p.setWorkingDirectory(work.path());
        p.start(QStringLiteral(VELMORA_TELAS_PROGRAM), {QString::fromLatin1(option)});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 2) << option;
        EXPECT_FALSE(QString::fromUtf8(p.readAllStandardError()).isEmpty()) << option;
    }
    // A folder is given this time, so the refusal comes from the 10x10 size, and the folder must
    // not be created either.
    run({QStringLiteral("--tamanho"), QStringLiteral("10x10"), work.filePath(QStringLiteral("x"))},
        &status);
    EXPECT_EQ(status, 2);
    // Nothing was written: no folder named after an option, no pictures.
    EXPECT_TRUE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST(Telas, TheSizeOptionPicturesTheScreensAtThatSize) {
    QTemporaryDir out;
    int status = 0;
    const QStringList written = run({QStringLiteral("--tamanho"), QStringLiteral("1000x640"),
                                     out.path(), QStringLiteral("kit.marca")},
                                    &status);
    ASSERT_EQ(status, 0);
    // One state matches the filter, giving one picture per appearance.
    ASSERT_EQ(written.size(), 2);
    // The lines printed while drawing are opened directly as paths, whereas --list prints bare
    // file names.
    for (const QString& path : written) EXPECT_EQ(QImage(path).size(), QSize(1000, 640));
}
