// The session table reader: header search, separators, line ends, columns by name, the row rule
// and the number rule; and the layout of operation 108.
#include "dash/sessions.h"

#include <gtest/gtest.h>

#include "ponte.h"

namespace {

using namespace nucleo::dash;
using dash_teste::Bytes;
using dash_teste::bytes_of;

// Checks how the dash's session table, a loosely formatted text, becomes a list of sessions.
// parse() hands text to parse_sessions(), and names() reduces a list to its file names for tests
// about which rows survive. The reader finds the header, splits the rows after it, trims cells and
// picks columns by header name. A row with an unacceptable file name is dropped, but a bad number
// is not a reason to drop one: size and laps become 0 and the best-lap fields become absent.
std::vector<ListedSession> parse(std::string_view text) { return parse_sessions(bytes_of(text)); }

std::vector<std::string> names(const std::vector<ListedSession>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.file_name);
    return out;
}

// The header begins at name, so junk before it on the same line is ignored, as is the unknown
// column extra. Blanks around a cell go, the one inside Duvoz Eviz stays. Column words and fields
// differ: hour fills time, nbest fills best_lap_number, best fills best_lap_ms and pilota fills
// driver.
TEST(SessionList, FullRowReadsEveryColumn) {
    const auto list = parse(
        "junk before\x01\x02name,size,date,hour,nlap,nbest,best,pilota,track_name,extra\r\n"
        "a_0001.xrz, 30021 ,14/01/2025,14:23:31,19,8,55611, Ana ,Duvoz Eviz,z\r\n");
    ASSERT_EQ(list.size(), 1u);
    const ListedSession& s = list[0];
    EXPECT_EQ(s.file_name, "a_0001.xrz");
    EXPECT_EQ(s.size, 30021);
    EXPECT_EQ(s.date, "14/01/2025");
    EXPECT_EQ(s.time, "14:23:31");
    EXPECT_EQ(s.laps, 19);
    EXPECT_EQ(s.best_lap_number, 8);
    EXPECT_EQ(s.best_lap_ms, 55611);
    EXPECT_EQ(s.driver, "Ana");
    EXPECT_EQ(s.track, "Duvoz Eviz");
}

TEST(SessionList, HeaderRules) {
    // No header, capital N, or a blank before the comma: empty.
    EXPECT_TRUE(parse("a.xrz,1\n").empty());
    EXPECT_TRUE(parse("Name,size\na.xrz,1\n").empty());
    EXPECT_TRUE(parse("name ,size\na.xrz,1\n").empty());
    EXPECT_TRUE(parse("").empty());
    // A header whose first column is not name is read from name on: columns shift.
    const auto shifted = parse("id,name,size\n7,a.xrz,10\n");
    // name is now column 0, so the row's 7 is taken as the file name and refused.
    EXPECT_TRUE(shifted.empty());
    // Semicolons with CR LF, and a lone CR, work like commas.
    const auto semi = parse("name;size;nlap\r\nb.xrz;5;+7\r\rc.xrz;6;3");
    // The two CRs in a row leave an empty line between the rows, which yields no session.
    ASSERT_EQ(semi.size(), 2u);
    EXPECT_EQ(semi[0].size, 5);
    EXPECT_EQ(semi[0].laps, 7);
    EXPECT_EQ(semi[1].file_name, "c.xrz");
    // "name," is preferred to an earlier "name;".
    const auto both = parse("name;x\nname,size\nd.xrz,4\n");
    // The comma form is looked for in the whole text first, which leaves the name;x line as junk
    // in front of the header.
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].size, 4);
}

// A row survives when its name passes the file-name rule and ends in .xrz, in upper or lower case.
// 21 letters + 4 = 25 bytes is one over the limit, and .xrz alone has nothing before the dot.
TEST(SessionList, RowRule) {
    const auto list = parse(
        "name,size\n"
        "X1.XRZ,1\n"
        "a.xrk,2\n"
        "notes.txt,3\n"
        ".xrz,4\n" +
        std::string(21, 'n') + ".xrz,5\n" +  // 25 bytes
        "a b.xrz,6\n"
        "\xC3\xA1.xrz,7\n"
        "ok-1_x.xrz,8\n");
    EXPECT_EQ(names(list), (std::vector<std::string>{"X1.XRZ", "ok-1_x.xrz"}));
}

// parse_integer takes one optional sign and decimal digits, and gives nothing outside the int64
// range instead of wrapping or clamping. It accepts 0 and negatives; turning those into absent
// best-lap values is done by the table reader.
TEST(SessionList, NumberRule) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"0", 0},
        {"+7", 7},
        {"-12", -12},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"12.5", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_integer(c.text), c.value) << c.text;

    const auto list = parse(
        "name,size,nlap,nbest,best\n"
        "a.xrz,12.5,x,0,-1\n"
        "b.xrz,,,3,\n"
        "c.xrz\n");
    // All three rows stay although many cells are unusable or missing, because their file names
    // are good.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].size, 0);
    EXPECT_EQ(list[0].laps, 0);
    EXPECT_FALSE(list[0].best_lap_number);
    EXPECT_FALSE(list[0].best_lap_ms);
    EXPECT_EQ(list[1].best_lap_number, 3);
    EXPECT_FALSE(list[1].best_lap_ms);
    EXPECT_EQ(list[2].size, 0);  // a short row reads the missing columns as empty
}

// Column names match in any case, unlike the name that starts the header. Of Size and size the
// first one counts, so the value is 1 and not 2.
TEST(SessionList, ColumnsByNameFirstOccurrenceCaseFolded) {
    const auto list = parse("name,BEST,Size,size\na.xrz,99,1,2\n");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].size, 1);
    EXPECT_EQ(list[0].best_lap_ms, 99);
}

// The NULs have to go before the header search, or the name split by one would not be found.
TEST(SessionList, NulsAreRemovedAndBadBytesRepaired) {
    const Bytes raw = {'n',  0,   'a', 'm', 'e', ',', 'p', 'i',  'l', 'o', 't', 'a',
                       '\n', 'a', '.', 'x', 'r', 'z', ',', 0xFF, 'B', 0,   '\n'};
    const auto list = parse_sessions(raw);
    ASSERT_EQ(list.size(), 1u);
    // The expected literal is split because B is a hex digit and would be taken into the \xBD
    // escape.
    EXPECT_EQ(list[0].driver,
              "\xEF\xBF\xBD"
              "B");
}

// If only ASCII blanks were trimmed, a.xrz would keep its non-ASCII neighbours and fail the
// file-name rule. The last row needs no line end.
TEST(SessionList, UnicodeWhiteSpaceIsTrimmed) {
    // U+00A0 and U+3000 around the name, U+2028 ends the line.
    const auto list = parse(
        "name,size\n\xC2\xA0"
        "a.xrz\xE3\x80\x80,5\xE2\x80\xA8"
        "b.xrz,6");
    EXPECT_EQ(names(list), (std::vector<std::string>{"a.xrz", "b.xrz"}));
}

TEST(SessionList, OperationLayout) {
    const Bytes table = bytes_of(
        "name,size,date,hour,nlap,nbest,best,pilota,track_name\n"
        "a.xrz,10,d,h,2,,5,p,t\n");
    dash_teste::call(
        108, [&](nucleo::wire::W& w) { w.bytes(table); },
        [](nucleo::wire::R& r) {
            // The row count comes first, then nine fields per row, of which only nbest and best
            // are optional.
            EXPECT_EQ(r.u32(), 1u);
            EXPECT_EQ(r.str(), "a.xrz");
            EXPECT_EQ(r.i64(), 10);
            EXPECT_EQ(r.str(), "d");
            EXPECT_EQ(r.str(), "h");
            EXPECT_EQ(r.i64(), 2);
            // The empty nbest cell arrives as absent and not as 0.
            EXPECT_EQ(r.opt_i64(), std::nullopt);
            EXPECT_EQ(r.opt_i64(), 5);
            EXPECT_EQ(r.str(), "p");
            EXPECT_EQ(r.str(), "t");
        });
}

}  // namespace
