// mkfixture writes the try-out session on the kart track unless asked for the circle, byte for
// byte what the writers make for the same numbers, to a folder with a Portuguese name; a shape it
// does not know stops it without writing anything.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "fixture.h"

namespace {

QByteArray bytesOf(const fixture::Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

TEST(MkfixtureShape, WritesTheTrackByDefaultAndTheCircleWhenAsked) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Área de Trabalho/sessões"));
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        QStringList options;
        fixture::Scenario scenario;
    } cases[] = {
        {{QStringLiteral("laps=5"), QStringLiteral("lap=61")}, fixture::track_scenario(5, 61)},
        {{QStringLiteral("laps=5"), QStringLiteral("lap=61"), QStringLiteral("shape=track")},
         fixture::track_scenario(5, 61)},
        {{QStringLiteral("laps=5"), QStringLiteral("lap=61"), QStringLiteral("shape=circle")},
         fixture::basic_scenario(5, 61)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(QLatin1Char(' ')).toStdString());
        const QString out = folder + QStringLiteral("/sessão 1.xrz");
        QFile::remove(out);
        QProcess tool;
        tool.start(QStringLiteral(MKFIXTURE), QStringList{QStringLiteral("xrz"), out} + c.options);
        ASSERT_TRUE(tool.waitForFinished(30000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == bytesOf(fixture::make_xrz(fixture::make_xrk(c.scenario))));
    }
}

TEST(MkfixtureShape, AnUnknownShapeIsRefusedAndNothingIsWritten) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("oval.xrk"));
    QProcess tool;
    tool.start(QStringLiteral(MKFIXTURE),
               {QStringLiteral("xrk"), out, QStringLiteral("shape=oval")});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(tool.readAllStandardError()).contains(QStringLiteral("forma")));
    EXPECT_FALSE(QFile::exists(out));
}

}  // namespace
