// The synthetic writers and mkfixture write an XRK date the way the logger does, month first, so
// that our reader (which reads it month first) files the session under the day it was meant for.
// A day of 12 or less is the case a swapped order gets wrong silently; the writers' default
// (16 December) is the case where a swapped order gives no date at all.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "../qt_print.h"
#include "downloads/DownloadsStore.h"
#include "fixture.h"

using namespace zavora;

namespace {

// The session a file lists as once read: the date text a row shows and the day folder.
struct Listed {
    QString date, dayFolder;
};

Listed listed(const QString& path) {
    DashSession s;
    EXPECT_TRUE(DownloadsStore::fill(s, path)) << path.toStdString();
    return {s.date, s.dayFolder()};
}

QString written(const QTemporaryDir& dir, const fixture::Scenario& s) {
    const fixture::Bytes b = fixture::make_xrk(s);
    const QString path = dir.filePath(QStringLiteral("s.xrk"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(b.data()), qint64(b.size()));
    return path;
}

}  // namespace

TEST(FixtureDate, TheWritersPutTheMonthFirstAsTheLoggerDoes) {
    struct Case {
        fixture::Day day;
        const char* text;
        const char* listedDate;
        const char* folder;
    };
    const Case cases[] = {
        {{2024, 3, 7}, "03/07/2024", "07/03/2024", "2024-03-07"},
        {{2024, 7, 3}, "07/03/2024", "03/07/2024", "2024-07-03"},
        {{2026, 12, 16}, "12/16/2026", "16/12/2026", "2026-12-16"},
        {{2025, 1, 31}, "01/31/2025", "31/01/2025", "2025-01-31"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        EXPECT_EQ(fixture::xrk_date(c.day), c.text);
        fixture::Scenario s = fixture::basic_scenario(3, 5);
        s.date = fixture::xrk_date(c.day);
        const Listed l = listed(written(dir, s));
        EXPECT_EQ(l.date, QString::fromLatin1(c.listedDate)) << c.text;
        EXPECT_EQ(l.dayFolder, QString::fromLatin1(c.folder)) << c.text;
    }
    // The default scenario has a date the reader understands.
    const Listed d = listed(written(dir, fixture::basic_scenario(3, 5)));
    EXPECT_EQ(d.dayFolder, QStringLiteral("2026-12-16"));
}

TEST(FixtureDate, ReadsOnlyCalendarDaysMonthFirst) {
    struct Case {
        const char* text;
        bool ok;
        fixture::Day day;
    };
    const Case cases[] = {
        {"03/07/2024", true, {2024, 3, 7}}, {"3/7/2024", true, {2024, 3, 7}},
        {"12/31/1999", true, {1999, 12, 31}}, {"02/29/2024", true, {2024, 2, 29}},
        {"02/29/2023", false, {}}, {"13/01/2024", false, {}}, {"16/12/2026", false, {}},
        {"04/31/2024", false, {}}, {"00/10/2024", false, {}}, {"03/07/24", false, {}},
        {"03-07-2024", false, {}}, {"03/07/2024/1", false, {}}, {"", false, {}},
        {"a3/07/2024", false, {}}, {"003/07/2024", false, {}},
    };
    for (const Case& c : cases) {
        fixture::Day d{1, 1, 1};
        EXPECT_EQ(fixture::parse_xrk_date(c.text, d), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(d.year, c.day.year) << c.text;
            EXPECT_EQ(d.month, c.day.month) << c.text;
            EXPECT_EQ(d.day, c.day.day) << c.text;
        }
    }
}

TEST(FixtureDate, MkfixtureTakesADateMonthFirst) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("m.xrz"));
    QProcess tool;
    tool.start(QStringLiteral(MKFIXTURE), {QStringLiteral("xrz"), out, QStringLiteral("laps=3"),
                                           QStringLiteral("date=03/07/2024")});
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_EQ(listed(out).dayFolder, QStringLiteral("2024-03-07"));

    // Without the option: the default day, readable.
    const QString plain = dir.filePath(QStringLiteral("p.xrk"));
    tool.start(QStringLiteral(MKFIXTURE), {QStringLiteral("xrk"), plain});
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(listed(plain).dayFolder, QStringLiteral("2026-12-16"));

    // A day-first date is refused, and nothing is written.
    const QString refused = dir.filePath(QStringLiteral("r.xrk"));
    tool.start(QStringLiteral(MKFIXTURE),
               {QStringLiteral("xrk"), refused, QStringLiteral("date=16/12/2026")});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(tool.readAllStandardError()).contains(QStringLiteral("mês")));
    EXPECT_FALSE(QFile::exists(refused));
}
