// Value formatting: the cases of the lap, delta and decimal tables, values that are not finite
// or too large for a millisecond count, and the seven cells of a logger session.
#include <gtest/gtest.h>

#include <limits>

#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/SessionColumns.h"

using namespace zavora;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Built from code points, U+2212 for the minus and U+2014 for the dash, because both are easily
// mistaken for a hyphen in source text.
const QString minus = QString(QChar(0x2212));
const QString dash = QString(QChar(0x2014));

struct Case {
    double value;
    QString text;
};
}  // namespace

TEST(Fmt, LapTimes) {
    // The value is rounded once to whole milliseconds and then split: 83.4567 s is 83457 ms, or 1
    // min, 23 s and 457 ms. Rounding after the split could give 59:1000 for 59.9996. Minutes are
    // left out when zero and may pass two digits, negative times show as zero, and 9.3e15 s is
    // 9.3e18 ms, just above the signed 64-bit limit of about 9.22e18.
    const Case cases[] = {
        {83.4567, QStringLiteral("01:23:457")},
        {12.3456, QStringLiteral("12:346")},
        {59.9996, QStringLiteral("01:00:000")},  // rounding reaches a whole minute
        {0.0, QStringLiteral("00:000")},
        {-1.0, QStringLiteral("00:000")},
        {6000.0, QStringLiteral("100:00:000")},
        {0.0005, QStringLiteral("00:001")},  // halves away from zero
        {61.234, QStringLiteral("01:01:234")},
        {kNaN, dash},
        {kInf, dash},
        {-kInf, dash},
        {1e300, dash},  // milliseconds beyond 64 bits
        {9.3e15, dash},
    };
    for (const Case& c : cases) EXPECT_EQ(Fmt::lap(c.value), c.text) << c.value;
}

TEST(Fmt, SignedDifferences) {
    // The sign is chosen after rounding to three decimals, so -0.0004 and -0.0 show a bare zero
    // while 0.0005 rounds up and gets its plus.
    const Case cases[] = {
        {0.1234, QStringLiteral("+0,123 s")},
        {-1.5, minus + QStringLiteral("1,500 s")},
        {0.0004, QStringLiteral("0,000 s")},
        {-0.0004, QStringLiteral("0,000 s")},
        {-0.0, QStringLiteral("0,000 s")},
        {0.0005, QStringLiteral("+0,001 s")},
        {12345.6789, QStringLiteral("+12345,679 s")},
        {kNaN, dash},
        {kInf, dash},
        {-kInf, dash},
    };
    for (const Case& c : cases) EXPECT_EQ(Fmt::delta(c.value), c.text) << c.value;
    EXPECT_FALSE(Fmt::delta(-2.0).contains(u'-'));  // the minus sign, never the hyphen
}

TEST(Fmt, Decimals) {
    struct D {
        double value;
        int decimals;
        QString text;
    };
    // The halves here are exact in binary, so they show the tie rule, which differs from that of
    // lap times: 1234.5 goes down to 1234 and 1235.5 up to 1236. Negative values take the plain
    // hyphen here, unlike signed differences.
    const D cases[] = {
        {3.14159, 2, QStringLiteral("3,14")},
        {-2.5, 1, QStringLiteral("-2,5")},
        {1234.5, 0, QStringLiteral("1234")},  // exact half to even, no grouping
        {1235.5, 0, QStringLiteral("1236")},
        {0.125, 2, QStringLiteral("0,12")},
        {1e6, 1, QStringLiteral("1000000,0")},
        {2.0, -3, QStringLiteral("2")},  // a negative count is no decimals
        {kNaN, 2, dash},
        {kInf, 1, dash},
    };
    for (const D& c : cases) EXPECT_EQ(Fmt::decimal(c.value, c.decimals), c.text) << c.value;
    // The 2 stands for the digit 1 and the decimal comma; the 40 decimals asked for are cut to 17.
    EXPECT_EQ(Fmt::decimal(1.0, 40).size(), 2 + 17);  // at most 17 decimals
}

// Cells are matched to headers by position, so a column moved here must move in cells() too.
TEST(SessionColumns, HeadersInTableOrder) {
    EXPECT_EQ(
        SessionColumns::headers,
        QStringList({QStringLiteral("Data"), QStringLiteral("Horário"), QStringLiteral("Arquivo"),
                     QStringLiteral("Piloto"), QStringLiteral("Pista"),
                     QStringLiteral("Melhor volta"), QStringLiteral("Quantidade de voltas")}));
    EXPECT_EQ(SessionColumns::missing, dash);
}

TEST(SessionColumns, CellsOfAFullAndAnEmptySession) {
    DashSession full;
    full.fileName = QStringLiteral("a_0042.xrk");
    full.date = QStringLiteral("07/03/24");
    full.time = QStringLiteral("14:05:33");
    full.laps = 12;
    full.bestLapMs = 61234;
    full.driver = QStringLiteral("Ana");
    full.track = QStringLiteral("Granja Viana");
    // The time loses its seconds, and 61234 ms goes through the lap format to become 01:01:234.
    EXPECT_EQ(SessionColumns::cells(full),
              QStringList({QStringLiteral("07/03/24"), QStringLiteral("14:05"),
                           QStringLiteral("a_0042.xrk"), QStringLiteral("Ana"),
                           QStringLiteral("Granja Viana"), QStringLiteral("01:01:234"),
                           QStringLiteral("12")}));

    DashSession empty;
    empty.fileName = QStringLiteral("b.xrk");
    empty.date = QStringLiteral("01/01/24");
    const QStringList cells = SessionColumns::cells(empty);
    // Stops the test before the indexing below if a cell is missing.
    ASSERT_EQ(cells.size(), 7);
    // Time, best lap and lap count, left unset in this session, show the dash.
    EXPECT_EQ(cells[1], dash);
    EXPECT_EQ(cells[3], QString());  // an empty driver stays empty
    EXPECT_EQ(cells[5], dash);
    EXPECT_EQ(cells[6], dash);
}
