// velmora-telas writes one picture per registered state and appearance, each 1200 × 760 and not
// a single colour, and lists exactly the files it writes.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

namespace {
QStringList run(const QStringList& args, int* status) {
    QProcess p;
    p.setProgram(QStringLiteral(VELMORA_TELAS_PROGRAM));
    p.setArguments(args);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start();
    p.waitForFinished(240000);
    *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}
}  // namespace

TEST(Telas, EveryStateIsWrittenInBothAppearancesAndIsNotBlank) {
    int status = 0;
    const QStringList names = run({QStringLiteral("--list")}, &status);
    ASSERT_EQ(status, 0);
    ASSERT_FALSE(names.isEmpty());
    EXPECT_TRUE(names.contains(QStringLiteral("kit.controles.claro.png")));
    EXPECT_TRUE(names.contains(QStringLiteral("kit.controles.escuro.png")));

    QTemporaryDir out;
    const QStringList written = run({out.path()}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(written.size(), names.size());
    const QStringList files = QDir(out.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    EXPECT_EQ(QSet<QString>(files.begin(), files.end()), QSet<QString>(names.begin(), names.end()));
    for (const QString& name : names) {
        const QImage image(QDir(out.path()).filePath(name));
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_EQ(image.size(), QSize(1200, 760)) << name.toStdString();
        const QRgb first = image.pixel(0, 0);
        bool varied = false;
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
    run({}, &status);
    EXPECT_EQ(status, 2);
}
