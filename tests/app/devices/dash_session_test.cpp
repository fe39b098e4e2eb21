// A listed session: identity, the lenient reading of its date and time, the day folder, JSON.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "../qt_print.h"
#include "devices/DashSession.h"
#include "devices/SessionStatus.h"

using namespace zavora;
using Ymd = DashSession::Ymd;

namespace {

// The name and size are fixed because the identity test spells them out in its expected text.
DashSession listed(QString date, QString time = QStringLiteral("14:05")) {
    DashSession s;
    s.fileName = QStringLiteral("a.xrz");
    s.size = 1024;
    s.date = std::move(date);
    s.time = std::move(time);
    return s;
}

}  // namespace

TEST(DashSession, DatesReadAsDayMonthYear) {
    struct Case {
        const char* date;
        std::optional<Ymd> ymd;
        const char* folder;
    };
    // The text is split at slashes, and exactly three numbers must be left, read as day, month and
    // year. The day must lie in 1 to 31 and the month in 1 to 12. A year below 100 gets 2000
    // added, so 5 gives 2005 and 99 gives 2099, while 100 stays 100.
    const Case cases[] = {
        {"07/03/24", Ymd{2024, 3, 7}, "2024-03-07"},
        {"7/3/2024", Ymd{2024, 3, 7}, "2024-03-07"},
        {"07-03-2024", std::nullopt, "sem-data"},
        {"31/13/24", std::nullopt, "sem-data"},
        {"0/1/24", std::nullopt, "sem-data"},
        {"32/1/24", std::nullopt, "sem-data"},
        {"31/02/24", Ymd{2024, 2, 31}, "2024-02-31"},  // no check against the month's length
        {"1/2/5", Ymd{2005, 2, 1}, "2005-02-01"},
        {"1/2/123", Ymd{123, 2, 1}, "0123-02-01"},
        {"1/2/99", Ymd{2099, 2, 1}, "2099-02-01"},
        {"1/2/100", Ymd{100, 2, 1}, "0100-02-01"},
        {"//07//03/24/", Ymd{2024, 3, 7}, "2024-03-07"},  // empty pieces dropped
        {"07/x/03/24", Ymd{2024, 3, 7}, "2024-03-07"},    // pieces that are not numbers dropped
        {"+7/03/24", Ymd{2024, 3, 7}, "2024-03-07"},
        {"07/03", std::nullopt, "sem-data"},
        {"07/03/24/1", std::nullopt, "sem-data"},
        {"07/03/99999999999999999999", std::nullopt, "sem-data"},  // too large: dropped
        {"", std::nullopt, "sem-data"},
    };
    for (const Case& c : cases) {
        const DashSession s = listed(QString::fromUtf8(c.date));
        EXPECT_EQ(s.ymd(), c.ymd) << c.date;
        // The folder name follows from ymd: zero-padded year, month and day, or sem-data when
        // there is no date.
        EXPECT_EQ(s.dayFolder(), c.folder) << c.date;
    }
}

TEST(DashSession, StartDateIsTheLocalTimeOfDateAndTime) {
    struct Case {
        const char* time;
        QDateTime expected;
    };
    const QDate day(2024, 3, 7);
    // Hours, minutes and seconds are read in that order, and a part that is missing or not a
    // number counts as 0. So "9" is 09:00 and "a:b" is midnight.
    const Case cases[] = {
        {"14:05", QDateTime(day, QTime(14, 5), Qt::LocalTime)},
        {"9", QDateTime(day, QTime(9, 0), Qt::LocalTime)},
        {"09:07:33", QDateTime(day, QTime(9, 7, 33), Qt::LocalTime)},
        {"", QDateTime(day, QTime(0, 0), Qt::LocalTime)},
        {"a:b", QDateTime(day, QTime(0, 0), Qt::LocalTime)},
    };
    for (const Case& c : cases) {
        const auto start =
            listed(QStringLiteral("07/03/24"), QString::fromUtf8(c.time)).startDate();
        ASSERT_TRUE(start.has_value()) << c.time;
        EXPECT_EQ(*start, c.expected) << c.time;
    }
    // The default time is readable, but without a date there is no start at all: a bad time is
    // forgiven, a bad date is not.
    EXPECT_FALSE(listed(QStringLiteral("07-03-24")).startDate().has_value());
}

TEST(DashSession, StartDateRunsOnPastTheEndOfTheMonthLikeTheCalendar) {
    const auto start = listed(QStringLiteral("31/02/24"), QStringLiteral("10:00")).startDate();
    ASSERT_TRUE(start.has_value());
    // February 2024 has 29 days, so day 31 lies two days past its end and lands on 2 March. The
    // day folder of the same session keeps 2024-02-31.
    EXPECT_EQ(start->date(), QDate(2024, 3, 2));
    const auto late = listed(QStringLiteral("07/03/24"), QStringLiteral("25:30")).startDate();
    ASSERT_TRUE(late.has_value());
    // Hour 25 is one day and one hour, so 25:30 on the 7th becomes 01:30 on the 8th.
    EXPECT_EQ(late->date(), QDate(2024, 3, 8));
    EXPECT_EQ(late->time(), QTime(1, 30));
}

TEST(DashSession, StartHHMMIsTheFirstFiveCharacters) {
    EXPECT_EQ(listed("07/03/24", "09:07:33").startHHMM(), "09:07");
    // The text is cut, not parsed: a short time stays as it is and gets no leading zeros.
    EXPECT_EQ(listed("07/03/24", "9:7").startHHMM(), "9:7");
    EXPECT_EQ(listed("07/03/24", "").startHHMM(), "");
}

TEST(DashSession, IdentityJoinsNameDateTimeAndSize) {
    // Date and time enter the identity as the raw listed text, so the same moment written in
    // another way is another session.
    EXPECT_EQ(listed("07/03/24", "14:05").id(), "a.xrz|07/03/24|14:05|1024");
}

TEST(DashSession, BestLapSecondsComeOnlyFromTheBestLapTime) {
    DashSession s = listed("07/03/24");
    s.bestLapMs = 61234;
    // Milliseconds divided by 1000: 61234 gives 61.234.
    EXPECT_DOUBLE_EQ(*s.bestLapSeconds(), 61.234);
    s.bestLapMs.reset();
    // A lap number without a time is not enough; the seconds stay absent.
    s.bestLapNumber = 4;
    EXPECT_FALSE(s.bestLapSeconds().has_value());
}

TEST(DashSession, JsonLeavesOutAbsentBestLapsAndReadsThemBack) {
    DashSession s = listed("07/03/24");
    s.laps = 12;
    s.driver = QStringLiteral("João");
    s.track = QStringLiteral("Granja Viana");
    const QJsonObject o = s.toJson();
    // An absent optional leaves its key out altogether instead of writing null.
    EXPECT_FALSE(o.contains("bestLapNumber"));
    EXPECT_FALSE(o.contains("bestLapMs"));
    EXPECT_EQ(DashSession::fromJson(o), s);

    s.bestLapNumber = 3;
    s.bestLapMs = 61234;
    const auto back = DashSession::fromJson(s.toJson());
    EXPECT_EQ(back, s);
    // Equal sessions must hash alike, or a set or hash would miss one that was read back from
    // JSON.
    EXPECT_EQ(qHash(*back), qHash(s));
}

TEST(DashSession, JsonMissingARequiredKeyOrWithAWrongTypeDoesNotRead) {
    // In turn: fileName missing, size given as a string, laps with a fraction, and an optional key
    // with the wrong type. The last shows that an optional key may be absent but not malformed.
    const char* cases[] = {
        R"({"size":1,"date":"","time":"","laps":0,"driver":"","track":""})",
        R"({"fileName":"a","size":"1","date":"","time":"","laps":0,"driver":"","track":""})",
        R"({"fileName":"a","size":1,"date":"","time":"","laps":0.5,"driver":"","track":""})",
        R"({"fileName":"a","size":1,"date":"","time":"","laps":0,"driver":"","track":"",
            "bestLapMs":"61234"})",
    };
    // Text that fails to parse turns into an empty object, which would be refused as well. Each
    // case must stay valid JSON to test what it is meant to.
    for (const char* json : cases)
        EXPECT_FALSE(DashSession::fromJson(QJsonDocument::fromJson(json).object())) << json;
}

TEST(SessionStatus, TitlesAreTheStoredValues) {
    EXPECT_EQ(SessionStatus(SessionStatus::new_).rawValue(), "Nova");
    EXPECT_EQ(SessionStatus(SessionStatus::downloaded).rawValue(), "Baixada");
    EXPECT_EQ(SessionStatus::fromRaw("Baixada"), SessionStatus::downloaded);
    EXPECT_EQ(SessionStatus::fromRaw("Nova"), SessionStatus::new_);
    // The stored values are matched with their case, so the lower-case form reads as nothing.
    EXPECT_FALSE(SessionStatus::fromRaw("nova").has_value());
}
