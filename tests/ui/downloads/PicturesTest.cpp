// velmora-telas draws the Downloads tab in every staged scenario of the downloads store, in both
// appearances (the renderer's own test checks that every picture is written and not blank).
#include <gtest/gtest.h>

#include <QProcess>
#include <QSet>

#include "downloads/DownloadsScenario.h"

TEST(DownloadsPictures, EveryStagedScenarioIsDrawnInBothAppearances) {
    QProcess p;
    p.start(QStringLiteral(VELMORA_TELAS_PROGRAM),
            {QStringLiteral("--list"), QStringLiteral("downloads.")});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0);
    const QStringList listed =
        QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    const QSet<QString> names(listed.cbegin(), listed.cend());
    for (const zavora::DownloadsScenario s : zavora::DownloadsScenarios::allCases()) {
        const QString raw = zavora::DownloadsScenarios::rawValue(s);
        for (const char* look : {"claro", "escuro"}) {
            const QString file = QStringLiteral("downloads.") + raw + u'.' +
                                 QString::fromLatin1(look) + QStringLiteral(".png");
            EXPECT_TRUE(names.contains(file)) << file.toStdString();
        }
    }
    EXPECT_EQ(zavora::DownloadsScenarios::allCases().size(), 23u);
}
